// Tests for the buffered output stream: its sticky failure, the errno it
// keeps for the reason line, and the pipe widening of standard output (a
// pipe gets the larger buffer when the system allows it; anything that is
// not a pipe is left alone).
#include "common/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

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
