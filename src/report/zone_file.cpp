// The checks of the C library's zone file reader, made on the file where it
// stands: only the headers, the type of each change and the types are read;
// every other part only has to fit within the file.
#include "report/zone_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kHeaderSize = 44;
constexpr std::uint64_t kTypeSize = 6;  // offset, daylight flag, name index

// The counts of a header, in the header's order.
struct ZoneCounts {
  std::uint64_t utIndicators;
  std::uint64_t standardIndicators;
  std::uint64_t leapSeconds;
  std::uint64_t changes;
  std::uint64_t types;
  std::uint64_t nameBytes;
};

// Returns true when all size bytes at offset of fd were read into out.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    const auto taken = static_cast<std::size_t>(got);
    out += taken;
    size -= taken;
    offset += taken;
  }
  return true;
}

// Returns the big-endian 32-bit number at bytes.
std::uint32_t BigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// Reads the header at offset into counts and version. Returns true when it
// begins with "TZif", no count is negative (the library reads them as
// signed) and there are no more indicators than types; false otherwise.
bool ReadHeader(int fd, std::uint64_t offset, ZoneCounts* counts, unsigned char* version) {
  unsigned char header[kHeaderSize];
  if (!ReadAt(fd, offset, header, sizeof header) || std::memcmp(header, "TZif", 4) != 0) {
    return false;
  }
  *version = header[4];
  std::uint64_t values[6];
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t value = BigEndian32(header + 20 + 4 * i);
    if (value > 0x7FFFFFFFu) return false;
    values[i] = value;
  }
  *counts = ZoneCounts{values[0], values[1], values[2], values[3], values[4], values[5]};
  return counts->standardIndicators <= counts->types && counts->utIndicators <= counts->types;
}

// Returns the bytes of a data block of counts whose times take width bytes.
std::uint64_t BlockSize(const ZoneCounts& counts, std::uint64_t width) {
  return counts.changes * (width + 1) + counts.types * kTypeSize + counts.nameBytes +
         counts.leapSeconds * (width + 4) + counts.standardIndicators + counts.utIndicators;
}

// Returns true when every change of the block at offset names one of its
// types, and every type has a daylight flag of 0 or 1 and a name index up
// to the name bytes (one past the last is let through, as the library
// does); false otherwise, also when the block cannot be read.
bool CheckBlock(int fd, std::uint64_t offset, const ZoneCounts& counts, std::uint64_t width) {
  unsigned char chunk[4096 - 4096 % kTypeSize];
  std::uint64_t at = offset + counts.changes * width;
  for (std::uint64_t left = counts.changes; left > 0;) {
    const std::size_t size = left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
    if (!ReadAt(fd, at, chunk, size)) return false;
    for (std::size_t i = 0; i < size; ++i) {
      if (chunk[i] >= counts.types) return false;
    }
    at += size;
    left -= size;
  }
  for (std::uint64_t left = counts.types * kTypeSize; left > 0;) {
    const std::size_t size = left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
    if (!ReadAt(fd, at, chunk, size)) return false;
    for (std::size_t i = 0; i < size; i += kTypeSize) {
      if (chunk[i + 4] > 1 || chunk[i + 5] > counts.nameBytes) return false;
    }
    at += size;
    left -= size;
  }
  return true;
}

// Returns true when fd is open on a regular file that IsReadableZoneFile
// holds for; false otherwise.
bool IsReadableZoneFileAt(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  ZoneCounts counts;
  unsigned char version;
  if (!ReadHeader(fd, 0, &counts, &version)) return false;
  std::uint64_t block = kHeaderSize;
  std::uint64_t width = 4;
  std::uint64_t footer = 0;
  if (version != 0) {
    // The library skips the block of 32-bit times for the second header and
    // its 64-bit block, and wants a footer after it: a line end and at least
    // one byte more.
    const std::uint64_t second = kHeaderSize + BlockSize(counts, 4);
    if (!ReadHeader(fd, second, &counts, &version)) return false;
    block = second + kHeaderSize;
    width = 8;
    footer = 2;
  }
  if (counts.types == 0 || block > size || size - block < BlockSize(counts, width) + footer) {
    return false;
  }
  return CheckBlock(fd, block, counts, width);
}

}  // namespace

bool IsReadableZoneFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool readable = IsReadableZoneFileAt(fd);
  close(fd);
  return readable;
}
