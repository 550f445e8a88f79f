// The lines that say why a command line cannot be run: one row per cause,
// so that a new option adds its rows here and nowhere else.
#include "driver/usage_reasons.h"

#include <iterator>

#include "common/status.h"

namespace {

struct UsageReason {
  bool namesArgument;  // the line names the argument before the text
  const char* text;
};

// In UsageCause order.
constexpr UsageReason kUsageReasons[] = {
    {false, "no input file"},
    {true, "unknown switch"},
    {true, "unknown option"},
    {true, "no switch letter"},
    {true, "no number of data items"},
    {true, "the number of data items must be 1 or more"},
    {true, "a third path"},
    {true, "unknown format; give lotus, excel, screen, csv, influx or openmetrics"},
    {true, "not a whole number of seconds from 1 to 2147483647"},
    {true, "no file name"},
    {true, "standard output carries the lines; give an output path"},
    {true, "not a number of threads from 0 to 64"},
    {true, "unknown statistic; give median, min, max, mean, p90, p95, p99 or last"},
    {true, "a statistic named twice"},
    {true, "needs -M and --format=csv"},
    {true, "not KEY=VALUE"},
    {true, "the key must match [a-zA-Z_][a-zA-Z0-9_]*"},
    {true, "the value is empty"},
    {true, "the value holds a line end"},
    {true, "the key is given twice"},
    {true, "no KEY=VALUE after it"},
    {true, "needs --format=csv, influx or openmetrics"},
    {true, "an influx tag value cannot end in a backslash"},
};
static_assert(std::size(kUsageReasons) == USAGE_CAUSE_COUNT);

}  // namespace

std::string FormatUsageReason(UsageCause cause, std::string_view argument) {
  const UsageReason& reason = kUsageReasons[cause];
  std::string line = std::string(kProgramName) + ": ";
  if (reason.namesArgument) {
    line += argument;
    line += ": ";
  }
  return line + reason.text;
}
