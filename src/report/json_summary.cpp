// The JSON summary, built in memory and written with one call, laid out as
// jq prints it (one member a line, two spaces a level, "[]" when empty) but
// with means in three decimals and utilization figures in one.
#include "report/json_summary.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "report/local_time.h"
#include "report/utc_time.h"

// The csv names of the counters, in record order.
static constexpr const char* kCounterNames[kCounterCount] = {
    "min_polling_loops", "max_polling_loops", "bytes_received",  "bytes_transmitted",
    "disk_bytes_read",   "disk_bytes_written", "packets_routed", "stations_in_use",
};

// Appends value in decimal.
static void AppendUnsigned(CounterSum value, std::string* json) {
  char digits[40];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (length > 0) json->push_back(digits[--length]);
}

// Appends value in decimal, with a minus sign when negative.
static void AppendSigned(std::int64_t value, std::string* json) {
  if (value < 0) json->push_back('-');
  AppendUnsigned(value < 0 ? CounterSum{0} - static_cast<CounterSum>(value)
                           : static_cast<CounterSum>(value),
                 json);
}

// Appends a figure held in tenths with one decimal, as "%.1f" prints it.
static void AppendTenths(std::int64_t tenths, std::string* json) {
  const CounterSum magnitude = tenths < 0 ? CounterSum{0} - static_cast<CounterSum>(tenths)
                                          : static_cast<CounterSum>(tenths);
  if (tenths < 0) json->push_back('-');
  AppendUnsigned(magnitude / 10, json);
  json->push_back('.');
  json->push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
}

// Appends tenths as AppendTenths does when known, else null.
static void AppendTenthsOrNull(bool known, std::int64_t tenths, std::string* json) {
  if (known) {
    AppendTenths(tenths, json);
  } else {
    json->append("null");
  }
}

// Returns numerator / denominator (denominator > 0) rounded once to the
// nearest double, ties to even, as a division of two doubles would give it
// when both were exact: long division to 56 bits, then rounding to 53.
static double RoundQuotient(CounterSum numerator, CounterSum denominator) {
  CounterSum mantissa = numerator / denominator;
  CounterSum remainder = numerator % denominator;
  int shift = 0;  // the quotient is mantissa * 2^-shift
  bool sticky = false;
  constexpr CounterSum kTop = CounterSum{1} << 55;
  while (mantissa >= 2 * kTop) {
    sticky = sticky || (mantissa & 1) != 0;
    mantissa >>= 1;
    --shift;
  }
  while (mantissa < kTop && (mantissa != 0 || remainder != 0)) {
    remainder <<= 1;  // below the denominator, so at most 69 bits
    mantissa <<= 1;
    if (remainder >= denominator) {
      remainder -= denominator;
      mantissa |= 1;
    }
    ++shift;
  }
  if (mantissa == 0) return 0.0;
  sticky = sticky || remainder != 0;
  const auto dropped = static_cast<unsigned>(mantissa & 7);
  mantissa >>= 3;
  shift -= 3;
  if (dropped > 4 || (dropped == 4 && (sticky || (mantissa & 1) != 0))) ++mantissa;
  return std::ldexp(static_cast<double>(mantissa), -shift);
}

void AppendQuotient(SignedSum numerator, CounterSum denominator, std::string* json) {
  const bool negative = numerator < 0;
  const CounterSum magnitude = negative ? CounterSum{0} - static_cast<CounterSum>(numerator)
                                        : static_cast<CounterSum>(numerator);
  const double quotient = RoundQuotient(magnitude, denominator);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.3f", quotient);
  // A quotient that shows as zero shows without a sign, whichever side it
  // came from: "-0.000" is no mean a reader expects.
  if (negative && std::strspn(text, "0.") != static_cast<std::size_t>(length)) {
    json->push_back('-');
  }
  json->append(text, static_cast<std::size_t>(length));
}

// Returns the length of the well-formed UTF-8 sequence at text[0], or 0
// with *bad set to the length of its maximal ill-formed part (at least 1).
static std::size_t MeasureSequence(std::string_view text, std::size_t* bad) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    const bool fits = i < text.size() && (i == 1 ? next >= low && next <= high
                                                 : next >= 0x80 && next <= 0xBF);
    if (!fits) {
      *bad = i;
      return 0;
    }
  }
  return length;
}

void AppendJsonString(std::string_view text, std::string* json) {
  static constexpr char kHex[] = "0123456789abcdef";
  json->push_back('"');
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t taken = 1;
    if (byte >= 0x80) {
      std::size_t bad = 0;
      const std::size_t length = MeasureSequence(text, &bad);
      if (length > 0) {
        json->append(text.substr(0, length));
        taken = length;
      } else {
        json->append("\xEF\xBF\xBD");  // U+FFFD
        taken = bad;
      }
    } else if (byte == '"' || byte == '\\') {
      json->push_back('\\');
      json->push_back(static_cast<char>(byte));
    } else if (byte >= 0x20) {
      json->push_back(static_cast<char>(byte));
    } else if (byte == '\n') {
      json->append("\\n");
    } else if (byte == '\t') {
      json->append("\\t");
    } else if (byte == '\r') {
      json->append("\\r");
    } else if (byte == '\b') {
      json->append("\\b");
    } else if (byte == '\f') {
      json->append("\\f");
    } else {
      json->append("\\u00");
      json->push_back(kHex[byte >> 4]);
      json->push_back(kHex[byte & 15]);
    }
    text.remove_prefix(taken);
  }
  json->push_back('"');
}

// Begins the next member of the object (or element of the array) open at
// depth: the comma after the one before, the line end and the indentation,
// then the key with its colon when key is not null.
static void BeginMember(std::string* json, int depth, const char* key) {
  const char last = json->back();
  if (last != '{' && last != '[') json->push_back(',');
  json->push_back('\n');
  json->append(static_cast<std::size_t>(2 * depth), ' ');
  if (key == nullptr) return;
  json->push_back('"');
  json->append(key);
  json->append("\": ");
}

// Closes the object or array open at depth with bracket, on a line of its
// own.
static void EndContainer(std::string* json, int depth, char bracket) {
  json->push_back('\n');
  json->append(static_cast<std::size_t>(2 * depth), ' ');
  json->push_back(bracket);
}

// Appends the member key: the epoch seconds, the UTC text and the local
// text of time.
static void AppendTime(const char* key, std::int32_t time, const char* localText,
                       std::string* json) {
  BeginMember(json, 1, key);
  json->push_back('{');
  BeginMember(json, 2, "epoch");
  AppendSigned(time, json);
  BeginMember(json, 2, "utc");
  char utcText[32];
  const std::size_t length = FormatUtcTime(time, utcText);
  AppendJsonString(std::string_view(utcText, length), json);
  BeginMember(json, 2, "local");
  AppendJsonString(localText, json);
  EndContainer(json, 1, '}');
}

// Appends the counters member: each counter's range as the text summary
// shows it and its mean over the records read; nulls without a record.
static void AppendCounters(const JsonSummary& summary, std::string* json) {
  BeginMember(json, 1, "counters");
  json->push_back('{');
  for (int k = 0; k < kCounterCount; ++k) {
    BeginMember(json, 2, kCounterNames[k]);
    json->push_back('{');
    const bool any = summary.recordsRead > 0;
    BeginMember(json, 3, "lower");
    if (any) AppendUnsigned(Counter(summary.lowest, k), json);
    else json->append("null");
    BeginMember(json, 3, "upper");
    if (any) AppendUnsigned(Counter(summary.highest, k), json);
    else json->append("null");
    BeginMember(json, 3, "mean");
    if (any) {
      AppendQuotient(static_cast<SignedSum>(summary.figures->sums[k]),
                     static_cast<CounterSum>(summary.recordsRead), json);
    } else {
      json->append("null");
    }
    EndContainer(json, 2, '}');
  }
  EndContainer(json, 1, '}');
}

// Appends the utilization member: the count of the records that have a
// figure, and the figures' lowest, highest, mean and percentiles (nulls
// when the count is 0).
static void AppendUtilization(const UtilizationFigures& utilization, std::string* json) {
  const bool any = utilization.count > 0;
  BeginMember(json, 1, "utilization");
  json->push_back('{');
  BeginMember(json, 2, "count");
  AppendUnsigned(utilization.count, json);
  BeginMember(json, 2, "lowest");
  AppendTenthsOrNull(any, utilization.lowest, json);
  BeginMember(json, 2, "highest");
  AppendTenthsOrNull(any, utilization.highest, json);
  BeginMember(json, 2, "mean");
  if (any) {
    AppendQuotient(utilization.sum, CounterSum{utilization.count} * 10, json);
  } else {
    json->append("null");
  }
  const struct {
    const char* key;
    std::int64_t tenths;
  } kPercentiles[] = {{"p50", utilization.p50},
                      {"p90", utilization.p90},
                      {"p95", utilization.p95},
                      {"p99", utilization.p99}};
  for (const auto& percentile : kPercentiles) {
    BeginMember(json, 2, percentile.key);
    AppendTenthsOrNull(any, percentile.tenths, json);
  }
  EndContainer(json, 1, '}');
}

int WriteJsonSummary(const JsonSummary& summary, OutputStream* stream) {
  // The local texts exactly as the text summary's Start and End lines.
  char startText[25];
  char endText[25];
  FormatLocalTime(summary.times.startTime, summary.zone, startText);
  FormatLocalTime(summary.times.endTime, summary.zone, endText);

  std::string json = "{";
  BeginMember(&json, 1, "format_version");
  AppendSigned(kJsonFormatVersion, &json);
  BeginMember(&json, 1, "program");
  AppendJsonString("srvtally", &json);
  BeginMember(&json, 1, "version");
  AppendJsonString(summary.version, &json);
  BeginMember(&json, 1, "input");
  AppendJsonString(summary.input, &json);
  AppendTime("start", summary.times.startTime, startText, &json);
  AppendTime("end", summary.times.endTime, endText, &json);
  BeginMember(&json, 1, "elapsed_s");
  AppendSigned(std::int64_t{summary.times.endTime} - summary.times.startTime, &json);
  BeginMember(&json, 1, "records_read");
  AppendSigned(summary.recordsRead, &json);
  BeginMember(&json, 1, "records_written");
  AppendSigned(summary.recordsWritten, &json);
  BeginMember(&json, 1, "partial_record_bytes");
  AppendSigned(summary.partialRecordBytes, &json);
  BeginMember(&json, 1, "median_group");
  if (summary.medianMode) AppendSigned(summary.medianGroup, &json);
  else json.append("null");
  BeginMember(&json, 1, "output_files");
  if (summary.outputFiles == nullptr || summary.outputFiles->empty()) {
    json.append("[]");
  } else {
    json.push_back('[');
    for (const std::string& name : *summary.outputFiles) {
      BeginMember(&json, 2, nullptr);
      AppendJsonString(name, &json);
    }
    EndContainer(&json, 1, ']');
  }
  AppendCounters(summary, &json);
  AppendUtilization(summary.figures->utilization, &json);
  EndContainer(&json, 0, '}');
  json.push_back('\n');

  WriteOutput(stream, json.data(), json.size());
  return FlushOutput(stream) == 0 ? 0 : -1;
}
