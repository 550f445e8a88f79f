// Why a command line cannot be run: one cause per wrong argument or
// missing piece, and the line that says so before the usage screen.
#ifndef SRVTALLY_DRIVER_USAGE_REASONS_H_
#define SRVTALLY_DRIVER_USAGE_REASONS_H_

#include <string>
#include <string_view>

enum UsageCause {
  USAGE_NO_INPUT,
  USAGE_UNKNOWN_SWITCH,
  USAGE_UNKNOWN_OPTION,
  USAGE_NO_SWITCH_LETTER,
  USAGE_NO_ITEM_COUNT,
  USAGE_ITEM_COUNT_BELOW_ONE,
  USAGE_THIRD_PATH,
  USAGE_UNKNOWN_FORMAT,
  USAGE_BAD_INTERVAL,
  USAGE_NO_JSON_NAME,
  USAGE_JSON_ON_LINES,
  USAGE_BAD_THREADS,
  USAGE_UNKNOWN_STATISTIC,
  USAGE_STATISTIC_TWICE,
  USAGE_STATS_ALONE,
  USAGE_NOT_KEY_VALUE,
  USAGE_BAD_LABEL_KEY,
  USAGE_EMPTY_LABEL_VALUE,
  USAGE_LABEL_LINE_END,
  USAGE_LABEL_KEY_TWICE,
  USAGE_NO_LABEL,
  USAGE_LABEL_FORMAT,
  USAGE_INFLUX_BACKSLASH,
  USAGE_CAUSE_COUNT,
};

// Returns the line for cause, without its line end: the program name, the
// argument as typed (left out where the cause names none) and what is
// wrong with it.
std::string FormatUsageReason(UsageCause cause, std::string_view argument);

#endif  // SRVTALLY_DRIVER_USAGE_REASONS_H_
