// Preloaded into the program by the fault tests: read() fails with EIO once
// SRVTALLY_FAIL_READ_AFTER bytes have come from a descriptor whose file name
// ends in ".dat", pread() of such a file fails with EIO when SRVTALLY_FAIL_PREAD
// is set, and close() reports EIO, after closing, for a file whose name ends
// in SRVTALLY_FAIL_CLOSE_SUFFIX. Every other call passes through.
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

// Returns true if fd is open on a file whose name ends in suffix.
bool NameEndsIn(int fd, const char* suffix) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target);
  const auto size = static_cast<ssize_t>(std::strlen(suffix));
  return length >= size && std::memcmp(target + length - size, suffix, static_cast<size_t>(size)) == 0;
}

// Returns true if fd is open on a file whose name ends in ".dat".
bool IsDataFile(int fd) { return NameEndsIn(fd, ".dat"); }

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

// Returns what the C library's pread returns, or -1 with EIO for a data file
// when SRVTALLY_FAIL_PREAD is set.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
  static const PreadCall next = reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, "pread"));
  if (std::getenv("SRVTALLY_FAIL_PREAD") != nullptr && IsDataFile(fd)) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, count, offset);
}

// Returns what the C library's close returns, except that the file of the
// set suffix is closed and then reported as failed with EIO.
extern "C" int close(int fd) {
  using CloseCall = int (*)(int);
  static const CloseCall next = reinterpret_cast<CloseCall>(dlsym(RTLD_NEXT, "close"));
  const char* suffix = std::getenv("SRVTALLY_FAIL_CLOSE_SUFFIX");
  if (suffix == nullptr || fd < 0 || !NameEndsIn(fd, suffix)) return next(fd);
  next(fd);
  errno = EIO;
  return -1;
}
