// Tests for the buffered output stream: its sticky failure and the errno it
// keeps for the reason line.
#include "common/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace
