// Splitting and composing the output path by DOS rules. The directory and
// the file name are kept whole however long they are: cutting either would
// send the files elsewhere, or let two runs share names, without a word.
#include "driver/dos_path.h"

// Returns true if c separates the components of a path.
static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Returns true if a component of one or two dots only, a directory name.
static bool IsDotDirectory(const std::string& component) {
  return component == "." || component == "..";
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
