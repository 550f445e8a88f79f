// Fuzz target: the output path split into its DOS parts and composed again,
// over arbitrary text: the parts against the rules, the directory and the
// file name kept whole, and compose after split giving the path again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/dos_path.h"

namespace {

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_dos_path: %s\n", what);
    std::abort();
  }
}

// Returns true when both hold the same four parts.
bool SameParts(const DosPath& a, const DosPath& b) {
  return a.drive == b.drive && a.directory == b.directory && a.fileName == b.fileName &&
         a.extension == b.extension;
}

}  // namespace

// Splits the input as a path and checks the parts. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  DosPath parts;
  const bool hasExtension = SplitDosPath(path, &parts);

  // What the rules give, worked out on the text itself.
  std::size_t start = path.find_first_not_of(' ');
  const std::string rest = start == std::string::npos ? "" : path.substr(start);
  const bool drive = rest.size() >= 2 && rest[1] == ':';
  const std::string afterDrive = rest.substr(drive ? 2 : 0);
  const std::size_t separator = afterDrive.find_last_of("/\\");
  const std::string directory =
      separator == std::string::npos ? "" : afterDrive.substr(0, separator + 1);
  const std::string component = afterDrive.substr(directory.size());
  const std::size_t dot = component.rfind('.');
  const bool dotted = dot != std::string::npos && component != "." && component != "..";
  const std::string name = dotted ? component.substr(0, dot) : component;

  Check(parts.drive == (drive ? rest.substr(0, 2) : ""), "drive");
  Check(parts.directory == directory, "the directory is not kept whole");
  Check(hasExtension == dotted, "extension found wrongly");
  Check(parts.extension == (dotted ? component.substr(dot) : ""), "extension");
  Check(parts.fileName == name, "file name");

  const std::string composed = ComposeDosPath(parts);
  Check(composed == rest, "compose(split(p)) is not p");
  DosPath again;
  Check(SplitDosPath(composed, &again) == hasExtension, "composed path differs in extension");
  Check(SameParts(again, parts), "composed path splits differently");

  // Every name of the series keeps the drive, directory and file name.
  parts.extension = ".TY0";
  const std::string first = ComposeDosPath(parts);
  Check(first == parts.drive + parts.directory + parts.fileName + ".TY0", "series name");
  Check(SplitDosPath(first, &again) && SameParts(again, parts), "series name splits differently");
  return 0;
}
