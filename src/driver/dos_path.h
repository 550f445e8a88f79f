// The output path in its DOS parts: drive, directory, file name and
// extension. The run splits the path once and composes a name from the
// parts for every file of the series and for the summary file.
#ifndef SRVTALLY_DRIVER_DOS_PATH_H_
#define SRVTALLY_DRIVER_DOS_PATH_H_

#include <cstddef>
#include <string>

struct DosPath {
  std::string drive;      // "C:" as typed, or empty
  std::string directory;  // up to and including the last '/' or '\'
  std::string fileName;   // the last component without its extension
  std::string extension;  // as found by the split; the caller replaces it
};

// Splits path into its parts. Returns true when the last component had an
// extension, false when it had none (the split itself cannot fail).
bool SplitDosPath(const std::string& path, DosPath* parts);

// Returns drive, directory (with a '\' added when it does not end in a
// separator), file name and extension as one path.
std::string ComposeDosPath(const DosPath& parts);

#endif  // SRVTALLY_DRIVER_DOS_PATH_H_
