// Splitting and composing the output path by DOS rules. The directory is
// kept whole however long it is: cutting it would send the files to another
// folder without a word.
#include "driver/dos_path.h"

// Returns true if c separates the components of a path.
static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Returns true if a component of one or two dots only, a directory name.
static bool IsDotDirectory(const std::string& component) {
  return component == "." || component == "..";
}

// Returns the bytes of the UTF-8 character that begins at name[at]: 2 to 4
// for a lead byte followed by all its continuation bytes, else 1 (ASCII, or
// a byte that begins no whole sequence, which is then cut like any byte).
static std::size_t CharacterBytes(const std::string& name, std::size_t at) {
  const auto lead = static_cast<unsigned char>(name[at]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (name.size() - at < length) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Returns the length of the longest start of name of at most kMaxFileName
// bytes that ends between two characters, so that the cut never leaves
// half a UTF-8 character. Never fails.
static std::size_t FileNameCut(const std::string& name) {
  std::size_t cut = 0;
  while (cut < name.size()) {
    std::size_t next = cut + CharacterBytes(name, cut);
    if (next > kMaxFileName) break;
    cut = next;
  }
  return cut;
}

bool SplitDosPath(const std::string& path, DosPath* parts) {
  std::size_t start = path.find_first_not_of(' ');
  if (start == std::string::npos) start = path.size();

  parts->drive.clear();
  if (path.size() - start >= 2 && path[start + 1] == ':') {
    parts->drive = path.substr(start, 2);
    start += 2;
  }

  std::size_t nameStart = start;
  for (std::size_t i = start; i < path.size(); ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  parts->directory = path.substr(start, nameStart - start);

  std::string component = path.substr(nameStart);
  std::size_t dot = component.rfind('.');
  bool hasExtension = dot != std::string::npos && !IsDotDirectory(component);
  if (hasExtension) {
    parts->extension = component.substr(dot);
    component.erase(dot);
  } else {
    parts->extension.clear();
  }
  component.resize(FileNameCut(component));
  parts->fileName = component;
  return hasExtension;
}

std::string ComposeDosPath(const DosPath& parts) {
  std::string path = parts.drive;
  if (!parts.directory.empty()) {
    path += parts.directory;
    if (!IsSeparator(parts.directory.back())) path += '\\';
  }
  path += parts.fileName;
  path += parts.extension;
  return path;
}
