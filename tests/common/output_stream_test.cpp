// Tests for the buffered output stream: its sticky failure, the errno it
// keeps for the reason line, and the pipe widening of standard output (a
// pipe gets the larger buffer when the system allows it; anything that is
// not a pipe is left alone).
#include "common/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

// Reads what is waiting in the non-blocking fd. Returns the byte count.
std::size_t Drain(int fd) {
  std::size_t total = 0;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(got);
  return total;
}

// A descriptor that fails once and then works again: a full non-blocking
// pipe, emptied after the failure. Nothing written after a failure may reach
// it, or a file would end in lines with a hole before them.
TEST(FlushOutput, WritesNothingMoreAfterAFailedWrite) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  while (write(ends[1], filler.data(), filler.size()) > 0) {
  }
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), ends[1]);
  ASSERT_EQ(WriteOutput(stream.get(), "first\r\n", 7), 0);
  EXPECT_EQ(FlushOutput(stream.get()), -1);
  EXPECT_TRUE(OutputFailed(stream.get()));
  EXPECT_EQ(stream->errorNumber, EAGAIN);

  Drain(ends[0]);
  EXPECT_EQ(WriteOutput(stream.get(), "second\r\n", 8), -1);
  EXPECT_EQ(PrintOutput(stream.get(), "third\n"), -1);
  EXPECT_EQ(FlushOutput(stream.get()), -1);
  EXPECT_EQ(Drain(ends[0]), 0u);
  EXPECT_EQ(stream->errorNumber, EAGAIN);  // the first failure's
  close(ends[0]);
  close(ends[1]);
}

TEST(CloseOutputStream, KeepsTheErrnoOfAFailedClose) {
  auto stream = std::make_unique<OutputStream>();
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  AttachOutputStream(stream.get(), fd);
  close(fd);  // the stream's close now fails
  EXPECT_EQ(CloseOutputStream(stream.get()), -1);
  EXPECT_EQ(stream->errorNumber, EBADF);
  EXPECT_EQ(stream->fd, -1);
}

// A text longer than any line the program writes arrives whole, each line
// end translated, and its length is the one formatted.
TEST(PrintOutput, WritesATextOfAnyLengthWhole) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), ends[1]);
  const std::string part(1500, 'p');
  EXPECT_EQ(PrintOutput(stream.get(), "%s\n%s|\n", part.c_str(), part.c_str()), 3003);
  ASSERT_EQ(FlushOutput(stream.get()), 0);
  close(ends[1]);
  std::string text(4000, '\0');
  ssize_t got = 0;
  std::size_t total = 0;
  while ((got = read(ends[0], text.data() + total, text.size() - total)) > 0) {
    total += static_cast<std::size_t>(got);
  }
  close(ends[0]);
  EXPECT_EQ(text.substr(0, total), part + "\r\n" + part + "|\r\n");
}

// Lines of random lengths appended in calls of random sizes, and the same
// lines one reservation each: after every call the file and what waits to
// be written are the same, so the writes were made at the same places,
// also of lines held from several calls; on a full device the call that
// fails is the one whose line first saw the failure.
// The room of a data line, and one that writes out every kilobyte or so,
// for many places to compare.
TEST(WriteLines, WritesOutWhereOneReservationPerLineWould) {
  std::mt19937 random(24);
  std::string text;
  std::vector<std::uint32_t> ends;
  while (text.size() < 3 * kOutputBufferSize) {
    const std::size_t length = 1 + random() % 200;
    text.append(length, static_cast<char>('a' + ends.size() % 26));
    ends.push_back(static_cast<std::uint32_t>(text.size()));
  }
  ScratchDir dir;
  for (const std::size_t room : {std::size_t{256}, kOutputBufferSize - 1000}) {
    for (const char* target : {"file", "/dev/full"}) {
      SCOPED_TRACE(testing::Message() << target << ", room " << room);
      std::string lines = text;
      const bool full = std::string(target) == "/dev/full";
      const std::string byLinePath = full ? target : dir.Path("by-line");
      const std::string atOncePath = full ? target : dir.Path("at-once");
      auto byLine = std::make_unique<OutputStream>();
      auto atOnce = std::make_unique<OutputStream>();
      AttachOutputStream(byLine.get(),
                         open(byLinePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      AttachOutputStream(atOnce.get(),
                         open(atOncePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      ASSERT_GE(byLine->fd, 0);
      ASSERT_GE(atOnce->fd, 0);
      // A header written first, as a csv file has, moves every place on.
      WriteOutput(byLine.get(), "header\n", 7);
      WriteOutput(atOnce.get(), "header\n", 7);
      bool failed = false;
      for (std::size_t line = 0; line < ends.size() && !failed;) {
        const std::size_t count = std::min<std::size_t>(ends.size() - line, random() % 3000);
        for (std::size_t k = line; k < line + count && !failed; ++k) {
          const std::size_t start = k == 0 ? 0 : ends[k - 1];
          char* place = ReserveOutput(byLine.get(), room);
          std::memcpy(place, lines.data() + start, ends[k] - start);
          CommitOutput(byLine.get(), ends[k] - start);
          failed = OutputFailed(byLine.get());
        }
        ASSERT_EQ(WriteLines(atOnce.get(), lines.data(), ends.data(), line, count, room),
                  failed ? -1 : 0)
            << "lines " << line << " to " << line + count;
        line += count;
        struct stat byLineStatus;
        struct stat atOnceStatus;
        ASSERT_EQ(fstat(byLine->fd, &byLineStatus), 0);
        ASSERT_EQ(fstat(atOnce->fd, &atOnceStatus), 0);
        ASSERT_EQ(byLineStatus.st_size, atOnceStatus.st_size) << "after line " << line;
        if (!failed) {
          ASSERT_EQ(byLine->used, atOnce->used + atOnce->heldBytes) << "after line " << line;
        }
      }
      EXPECT_EQ(failed, full);
      if (full) {
        EXPECT_EQ(atOnce->errorNumber, ENOSPC);
      } else {
        const char* const begin = lines.data();
        EXPECT_EQ(HoldsOutputText(atOnce.get(), begin, begin + lines.size()),
                  atOnce->heldBytes > 0);
        CopyHeldText(atOnce.get());
        EXPECT_FALSE(HoldsOutputText(atOnce.get(), begin, begin + lines.size()));
        EXPECT_EQ(byLine->used, atOnce->used);
        std::fill(lines.begin(), lines.end(), '-');  // nothing may be read from it now
        EXPECT_EQ(CloseOutputStream(atOnce.get()), 0);
        EXPECT_EQ(CloseOutputStream(byLine.get()), 0);
        EXPECT_EQ(ReadFileBytes(atOncePath), ReadFileBytes(byLinePath));
        EXPECT_EQ(ReadFileBytes(atOncePath).substr(0, 7), "header\n");
      }
      CloseOutputStream(byLine.get());
      CloseOutputStream(atOnce.get());
    }
  }
}

// The largest pipe buffer an unprivileged process may ask for.
int PipeMaxSize() {
  std::ifstream file("/proc/sys/fs/pipe-max-size");
  int size = 0;
  file >> size;
  return size;
}

TEST(WidenPipe, GivesAPipeTheLargerBufferWhereAllowed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int before = fcntl(fds[1], F_GETPIPE_SZ);
  WidenPipe(fds[1]);
  const int after = fcntl(fds[1], F_GETPIPE_SZ);
  EXPECT_GE(after, before);  // a refusal leaves it as it was
  if (PipeMaxSize() >= kPipeBufferSize || geteuid() == 0) {
    EXPECT_EQ(after, kPipeBufferSize);
  }
  // The pipe still carries bytes both ways as before.
  ASSERT_EQ(write(fds[1], "ab\r\n", 4), 4);
  char text[4];
  ASSERT_EQ(read(fds[0], text, 4), 4);
  EXPECT_EQ(std::string(text, 4), "ab\r\n");
  close(fds[0]);
  close(fds[1]);
}

TEST(WidenPipe, LeavesFilesDevicesAndClosedDescriptorsAlone) {
  char path[] = "/tmp/srvtally-widen-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "x", 1), 1);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  for (int fd : {file, null, -1, 1000}) {
    SCOPED_TRACE(fd);
    WidenPipe(fd);
    if (fd >= 0 && fd < 1000) {
      EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
  }
  struct stat status;
  ASSERT_EQ(fstat(file, &status), 0);
  EXPECT_EQ(status.st_size, 1);
  close(null);
  close(file);
  unlink(path);
}

}  // namespace
