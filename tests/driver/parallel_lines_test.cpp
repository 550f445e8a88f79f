// The choice of the formatting threads: --threads when given, else the
// default for a large regular input, and one thread where the layout
// cannot be split into blocks.
#include "driver/parallel_lines.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(CountFormattingThreads, TakesTheOptionElseTheDefaultForALargeRegularInput) {
  const std::int64_t kLarge = kSmallInputBytes + 1;
  const struct {
    int requested;
    OutputFormat format;
    bool regular;
    std::int64_t bytes;
    int cpus;
    int threads;
  } kCases[] = {
      {-1, FORMAT_LOTUS, true, kLarge, 15, kDefaultThreads},
      {-1, FORMAT_CSV, true, kLarge, 2, 2},  // no more than the CPUs
      {-1, FORMAT_LOTUS, true, kLarge, 1, 1},
      {-1, FORMAT_LOTUS, true, kSmallInputBytes, 15, 1},  // 1 MiB is small
      {-1, FORMAT_LOTUS, false, kLarge, 15, 1},           // a pipe's size tells nothing
      {1, FORMAT_LOTUS, true, kLarge, 15, 1},
      {8, FORMAT_SCREEN, false, 0, 2, 8},  // as asked, whatever the input
      {64, FORMAT_INFLUX, true, 40, 1, 64},
      {8, FORMAT_OPENMETRICS, true, kLarge, 15, 1},  // reads the input per family
      {-1, FORMAT_OPENMETRICS, true, kLarge, 15, 1},
      {-1, FORMAT_LOTUS, true, kSmallInputBytes, 0, 1},  // the CPUs not needed
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "requested " << c.requested << ", format " << c.format
                                    << ", " << c.bytes << " bytes, " << c.cpus << " CPUs");
    EXPECT_EQ(CountFormattingThreads(c.requested, c.format, c.regular, c.bytes, c.cpus),
              c.threads);
  }
  // Asked of the system: this machine's, up to the default.
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(CountFormattingThreads(-1, FORMAT_LOTUS, true, kLarge, 0),
            cpus < kDefaultThreads ? static_cast<int>(cpus) : kDefaultThreads);
}

}  // namespace
