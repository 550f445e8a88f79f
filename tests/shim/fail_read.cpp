// Preloaded into the program by the fault tests: read() fails with EIO once
// SRVTALLY_FAIL_READ_AFTER bytes have come from a descriptor whose file name
// ends in ".dat". Every other read passes straight through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMostDescriptors = 1024;

// Bytes delivered so far from each descriptor of a data file.
long long delivered[kMostDescriptors];

// Returns true if fd is open on a file whose name ends in ".dat".
bool IsDataFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target);
  return length >= 4 && std::memcmp(target + length - 4, ".dat", 4) == 0;
}

}  // namespace

// Returns what the C library's read returns, except that a data file ends
// in EIO (-1) after the set number of bytes.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  // Interposing leaves no other way to the C library's read than dlsym.
  using ReadCall = ssize_t (*)(int, void*, size_t);
  static const ReadCall next = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
  const char* limitText = std::getenv("SRVTALLY_FAIL_READ_AFTER");
  if (limitText == nullptr || fd < 0 || fd >= kMostDescriptors || !IsDataFile(fd)) {
    return next(fd, buffer, count);
  }
  const long long left = std::atoll(limitText) - delivered[fd];
  if (left <= 0) {
    errno = EIO;
    return -1;
  }
  if (static_cast<unsigned long long>(left) < count) count = static_cast<size_t>(left);
  ssize_t got = next(fd, buffer, count);
  if (got > 0) delivered[fd] += got;
  return got;
}
