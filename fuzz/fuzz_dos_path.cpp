// Fuzz target: the output path split into its DOS parts and composed again,
// over arbitrary text: the parts against the rules (the name cut without
// splitting a UTF-8 character), the directory kept whole, and compose after
// split giving a path that splits the same way.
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

// Returns true for a byte that continues a UTF-8 character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Returns how long the file name is after the cut, worked out backwards
// from the first byte past the limit: when that byte continues a whole
// UTF-8 character that began within the limit, the name ends before it.
std::size_t ModelCut(const std::string& name) {
  if (name.size() <= kMaxFileName) return name.size();
  std::size_t start = kMaxFileName;
  while (start + 3 > kMaxFileName && IsContinuation(name[start])) --start;
  const auto lead = static_cast<unsigned char>(name[start]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (start == kMaxFileName || length == 0 || start + length <= kMaxFileName ||
      start + length > name.size()) {
    return kMaxFileName;
  }
  for (std::size_t i = start + 1; i < start + length; ++i) {
    if (!IsContinuation(name[i])) return kMaxFileName;
  }
  return start;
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
  Check(parts.fileName.size() <= kMaxFileName, "file name longer than 8");
  Check(parts.fileName == name.substr(0, ModelCut(name)), "file name");

  const std::string composed = ComposeDosPath(parts);
  if (name.size() <= kMaxFileName) Check(composed == rest, "compose(split(p)) is not p");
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
