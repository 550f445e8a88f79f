// One file of the output opened: the question before an existing name is
// replaced, the lock that keeps two runs off one series, and the steps of
// the series' extension.
#ifndef SRVTALLY_DRIVER_OUTPUT_FILE_H_
#define SRVTALLY_DRIVER_OUTPUT_FILE_H_

#include <string>

#include "common/output_stream.h"
#include "common/status.h"

// How a name that exists is treated before it is replaced.
struct ReplaceRules {
  int keyFd = 0;             // where the question's keys come from; -1: none
  bool force = false;        // replace without asking
  bool quiet = false;        // no "Opening output file" line
  bool keepDevices = false;  // a device or FIFO is written as it is, unasked
};

// Returns true when the name exists in any form: any file type, any
// permission, a dangling symbolic link.
bool NameExists(const std::string& path);

// Replaces the fourth character of ext by the next one of the series 0-9,
// A-F, after F again 0. No result; a character outside the series and an
// extension shorter than four characters are left as they are.
void NextExt(std::string* ext);

// Opens the composed file name path for writing, emptied, and attaches it
// to stream; when the name exists (any file type, a dangling link too) it
// asks first with keys from rules.keyFd, unless rules.force (or, with
// rules.keepDevices, it is a device or FIFO, which is neither asked about
// nor emptied). With heldLock, a regular file is locked before it is
// emptied, and a descriptor that holds the lock is put in *heldLock.
// Returns RESULT_OK; OPEN_FAILED with the stream detached and errno kept
// (after the "Opening output file" line); ANSWERED_NO when the answer was
// N, NO_KEY when the console had no key; FILE_LOCKED, with nothing changed,
// when another run holds the lock.
int OpenOutputFile(const std::string& path, const ReplaceRules& rules, OutputStream* stream,
                   int* heldLock);

#endif  // SRVTALLY_DRIVER_OUTPUT_FILE_H_
