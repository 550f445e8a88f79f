// The pipe widening of standard output: a pipe gets the larger buffer when
// the system allows it, and anything that is not a pipe is left alone.
#include "common/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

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
