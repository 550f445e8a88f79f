// Tests of the test summary: the three formats byte for byte with their
// CR LF line ends, the range and elapsed values, and the failure result.
#include "report/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_tz.h"

namespace {

// Runs WriteSummary against temporary files and /dev/full and checks the bytes, the return value
// and the silence on standard error. RunSummary makes a fresh file and stream and hands them to
// RunOnStream, which the tests call directly when they need a stream prepared beforehand.
// RunOnStream reads the time zone at the moment of the call, so a test sets its ScopedTz first. It
// never flushes the stream itself, so the expected output can reach the file only if WriteSummary
// flushes.
constexpr std::uint32_t kAllSet = 4294967295u;
constexpr char kHeading[] = "--------- Test Summary ---------\r\n";

// Seconds since 1970 of a UTC date and time.
std::int32_t Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  // sys_days counts whole days from 1970, so the time of day is added in seconds: 3 March 1992 is
  // day 8097, and with 19:05:09 that gives 8097 * 86400 + 68709 = 699649509.
  const sys_days date{year{y} / month{m} / day{d}};
  return static_cast<std::int32_t>(date.time_since_epoch().count() * 86400 + hh * 3600 +
                                   mm * 60 + ss);
}

// The example run: 14:05:09 EST on 3 March 1992, 1 h 30 min 15 s long.
const std::int32_t kExampleStart = Utc(1992, 3, 3, 19, 5, 9);
const TestTimes kExampleTimes{kExampleStart, kExampleStart + 5415};
// The fields stand in the order of the range lines, and each line pairs a lowest with a highest
// field: 312 here and 977 below become "312,977".
const StatRecord kExampleLowest{312, 980, 0, 12, 0, 0, 0, 3};
const StatRecord kExampleHighest{977, 985, 640, 512, 256, 128, 17, 5};
// The bounds of a run that has seen no record: the lowest at the top of the range and the highest
// at 0, so a first value would replace either.
const StatRecord kInitialLowest{kAllSet, kAllSet, kAllSet, kAllSet,
                                kAllSet, kAllSet, kAllSet, kAllSet};
const StatRecord kInitialHighest{0, 0, 0, 0, 0, 0, 0, 0};

// Reads from the start whatever the current position, and leaves the position at the end of the
// file. A descriptor of -1 makes the read fail at once, which gives an empty string; the /dev/full
// tests use that.
std::string ReadFile(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

struct SummaryRun {
  // What WriteSummary returned: 0, or -1 after a failed write.
  int result;
  std::string output;  // what reached the file
  std::string errors;  // what reached standard error
};

// Runs WriteSummary on stream, attached to fd by the caller, in the zone of
// TZ, with standard error sent to a temporary file, and collects what it
// wrote.
SummaryRun RunOnStream(OutputStream* stream, int fd, const TestTimes& times,
                       std::int64_t recordsRead, std::int64_t recordsWritten,
                       const StatRecord& lowest, const StatRecord& highest,
                       OutputFormat format) {
  SummaryRun run{};
  std::FILE* errorFile = std::tmpfile();
  // An EXPECT with a plain return, because the ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_NE(nullptr, errorFile);
  if (errorFile == nullptr) return run;
  // Text buffered before this point belongs to the real standard error and has to leave before the
  // descriptor is swapped.
  std::fflush(stderr);
  const int savedStderr = dup(STDERR_FILENO);
  dup2(fileno(errorFile), STDERR_FILENO);
  run.result = WriteSummary(times, GetTimeZone(), stream, recordsRead, recordsWritten, lowest,
                            highest, format);
  // Flushed again before the swap back; otherwise a buffered message from WriteSummary would go to
  // the real standard error and run.errors would miss it.
  std::fflush(stderr);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  // Has to be read before the fclose, which closes the descriptor and removes the temporary file.
  run.errors = ReadFile(fileno(errorFile));
  std::fclose(errorFile);
  // Holds what had reached the file when WriteSummary returned; bytes still in the stream's buffer
  // are not seen.
  run.output = ReadFile(fd);
  return run;
}

// Runs WriteSummary into a fresh temporary file.
SummaryRun RunSummary(const TestTimes& times, std::int64_t recordsRead,
                      std::int64_t recordsWritten, const StatRecord& lowest,
                      const StatRecord& highest, OutputFormat format) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(nullptr, file);
  if (file == nullptr) return SummaryRun{};
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fileno(file));
  SummaryRun run = RunOnStream(stream.get(), fileno(file), times, recordsRead, recordsWritten,
                               lowest, highest, format);
  // Closed only after RunOnStream has read the output back, since closing deletes the file.
  std::fclose(file);
  return run;
}

// The line of output that begins with label, without its line end.
std::string LineOf(const std::string& output, const std::string& label) {
  // The leading CR LF ties the label to the start of a line, so the heading, the first line,
  // cannot be found this way. The beginning of a label is enough, as in "Min Polling".
  std::size_t start = output.find("\r\n" + label);
  // The returned text cannot equal an expected line, so the comparison fails and names the missing
  // label.
  if (start == std::string::npos) return "missing " + label;
  start += 2;
  // Without a line end the length becomes very large, and substr then takes the rest of the
  // output.
  return output.substr(start, output.find("\r\n", start) - start);
}

TEST(WriteSummary, WritesTheLotusExampleByteForByte) {
  // EST is five hours behind UTC, so the start at 19:05:09 UTC prints as 14:05:09.
  ScopedTz tz("EST5EDT");
  const SummaryRun run = RunSummary(kExampleTimes, 91, 91, kExampleLowest, kExampleHighest,
                                    FORMAT_LOTUS);
  EXPECT_EQ(0, run.result);
  EXPECT_EQ("", run.errors);
  EXPECT_EQ(
      "--------- Test Summary ---------\r\n"
      "Start Time:,Tue Mar 03 14:05:09 1992\r\n"
      "End Time:,Tue Mar 03 15:35:24 1992\r\n"
      "Elapsed Time:,01:30:15\r\n"
      "Records Read:,91\r\n"
      "Records Written:,91\r\n"
      "\r\n"
      "Statistic Ranges\r\n"
      "Min Polling Loops:,312,977\r\n"
      "Max Polling Loops:,980,985\r\n"
      "Bytes Received:,0,640\r\n"
      "Bytes Transmitted:,12,512\r\n"
      "Disk Bytes Read:,0,256\r\n"
      "Disk Bytes Written:,0,128\r\n"
      "Packets Routed:,0,17\r\n"
      "Stations In Use:,3,5\r\n",
      run.output);
}

TEST(WriteSummary, WritesTheExcelExampleWithTabsAndItsOwnLabel) {
  ScopedTz tz("EST5EDT");
  // The Excel format separates with tabs and spells one label "Bytes Recieved", where the other
  // two formats write "Bytes Received". The comparison is byte for byte, so both spellings are
  // fixed.
  const SummaryRun run = RunSummary(kExampleTimes, 91, 91, kExampleLowest, kExampleHighest,
                                    FORMAT_EXCEL);
  EXPECT_EQ(0, run.result);
  EXPECT_EQ("", run.errors);
  EXPECT_EQ(
      "--------- Test Summary ---------\r\n"
      "Start Time:\tTue Mar 03 14:05:09 1992\r\n"
      "End Time:\tTue Mar 03 15:35:24 1992\r\n"
      "Elapsed Time:\t01:30:15\r\n"
      "Records Read:\t91\r\n"
      "Records Written:\t91\r\n"
      "\r\n"
      "Statistic Ranges\r\n"
      "Min Polling Loops:\t312\t977\r\n"
      "Max Polling Loops:\t980\t985\r\n"
      "Bytes Recieved:\t0\t640\r\n"
      "Bytes Transmitted:\t12\t512\r\n"
      "Disk Bytes Read:\t0\t256\r\n"
      "Disk Bytes Written:\t0\t128\r\n"
      "Packets Routed:\t0\t17\r\n"
      "Stations In Use:\t3\t5\r\n",
      run.output);
}

TEST(WriteSummary, WritesTheScreenFormatInColumnsInTheZoneOfTz) {
  // In a POSIX zone string a negative offset lies east of UTC, so CET-1 is one hour ahead and
  // 19:05:09 UTC prints as 20:05:09.
  ScopedTz tz("CET-1CES");
  // Values are right-aligned in 5 places after a label column of 21. The longer ones, such as
  // 123456 or 2147483648, are written in full and push the tab to the right instead of being cut.
  const StatRecord lowest{312, 980, 0, 12, 123456, 0, 2147483648u, 3};
  const StatRecord highest{977, 985, 640, 512, 1234567, 3000000000u, kAllSet, 5};
  // The two counts differ, so swapping them would show.
  const SummaryRun run = RunSummary(kExampleTimes, 91, 90, lowest, highest, FORMAT_SCREEN);
  EXPECT_EQ(0, run.result);
  EXPECT_EQ("", run.errors);
  EXPECT_EQ(
      "--------- Test Summary ---------\r\n"
      "Start Time:          Tue Mar 03 20:05:09 1992\r\n"
      "End Time:            Tue Mar 03 21:35:24 1992\r\n"
      "Elapsed Time:        01:30:15\r\n"
      "Records Read:        91\r\n"
      "Records Written:     90\r\n"
      "\r\n"
      "Statistic Ranges\r\n"
      "Min Polling Loops:     312\t  977\r\n"
      "Max Polling Loops:     980\t  985\r\n"
      "Bytes Received:          0\t  640\r\n"
      "Bytes Transmitted:      12\t  512\r\n"
      "Disk Bytes Read:     123456\t1234567\r\n"
      "Disk Bytes Written:      0\t3000000000\r\n"
      "Packets Routed:      2147483648\t4294967295\r\n"
      "Stations In Use:         3\t    5\r\n",
      run.output);
}

TEST(WriteSummary, ShowsMinusOneAndZeroOnEveryRangeLineOfAnEmptyRun) {
  struct Case {
    OutputFormat format;
    const char* ranges;
  };
  const Case kCases[] = {
      {FORMAT_LOTUS,
       "Min Polling Loops:,-1,0\r\nMax Polling Loops:,-1,0\r\nBytes Received:,-1,0\r\n"
       "Bytes Transmitted:,-1,0\r\nDisk Bytes Read:,-1,0\r\nDisk Bytes Written:,-1,0\r\n"
       "Packets Routed:,-1,0\r\nStations In Use:,-1,0\r\n"},
      {FORMAT_EXCEL,
       "Min Polling Loops:\t-1\t0\r\nMax Polling Loops:\t-1\t0\r\nBytes Recieved:\t-1\t0\r\n"
       "Bytes Transmitted:\t-1\t0\r\nDisk Bytes Read:\t-1\t0\r\n"
       "Disk Bytes Written:\t-1\t0\r\nPackets Routed:\t-1\t0\r\n"
       "Stations In Use:\t-1\t0\r\n"},
      {FORMAT_SCREEN,
       "Min Polling Loops:      -1\t    0\r\nMax Polling Loops:      -1\t    0\r\n"
       "Bytes Received:         -1\t    0\r\nBytes Transmitted:      -1\t    0\r\n"
       "Disk Bytes Read:        -1\t    0\r\nDisk Bytes Written:     -1\t    0\r\n"
       "Packets Routed:         -1\t    0\r\nStations In Use:        -1\t    0\r\n"},
  };
  ScopedTz tz("EST5EDT");
  const TestTimes times{kExampleStart, kExampleStart};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    // With 0 records read the lowest values print as -1 in all three formats, while the highest
    // print as a plain 0.
    const SummaryRun run = RunSummary(times, 0, 0, kInitialLowest, kInitialHighest, c.format);
    EXPECT_EQ(0, run.result);
    // The text includes the empty line before the heading. Everything after it is compared, so an
    // extra line at the end of the summary would fail too.
    const std::string rangesHeading = "\r\n\r\nStatistic Ranges\r\n";
    const std::size_t ranges = run.output.find(rangesHeading);
    ASSERT_NE(std::string::npos, ranges);
    EXPECT_EQ(c.ranges, run.output.substr(ranges + rangesHeading.size()));
    // The screen format pads with spaces, so its label is looked up without a separator.
    const char* separator = c.format == FORMAT_LOTUS ? "," : c.format == FORMAT_EXCEL ? "\t" : "";
    EXPECT_NE(std::string::npos, run.output.find(std::string("Records Read:") + separator));
    EXPECT_EQ(0u, run.output.find(kHeading));
  }
  const SummaryRun lotus = RunSummary(times, 0, 0, kInitialLowest, kInitialHighest, FORMAT_LOTUS);
  EXPECT_EQ("Records Read:,0", LineOf(lotus.output, "Records Read:"));
  EXPECT_EQ("Records Written:,0", LineOf(lotus.output, "Records Written:"));
  EXPECT_EQ("Elapsed Time:,00:00:00", LineOf(lotus.output, "Elapsed Time:"));
}

TEST(WriteSummary, PrintsRangeValuesAndCountsUnsigned) {
  ScopedTz tz("EST5EDT");
  // With records read, an all-bits lower value is a value, not the empty mark.
  const StatRecord lowest{kAllSet, 2147483648u, 3000000000u, 0, 0, 0, 0, 0};
  const StatRecord highest{kAllSet, 2147483648u, 3000000000u, kAllSet, 0, 0, 0, 0};
  // Both counts are beyond 32 bits: cut to 32, 5000000000 would print as 705032704 and 4294967296
  // as 0.
  const SummaryRun run =
      RunSummary(kExampleTimes, 5000000000LL, 4294967296LL, lowest, highest, FORMAT_LOTUS);
  EXPECT_EQ(0, run.result);
  EXPECT_EQ("Min Polling Loops:,4294967295,4294967295", LineOf(run.output, "Min Polling"));
  EXPECT_EQ("Max Polling Loops:,2147483648,2147483648", LineOf(run.output, "Max Polling"));
  EXPECT_EQ("Bytes Received:,3000000000,3000000000", LineOf(run.output, "Bytes Received"));
  EXPECT_EQ("Bytes Transmitted:,0,4294967295", LineOf(run.output, "Bytes Transmitted"));
  EXPECT_EQ("Records Read:,5000000000", LineOf(run.output, "Records Read"));
  EXPECT_EQ("Records Written:,4294967296", LineOf(run.output, "Records Written"));
}

TEST(WriteSummary, SplitsTheElapsedTimeWithTruncatingDivision) {
  struct Case {
    std::int32_t startTime;
    std::int32_t endTime;
    const char* elapsed;
  };
  // Hours, minutes and seconds are each cut toward zero and keep the sign: -3661 is -1 hour with
  // -61 left, then -1 minute and -1 second. Two digits are a minimum, so 360000 seconds give 100
  // hours. From -1 to INT32_MAX the difference 2147483648 wraps to -2147483648, which splits into
  // -596523, -14 and -8.
  const Case kCases[] = {
      {kExampleStart, kExampleStart, "00:00:00"},
      {kExampleStart, kExampleStart + 5415, "01:30:15"},
      {kExampleStart, kExampleStart + 360000, "100:00:00"},
      {kExampleStart, kExampleStart - 3661, "-1:-1:-1"},
      {kExampleStart, kExampleStart - 59, "00:00:-59"},
      {kExampleStart, kExampleStart + 9, "00:00:09"},
      {0, INT32_MAX, "596523:14:07"},
      // The difference wraps around in 32 bits.
      {INT32_MIN, INT32_MAX, "00:00:-1"},
      {INT32_MAX, INT32_MIN, "00:00:01"},
      {-1, INT32_MAX, "-596523:-14:-8"},
  };
  ScopedTz tz("EST5EDT");
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.startTime << " to " << c.endTime);
    const SummaryRun run = RunSummary(TestTimes{c.startTime, c.endTime}, 1, 1, kExampleLowest,
                                      kExampleHighest, FORMAT_LOTUS);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(std::string("Elapsed Time:,") + c.elapsed, LineOf(run.output, "Elapsed Time:"));
  }
}

TEST(WriteSummary, FollowsEarlierLinesWithoutAnEmptyLine) {
  ScopedTz tz("EST5EDT");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fileno(file));
  // The line is given with a bare LF, and the stream turns it into CR LF, as the expected text
  // shows.
  PrintOutput(stream.get(), "99.5,1,2,3,4,5,6\n");
  const SummaryRun run = RunOnStream(stream.get(), fileno(file), kExampleTimes, 1, 1,
                                     kExampleLowest, kExampleHighest, FORMAT_LOTUS);
  std::fclose(file);
  EXPECT_EQ(0, run.result);
  // The earlier line is 16 characters and its CR LF makes 18; the heading has to start right
  // there.
  EXPECT_EQ(std::string("99.5,1,2,3,4,5,6\r\n") + kHeading,
            run.output.substr(0, 18 + std::strlen(kHeading)));
}

TEST(WriteSummary, FailsWithoutAWordWhenTheDeviceIsFull) {
  ScopedTz tz("EST5EDT");
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fd);
  // The device was opened for writing alone, so there is nothing to read back and -1 is passed for
  // the output.
  const SummaryRun run = RunOnStream(stream.get(), -1, kExampleTimes, 91, 91, kExampleLowest,
                                     kExampleHighest, FORMAT_SCREEN);
  close(fd);
  EXPECT_EQ(-1, run.result);
  EXPECT_EQ("", run.errors);  // the driver says the failure
  EXPECT_TRUE(OutputFailed(stream.get()));
}

TEST(WriteSummary, FailsWhenTheLastRangeLineCannotBeWritten) {
  ScopedTz tz("EST5EDT");
  // Fill the buffer so that only the last range line makes it spill over.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  // A first run into a real file measures the summary, so the fill level below follows from the
  // actual output and not from a fixed number.
  auto probe = std::make_unique<OutputStream>();
  AttachOutputStream(probe.get(), fileno(file));
  const SummaryRun full = RunOnStream(probe.get(), fileno(file), kExampleTimes, 91, 91,
                                      kExampleLowest, kExampleHighest, FORMAT_LOTUS);
  std::fclose(file);
  ASSERT_EQ(0, full.result);
  const std::size_t lastLine = std::strlen("Stations In Use:,3,5\r\n");
  const std::size_t beforeLastLine = full.output.size() - lastLine;

  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fd);
  // After all lines but the last, 2 bytes of the buffer are free. The last line needs 22, so it is
  // the one that forces the write to the full device, and its error has to come back as -1.
  stream->used = kOutputBufferSize - beforeLastLine - 2;
  // The filler gives the preset part of the buffer defined contents, since those bytes are handed
  // to the write as well.
  std::memset(stream->buffer, 'x', stream->used);
  const SummaryRun run = RunOnStream(stream.get(), -1, kExampleTimes, 91, 91, kExampleLowest,
                                     kExampleHighest, FORMAT_LOTUS);
  close(fd);
  EXPECT_EQ(-1, run.result);
  EXPECT_EQ("", run.errors);  // the driver says the failure
}

TEST(WriteSummary, WritesNothingAfterAHeadingThatFails) {
  ScopedTz tz("EST5EDT");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fileno(file));
  // The file itself would accept data, so the empty output below comes from this mark alone.
  stream->failed = true;  // an earlier write to this stream failed
  const SummaryRun run = RunOnStream(stream.get(), fileno(file), kExampleTimes, 91, 91,
                                     kExampleLowest, kExampleHighest, FORMAT_LOTUS);
  std::fclose(file);
  EXPECT_EQ(-1, run.result);
  EXPECT_EQ("", run.errors);  // the driver says the failure
  EXPECT_EQ("", run.output);
  // Only the heading may have reached the buffer.
  EXPECT_LE(stream->used, std::strlen(kHeading));
}

}  // namespace
