// The reason line that follows a failed open, read or write.
#include "driver/messages.h"

#include <cstdio>
#include <cstring>

#include "common/status.h"

void ReportReason(const std::string& name, int error) {
  if (error != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, name.c_str(), std::strerror(error));
  }
}
