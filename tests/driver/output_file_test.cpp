// Tests for the series extension and for opening the files of the series,
// with the overwrite question answered through a pipe on standard input and
// the console lines caught from standard error.
#include "driver/output_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

// Steps extensions as plain strings, then opens real files through a fixture that swaps the
// process's descriptors 0 and 2, so the tests in it share process-wide state and not just members.
// A test creates what should already exist, feeds the keys, calls Open, and then compares the
// console text, the unread keys and the file's bytes. Keys must be fed before Open, because their
// pipe is already closed for writing when the question is asked. Unread keys show where reading
// stopped, or that nothing was asked.
TEST(NextExt, StepsThroughTheSixteenDigitsAndWraps) {
  // Entry i is the digit expected after i steps from 0: step 10 gives A, and step 16 gives the
  // closing 0, the wrap from F.
  const char kSeries[] = "0123456789ABCDEF0";
  std::string ext = ".TY0";
  for (int i = 1; i <= 16; ++i) {
    NextExt(&ext);
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(ext, std::string(".TY") + kSeries[i]);
  }
}

TEST(NextExt, LeavesOtherExtensionsAlone) {
  // G and / are the characters just after F and just before 0, and the lower-case a is no digit of
  // the series; the last two strings have no fourth character at all.
  const char* const kUnchanged[] = {".SUM", ".TYG", ".TYa", ".TY/", ".T", ""};
  for (const char* text : kUnchanged) {
    SCOPED_TRACE(std::string("ext \"") + text + "\"");
    std::string ext = text;
    NextExt(&ext);
    EXPECT_EQ(ext, text);
  }
}

TEST(NextExt, ChangesOnlyTheFourthCharacter) {
  std::string ext = "ab.9cd";
  NextExt(&ext);
  EXPECT_EQ(ext, "ab.Acd");
}

// Returns the whole content of the file at path, or "" if it cannot be read.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Writes text into a new or emptied file. Returns true on success.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Returns the number of descriptors open in this process.
int CountOpenDescriptors() {
  int count = 0;
  // The iteration holds a descriptor of its own that is counted too, so results are good for
  // comparing with each other, not as absolute numbers.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A scratch folder, standard input fed from a pipe and standard error caught
// in a file; the process's own descriptors 0 and 2 are put back afterwards.
class OpenOutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name over the X characters in place.
    char pattern[] = "/tmp/srvtally_series_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    consolePath = dir + "/console.txt";
    savedStdin = dup(STDIN_FILENO);
    // Flushed before the switch, so that text buffered earlier goes to the real standard error and
    // not into the console file.
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    StartConsole();
    stream = std::make_unique<OutputStream>();
  }

  void TearDown() override {
    // The stream is still null when SetUp stopped early, and a negative fd means that no file is
    // open.
    if (stream && stream->fd >= 0) CloseOutputStream(stream.get());
    std::fflush(stderr);
    RestoreDescriptor(savedStdin, STDIN_FILENO);
    RestoreDescriptor(savedStderr, STDERR_FILENO);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static void RestoreDescriptor(int saved, int target) {
    // A negative saved value means that dup had nothing to copy, so the former state is a closed
    // target.
    if (saved < 0) {
      close(target);
      return;
    }
    dup2(saved, target);
    close(saved);
  }

  // Empties the console file and points standard error at it.
  void StartConsole() {
    std::fflush(stderr);
    int fd = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // open returns the lowest free number, which is 2 itself if standard error was closed; closing
    // fd would then undo the redirection.
    if (fd != STDERR_FILENO) {
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }

  // Puts keys in a pipe, closes its writing end and makes it standard input.
  void FeedKeys(const std::string& keys) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Nobody reads yet, so the keys must fit in the pipe's buffer or this write would block; the
    // longest input here is 2000 bytes.
    ASSERT_EQ(write(ends[1], keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
    // With no writer left, a read past the last key reports the end instead of waiting, which the
    // cases without an answer and RemainingKeys rely on.
    close(ends[1]);
    if (ends[0] != STDIN_FILENO) {
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]);
    }
  }

  // Returns what is still unread on standard input.
  static std::string RemainingKeys() {
    std::string rest;
    char buffer[256];
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
      rest.append(buffer, static_cast<std::size_t>(got));
    }
    return rest;
  }

  std::string ConsoleText() {
    std::fflush(stderr);
    return FileText(consolePath);
  }

  int Open(const std::string& path) {
    // The leading :: is needed because inside the fixture the plain name means the class, not the
    // function under test.
    return ::OpenOutputFile(path, ReplaceRules{STDIN_FILENO, false, false}, stream.get(), nullptr);
  }

  std::string dir;
  std::string consolePath;
  int savedStdin = -1;
  int savedStderr = -1;
  std::unique_ptr<OutputStream> stream;
};

TEST_F(OpenOutputFile, CreatesANewFileWithoutAsking) {
  std::string path = dir + "/RUN.TY0";
  // An n would refuse the file if the question were asked, so finding it unread afterwards proves
  // that it was not.
  FeedKeys("n");
  ASSERT_EQ(Open(path), RESULT_OK);
  EXPECT_EQ(ConsoleText(), "SRVTALLY: Opening output file " + path + ".\n");
  EXPECT_EQ(RemainingKeys(), "n");
  ASSERT_GE(stream->fd, 0);
  EXPECT_FALSE(OutputFailed(stream.get()));
  EXPECT_EQ(stream->used, 0u);
  // PrintOutput is given a bare LF and the file ends up with CR LF; the WriteOutput call in a
  // later test passes its CR itself.
  ASSERT_GT(PrintOutput(stream.get(), "line\n"), 0);
  EXPECT_EQ(CloseOutputStream(stream.get()), 0);
  EXPECT_EQ(FileText(path), "line\r\n");
}

struct AnswerCase {
  const char* keys;
  int result;
  const char* echo;       // what the keys put on the console
  const char* remaining;  // keys left unread on standard input
};

// Keys are echoed up to and including the first y or n in either case, and later ones stay unread:
// "yn\n" echoes y and leaves "n\n". In the last row 0xff would equal EOF if held as a signed char,
// and 0xd9 is Y with the top bit set (0x59 + 0x80), so neither may count as the end or as an
// answer.
const AnswerCase kAnswerCases[] = {
    {"y", RESULT_OK, "y", ""},
    {"Y", RESULT_OK, "Y", ""},
    {"n", ANSWERED_NO, "n", ""},
    {"N", ANSWERED_NO, "N", ""},
    {"xq1 \r\ny", RESULT_OK, "xq1 \r\ny", ""},
    {"abcn", ANSWERED_NO, "abcn", ""},
    {"yn\n", RESULT_OK, "y", "n\n"},
    {"n\ny", ANSWERED_NO, "n", "\ny"},
    {"", NO_KEY, "", ""},      // no key to be had: no answer given
    {"zz", NO_KEY, "zz", ""},
    {"\xff\xd9y", RESULT_OK, "\xff\xd9y", ""},
};

TEST_F(OpenOutputFile, AsksBeforeReplacingAnExistingFile) {
  std::string path = dir + "/RUN.TY0";
  for (const AnswerCase& c : kAnswerCases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    // Written afresh for each case, since an accepted one leaves the new line in the file.
    ASSERT_TRUE(WriteFile(path, "old lines\r\n"));
    StartConsole();
    FeedKeys(c.keys);
    int result = Open(path);
    EXPECT_EQ(result, c.result);
    std::string expected = "SRVTALLY: Output file " + path +
                           " exists. Overwrite? " + c.echo + "\n";
    if (c.result == RESULT_OK) {
      expected += "SRVTALLY: Opening output file " + path + ".\n";
    }
    EXPECT_EQ(ConsoleText(), expected);
    EXPECT_EQ(RemainingKeys(), c.remaining);
    // Tests the actual result, not the expected one, so a stream that was opened against
    // expectation is still closed before the next case.
    if (result == RESULT_OK) {
      // Emptied at the open, so that no ending of the run can leave an
      // old line behind the new ones.
      EXPECT_EQ(FileText(path), "");
      ASSERT_EQ(WriteOutput(stream.get(), "new\r\n", 5), 0);
      EXPECT_EQ(CloseOutputStream(stream.get()), 0);
      EXPECT_EQ(FileText(path), "new\r\n");
    } else {
      EXPECT_EQ(FileText(path), "old lines\r\n");
    }
  }
}

TEST_F(OpenOutputFile, ReportsAMissingDirectoryAfterTheOpeningLine) {
  std::string path = dir + "/missing/RUN.TY0";
  // The y must stay unread: a path below a missing folder does not exist, so there is nothing to
  // ask about.
  FeedKeys("y");
  EXPECT_EQ(Open(path), OPEN_FAILED);
  EXPECT_EQ(stream->fd, -1);
  EXPECT_EQ(ConsoleText(), "SRVTALLY: Opening output file " + path + ".\n");
  EXPECT_EQ(RemainingKeys(), "y");
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST_F(OpenOutputFile, FailsOnADirectoryAfterTheQuestion) {
  std::string path = dir + "/RUN.TY0";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  FeedKeys("y");
  EXPECT_EQ(Open(path), OPEN_FAILED);
  EXPECT_EQ(ConsoleText(), "SRVTALLY: Output file " + path +
                               " exists. Overwrite? y\n"
                               "SRVTALLY: Opening output file " +
                               path + ".\n");
}

TEST_F(OpenOutputFile, AsksAboutANameThatExistsInAnyForm) {
  const std::string unreadable = dir + "/UNREAD.TY0";
  ASSERT_TRUE(WriteFile(unreadable, "old"));
  // Write permission alone: a test for existence that opened the file for reading would be refused
  // and could take the name as free.
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const std::string dangling = dir + "/DANGLING.SUM";
  // The link's target does not exist, so a check that follows links would find nothing; the name
  // itself is what counts.
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), dangling.c_str()), 0);
  for (const std::string& path : {unreadable, dangling}) {
    SCOPED_TRACE(path);
    StartConsole();
    FeedKeys("n");
    EXPECT_EQ(Open(path), ANSWERED_NO);
    EXPECT_EQ(ConsoleText(), "SRVTALLY: Output file " + path + " exists. Overwrite? n\n");
  }
  // Read permission is needed again before the content can be compared.
  EXPECT_EQ(chmod(unreadable.c_str(), 0600), 0);
  EXPECT_EQ(FileText(unreadable), "old");
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));
}

TEST_F(OpenOutputFile, TestsAFifoWithoutWaitingForAWriter) {
  std::string path = dir + "/RUN.TY0";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  FeedKeys("n");
  std::fflush(stderr);
  // Opening a FIFO for reading blocks until a writer comes, so the call runs in a child, where a
  // hang can be noticed. The child inherits descriptors 0 and 2, so its question still reaches the
  // console file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The offset of 20 keeps the result apart from common exit statuses such as 0 and 1, and _exit
  // skips the parent's test cleanup in the child.
  if (child == 0) _exit(20 + ::OpenOutputFile(path, ReplaceRules{STDIN_FILENO, false, false}, stream.get(), nullptr));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child, &status)) << "the existence test hung";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 20 + ANSWERED_NO);
  EXPECT_EQ(ConsoleText(),
            "SRVTALLY: Output file " + path + " exists. Overwrite? n\n");
}

TEST_F(OpenOutputFile, LeavesNoDescriptorOpenOverManyExistingFiles) {
  const int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(WriteFile(dir + "/RUN" + std::to_string(i), "old"));
  }
  FeedKeys(std::string(kFiles, 'y'));
  // Counted after FeedKeys, so that changes to standard input do not enter the comparison.
  int before = CountOpenDescriptors();
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    ASSERT_EQ(Open(dir + "/RUN" + std::to_string(i)), RESULT_OK);
    // The one extra descriptor is the open stream's; one left over from the existence test would
    // show at the first file.
    ASSERT_EQ(CountOpenDescriptors(), before + 1);
    ASSERT_EQ(CloseOutputStream(stream.get()), 0);
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
  EXPECT_EQ(RemainingKeys(), "");
}

}  // namespace
