// Fuzz target: the JSON summary of any version, input and output names and
// figures must be UTF-8, one object that the strict parser here accepts,
// ending in LF, whose members give the figures exactly as handed in.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "report/json_summary.h"

namespace {

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_json_summary: %s\n", what);
    std::abort();
  }
}

// ---- The input: a block of figures, then texts each after its length.

// The bytes of the figures block; a shorter input is taken as padded with
// zeros.
constexpr std::size_t kFigureBytes =
    4 + 4 + 8 + 8 + 4 + 1 + 2 + 2 * 32 + 8 * 16 + 8 + 8 + 8 + 16 + 4 * 8;
// Flags of the figures block.
constexpr unsigned kFlagMedian = 1;
constexpr unsigned kFlagFileList = 2;   // output_files given as a list, maybe empty
constexpr unsigned kFlagsFailing = 12;  // both bits: the stream cannot be written

struct Reading {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

// Returns the next size bytes (at most 16) as a little-endian number, zeros
// past the end.
CounterSum TakeNumber(Reading* reading, std::size_t size) {
  CounterSum value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t at = reading->at + i;
    const CounterSum byte = at < reading->size ? reading->data[at] : 0;
    value |= byte << (8 * i);
  }
  reading->at += size;
  return value;
}

// Returns the next text: a length byte, then that many bytes or what is
// left. Sets *more to false when the input has ended before the length.
std::string TakeText(Reading* reading, bool* more) {
  *more = reading->at < reading->size;
  if (!*more) return "";
  const std::size_t want = reading->data[reading->at++];
  const std::size_t left = reading->size - reading->at;
  const std::size_t taken = want < left ? want : left;
  std::string text(reinterpret_cast<const char*>(reading->data + reading->at), taken);
  reading->at += taken;
  return text;
}

// ---- An independent model of what the document must say.

// Appends the UTF-8 sequence of point (at most U+10FFFF) to out.
void AppendUtf8(std::uint32_t point, std::string* out) {
  if (point < 0x80) {
    out->push_back(static_cast<char>(point));
    return;
  }
  const int continuations = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
  static constexpr unsigned kLead[] = {0, 0xC0, 0xE0, 0xF0};
  out->push_back(static_cast<char>(kLead[continuations] | (point >> (6 * continuations))));
  for (int k = continuations - 1; k >= 0; --k) {
    out->push_back(static_cast<char>(0x80 | ((point >> (6 * k)) & 0x3F)));
  }
}

// Returns text as a strict UTF-8 decoder gives it back with every maximal
// ill-formed part replaced by U+FFFD: the decoder of the Encoding standard,
// byte by byte with the bounds of the next continuation byte.
std::string RepairUtf8(const std::string& text) {
  std::string out;
  std::uint32_t point = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(text[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        AppendUtf8(byte, &out);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        point = byte & 0x7;
      } else {
        AppendUtf8(0xFFFD, &out);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one ill-formed part; this byte starts anew.
      point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      AppendUtf8(0xFFFD, &out);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    point = (point << 6) | (byte & 0x3F);
    if (++seen == needed) {
      AppendUtf8(point, &out);
      point = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) AppendUtf8(0xFFFD, &out);
  return out;
}

// Returns value in decimal, with a minus sign when negative.
std::string Decimal(SignedSum value) {
  CounterSum magnitude =
      value < 0 ? CounterSum{0} - static_cast<CounterSum>(value) : static_cast<CounterSum>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? "-" + digits : digits;
}

// Returns tenths as "%.1f" prints tenths / 10.
std::string Tenths(std::int64_t tenths) {
  const std::string digits = Decimal(tenths < 0 ? -SignedSum{tenths} : tenths);
  const std::string whole = digits.size() > 1 ? digits.substr(0, digits.size() - 1) : "0";
  return (tenths < 0 ? "-" : "") + whole + "." + digits.back();
}

// A natural number of up to 512 bits, for exact comparisons of quotients.
struct Wide {
  std::uint32_t limb[16] = {};  // least significant first
};

// Returns value * 2^shift (shift >= 0) as a Wide; the result must stay
// below 2^512.
Wide WideOf(CounterSum value, int shift = 0) {
  Check(shift >= 0, "model overflow");
  Wide wide;
  const int limbs = shift / 32;
  const int bits = shift % 32;
  // Shifted by bits, value spans up to five limbs.
  for (int i = 0; i < 5; ++i) {
    const int down = 32 * i - bits;  // above 0 for i > 0
    const CounterSum part = i == 0 ? value << bits : down < 128 ? value >> down : 0;
    if (limbs + i < 16) {
      wide.limb[limbs + i] = static_cast<std::uint32_t>(part);
    } else {
      Check(static_cast<std::uint32_t>(part) == 0, "model overflow");
    }
  }
  return wide;
}

// Returns a * b; the product must stay below 2^512.
Wide WideTimes(const Wide& a, const Wide& b) {
  Wide product;
  for (int i = 0; i < 16; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; i + j < 16; ++j) {
      carry += std::uint64_t{a.limb[i]} * b.limb[j] + product.limb[i + j];
      product.limb[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    Check(carry == 0, "model overflow");
  }
  return product;
}

// Returns -1, 0 or 1 as a is below, equal to or above b.
int WideCompare(const Wide& a, const Wide& b) {
  for (int i = 15; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

// Returns |a - b|.
Wide WideDistance(const Wide& a, const Wide& b) {
  const bool ordered = WideCompare(a, b) >= 0;
  const Wide& high = ordered ? a : b;
  const Wide& low = ordered ? b : a;
  Wide difference;
  std::int64_t borrow = 0;
  for (int i = 0; i < 16; ++i) {
    const std::int64_t limb = std::int64_t{high.limb[i]} - low.limb[i] - borrow;
    borrow = limb < 0 ? 1 : 0;
    difference.limb[i] = static_cast<std::uint32_t>(limb + (borrow << 32));
  }
  return difference;
}

// Returns |x - numerator / denominator| * denominator * 2^128 for a
// positive double x, exactly.
Wide QuotientDistance(double x, CounterSum numerator, CounterSum denominator) {
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  const auto mantissa = static_cast<CounterSum>(std::ldexp(fraction, 53));
  const Wide scaled = WideTimes(WideOf(mantissa, exponent - 53 + 128), WideOf(denominator));
  return WideDistance(scaled, WideOf(numerator, 128));
}

// Returns numerator / denominator (> 0) rounded to the nearest double, ties
// to the even one: of a long double estimate rounded to a double (less than
// one unit in the last place off) and its two neighbours, the one that
// exact comparison finds nearest.
double NearestQuotient(CounterSum numerator, CounterSum denominator) {
  if (numerator == 0) return 0.0;
  const auto estimate = static_cast<double>(static_cast<long double>(numerator) /
                                            static_cast<long double>(denominator));
  double candidate = std::nextafter(estimate, 0.0);
  double best = candidate;
  Wide bestDistance = QuotientDistance(best, numerator, denominator);
  for (int i = 0; i < 2; ++i) {
    candidate = std::nextafter(candidate, HUGE_VAL);
    const Wide distance = QuotientDistance(candidate, numerator, denominator);
    const int order = WideCompare(distance, bestDistance);
    int exponent = 0;
    const bool even =
        (static_cast<CounterSum>(std::ldexp(std::frexp(candidate, &exponent), 53)) & 1) == 0;
    if (order < 0 || (order == 0 && even)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Returns numerator / denominator (> 0) as the document must give it: the
// nearest double, printed as "%.3f" prints it.
std::string Mean(SignedSum numerator, CounterSum denominator) {
  const CounterSum magnitude = numerator < 0 ? CounterSum{0} - static_cast<CounterSum>(numerator)
                                             : static_cast<CounterSum>(numerator);
  const double quotient = NearestQuotient(magnitude, denominator);
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", numerator < 0 ? -quotient : quotient);
  // A mean that rounds to zero has no sign.
  return std::string(text) == "-0.000" ? "0.000" : text;
}

// ---- A strict JSON parser: the grammar of RFC 8259, no duplicate key, and
// only spaces and LFs between the tokens.

enum JsonKind { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };

struct JsonValue {
  JsonKind kind = JSON_NULL;
  std::string text;                 // a string decoded, a number or literal as written
  std::vector<JsonValue> elements;  // of an array, or the members' values
  std::vector<std::string> keys;    // of an object: the members' keys
};

struct Parser {
  const char* at;
  const char* end;
};

// Skips the whitespace the document may hold: spaces and LFs.
void SkipSpace(Parser* parser) {
  while (parser->at < parser->end && (*parser->at == ' ' || *parser->at == '\n')) ++parser->at;
  Check(parser->at == parser->end || (*parser->at != '\t' && *parser->at != '\r'),
        "tab or CR outside a string");
}

// Returns the next character, aborting at the end of the document.
char Next(Parser* parser) {
  Check(parser->at < parser->end, "document ends inside a value");
  return *parser->at++;
}

// Returns the four hexadecimal digits after \u as a number.
std::uint32_t TakeHex(Parser* parser) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = Next(parser);
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    Check(digit >= 0, "bad \\u escape");
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Returns the string that starts after the opening quote, decoded.
std::string ParseString(Parser* parser) {
  std::string out;
  for (;;) {
    const auto c = static_cast<unsigned char>(Next(parser));
    if (c == '"') return out;
    Check(c >= 0x20, "control character in a string");
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    static constexpr char kEscapes[] = "\"\\/bfnrt";
    static constexpr char kEscaped[] = "\"\\/\b\f\n\r\t";
    const char escape = Next(parser);
    const char* simple = std::strchr(kEscapes, escape);
    Check(escape != '\0' && (simple != nullptr || escape == 'u'), "bad escape");
    if (escape != 'u') {
      out.push_back(kEscaped[simple - kEscapes]);
      continue;
    }
    std::uint32_t point = TakeHex(parser);
    Check(point < 0xDC00 || point > 0xDFFF, "lone low surrogate");
    if (point >= 0xD800 && point <= 0xDBFF) {
      Check(Next(parser) == '\\' && Next(parser) == 'u', "lone high surrogate");
      const std::uint32_t low = TakeHex(parser);
      Check(low >= 0xDC00 && low <= 0xDFFF, "high surrogate without a low one");
      point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(point, &out);
  }
}

// Returns the number token that starts at the parser, checked against the
// grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
std::string ParseNumber(Parser* parser) {
  const char* start = parser->at;
  auto digits = [parser]() {
    const char* first = parser->at;
    while (parser->at < parser->end && *parser->at >= '0' && *parser->at <= '9') ++parser->at;
    return static_cast<std::size_t>(parser->at - first);
  };
  if (parser->at < parser->end && *parser->at == '-') ++parser->at;
  const char* whole = parser->at;
  const std::size_t wholeDigits = digits();
  Check(wholeDigits > 0 && (*whole != '0' || wholeDigits == 1), "bad number");
  if (parser->at < parser->end && *parser->at == '.') {
    ++parser->at;
    Check(digits() > 0, "no digit after the point");
  }
  if (parser->at < parser->end && (*parser->at == 'e' || *parser->at == 'E')) {
    ++parser->at;
    if (parser->at < parser->end && (*parser->at == '+' || *parser->at == '-')) ++parser->at;
    Check(digits() > 0, "no digit in the exponent");
  }
  return std::string(start, parser->at);
}

// Returns the value that starts at the parser (no space before it).
JsonValue ParseValue(Parser* parser, int depth) {
  Check(depth < 16, "document nested too deep");
  JsonValue value;
  const char c = Next(parser);
  if (c == '"') {
    value.kind = JSON_STRING;
    value.text = ParseString(parser);
  } else if (c == '{' || c == '[') {
    value.kind = c == '{' ? JSON_OBJECT : JSON_ARRAY;
    const char close = c == '{' ? '}' : ']';
    SkipSpace(parser);
    if (parser->at < parser->end && *parser->at == close) {
      ++parser->at;
      return value;
    }
    for (;;) {
      SkipSpace(parser);
      if (value.kind == JSON_OBJECT) {
        Check(Next(parser) == '"', "member without a key");
        std::string key = ParseString(parser);
        for (const std::string& before : value.keys) Check(before != key, "duplicate key");
        value.keys.push_back(std::move(key));
        SkipSpace(parser);
        Check(Next(parser) == ':', "no colon after the key");
        SkipSpace(parser);
      }
      value.elements.push_back(ParseValue(parser, depth + 1));
      SkipSpace(parser);
      const char after = Next(parser);
      if (after == close) break;
      Check(after == ',', "no comma between members");
    }
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    --parser->at;
    value.kind = JSON_NUMBER;
    value.text = ParseNumber(parser);
  } else {
    --parser->at;
    for (const char* literal : {"null", "true", "false"}) {
      const std::size_t n = std::strlen(literal);
      if (static_cast<std::size_t>(parser->end - parser->at) >= n &&
          std::memcmp(parser->at, literal, n) == 0) {
        value.kind = literal[0] == 'n' ? JSON_NULL : JSON_BOOL;
        value.text = literal;
        parser->at += n;
        return value;
      }
    }
    Check(false, "no value here");
  }
  return value;
}

// Returns true when text is well-formed UTF-8: by code point, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80       ? 1
                          : lead >> 5 == 6  ? 2
                          : lead >> 4 == 14 ? 3
                          : lead >> 3 == 30 ? 4
                                            : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t point = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

// Returns the member key of object, aborting when it has none.
const JsonValue& Member(const JsonValue& object, const char* key) {
  Check(object.kind == JSON_OBJECT, "not an object");
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == key) return object.elements[i];
  }
  std::fprintf(stderr, "fuzz_json_summary: no member %s\n", key);
  std::abort();
}

// Checks that value is the number whose text is expected, or null when
// expected is empty.
void CheckNumber(const JsonValue& value, const std::string& expected, const char* what) {
  if (expected.empty()) {
    Check(value.kind == JSON_NULL, what);
  } else {
    Check(value.kind == JSON_NUMBER && value.text == expected, what);
  }
}

// Checks the start or end member against time.
void CheckTime(const JsonValue& member, std::int32_t time) {
  CheckNumber(Member(member, "epoch"), Decimal(time), "epoch differs");
  const std::time_t seconds = time;
  std::tm fields{};
  Check(gmtime_r(&seconds, &fields) != nullptr, "gmtime_r failed");
  char utc[64];
  std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  const JsonValue& text = Member(member, "utc");
  Check(text.kind == JSON_STRING && text.text == utc, "utc text differs");
  const JsonValue& local = Member(member, "local");
  Check(local.kind == JSON_STRING && local.text.size() == 24, "local text is not 24 bytes");
  for (char c : local.text) Check(c >= 0x20 && c < 0x7F, "local text is not printable");
}

// Returns the descriptor of the memory file the document is written to.
int MemoryFile() {
  static const int fd = memfd_create("fuzz_json_summary", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  return fd;
}

// One input taken apart: the summary and what it points to.
struct Case {
  JsonSummary summary{};
  RunFigures figures;
  std::string version;
  std::string input;
  std::vector<std::string> outputFiles;
  unsigned flags = 0;
};

// Fills in the case from the input's bytes: figures block, texts.
void ReadCase(const std::uint8_t* data, std::size_t size, Case* fuzzCase) {
  Reading reading{data, size};
  JsonSummary& summary = fuzzCase->summary;
  auto take32 = [&reading]() { return static_cast<std::uint32_t>(TakeNumber(&reading, 4)); };
  auto take64 = [&reading]() { return static_cast<std::uint64_t>(TakeNumber(&reading, 8)); };
  summary.times.startTime = static_cast<std::int32_t>(take32());
  summary.times.endTime = static_cast<std::int32_t>(take32());
  summary.recordsRead = static_cast<std::int64_t>(take64() >> 1);  // a count: never negative
  summary.recordsWritten = static_cast<std::int64_t>(take64());
  summary.partialRecordBytes = static_cast<int>(take32());
  fuzzCase->flags = static_cast<unsigned>(TakeNumber(&reading, 1));
  summary.medianMode = (fuzzCase->flags & kFlagMedian) != 0;
  summary.medianGroup =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(TakeNumber(&reading, 2)));
  for (int k = 0; k < kCounterCount; ++k) Counter(summary.lowest, k) = take32();
  for (int k = 0; k < kCounterCount; ++k) Counter(summary.highest, k) = take32();
  // Each a sum of recordsRead counters, none above 4294967295.
  const CounterSum mostSum = CounterSum{4294967295u} * static_cast<CounterSum>(summary.recordsRead);
  for (CounterSum& sum : fuzzCase->figures.sums) sum = TakeNumber(&reading, 16) % (mostSum + 1);
  UtilizationFigures& utilization = fuzzCase->figures.utilization;
  utilization.count = take64();
  utilization.lowest = static_cast<std::int64_t>(take64());
  utilization.highest = static_cast<std::int64_t>(take64());
  utilization.sum = static_cast<SignedSum>(TakeNumber(&reading, 16));
  for (std::int64_t* percentile :
       {&utilization.p50, &utilization.p90, &utilization.p95, &utilization.p99}) {
    *percentile = static_cast<std::int64_t>(take64());
  }
  Check(reading.at == kFigureBytes, "figures block miscounted");
  summary.figures = &fuzzCase->figures;

  bool more = true;
  fuzzCase->version = TakeText(&reading, &more).c_str();  // a C string: up to a NUL
  summary.version = fuzzCase->version.c_str();
  fuzzCase->input = TakeText(&reading, &more);
  summary.input = fuzzCase->input;
  while (more) {
    std::string name = TakeText(&reading, &more);
    if (more) fuzzCase->outputFiles.push_back(std::move(name));
  }
  summary.outputFiles = (fuzzCase->flags & kFlagFileList) != 0 ? &fuzzCase->outputFiles : nullptr;
}

// Checks the document written for the case; aborts on the first fault.
void CheckDocument(const std::string& document, const Case& fuzzCase) {
  const JsonSummary& summary = fuzzCase.summary;
  Check(IsUtf8(document), "the document is not UTF-8");
  Check(document.size() >= 3 && document[0] == '{' &&
            document.compare(document.size() - 2, 2, "}\n") == 0,
        "the document is not {...} and LF");
  Parser parser{document.data(), document.data() + document.size() - 1};
  const JsonValue root = ParseValue(&parser, 0);
  Check(parser.at == parser.end, "bytes after the object");

  CheckNumber(Member(root, "format_version"), "1", "format_version");
  const JsonValue& program = Member(root, "program");
  Check(program.kind == JSON_STRING && program.text == "srvtally", "program");
  const JsonValue& version = Member(root, "version");
  Check(version.kind == JSON_STRING && version.text == RepairUtf8(fuzzCase.version),
        "version differs");
  const JsonValue& input = Member(root, "input");
  Check(input.kind == JSON_STRING && input.text == RepairUtf8(fuzzCase.input), "input differs");
  CheckTime(Member(root, "start"), summary.times.startTime);
  CheckTime(Member(root, "end"), summary.times.endTime);
  CheckNumber(Member(root, "elapsed_s"),
              Decimal(std::int64_t{summary.times.endTime} - summary.times.startTime), "elapsed_s");
  CheckNumber(Member(root, "records_read"), Decimal(summary.recordsRead), "records_read");
  CheckNumber(Member(root, "records_written"), Decimal(summary.recordsWritten), "records_written");
  CheckNumber(Member(root, "partial_record_bytes"), Decimal(summary.partialRecordBytes),
              "partial_record_bytes");
  CheckNumber(Member(root, "median_group"), summary.medianMode ? Decimal(summary.medianGroup) : "",
              "median_group");
  const JsonValue& files = Member(root, "output_files");
  Check(files.kind == JSON_ARRAY, "output_files is not an array");
  const std::size_t fileCount = summary.outputFiles == nullptr ? 0 : summary.outputFiles->size();
  Check(files.elements.size() == fileCount, "output_files miscounted");
  for (std::size_t i = 0; i < fileCount; ++i) {
    Check(files.elements[i].kind == JSON_STRING &&
              files.elements[i].text == RepairUtf8((*summary.outputFiles)[i]),
          "output file name differs");
  }

  static constexpr const char* kCounterNames[kCounterCount] = {
      "min_polling_loops", "max_polling_loops",  "bytes_received", "bytes_transmitted",
      "disk_bytes_read",   "disk_bytes_written", "packets_routed", "stations_in_use"};
  const JsonValue& counters = Member(root, "counters");
  const bool any = summary.recordsRead > 0;
  for (int k = 0; k < kCounterCount; ++k) {
    const JsonValue& counter = Member(counters, kCounterNames[k]);
    CheckNumber(Member(counter, "lower"), any ? Decimal(Counter(summary.lowest, k)) : "",
                "counter lower");
    CheckNumber(Member(counter, "upper"), any ? Decimal(Counter(summary.highest, k)) : "",
                "counter upper");
    CheckNumber(Member(counter, "mean"),
                any ? Mean(static_cast<SignedSum>(fuzzCase.figures.sums[k]),
                           static_cast<CounterSum>(summary.recordsRead))
                    : "",
                "counter mean");
  }

  const UtilizationFigures& utilization = fuzzCase.figures.utilization;
  const JsonValue& figures = Member(root, "utilization");
  const bool counted = utilization.count > 0;
  CheckNumber(Member(figures, "count"), Decimal(utilization.count), "utilization count");
  const std::pair<const char*, std::int64_t> tenths[] = {
      {"lowest", utilization.lowest}, {"highest", utilization.highest}, {"p50", utilization.p50},
      {"p90", utilization.p90},       {"p95", utilization.p95},         {"p99", utilization.p99}};
  for (const auto& [key, value] : tenths) {
    CheckNumber(Member(figures, key), counted ? Tenths(value) : "", key);
  }
  CheckNumber(Member(figures, "mean"),
              counted ? Mean(utilization.sum, CounterSum{utilization.count} * 10) : "",
              "utilization mean");
}

}  // namespace

// Sets TZ to a zone of the program's own form: the same input gives the
// same local texts on every machine, and no zone file is looked up for
// each document. Returns 0.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Check(setenv("TZ", "EST5EDT", 1) == 0, "setenv failed");
  return 0;
}

// Writes the summary of one case and checks the document. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Case fuzzCase;
  ReadCase(data, size, &fuzzCase);
  static const TimeZone zone = GetTimeZone();
  fuzzCase.summary.zone = zone;
  static OutputStream* const stream = new OutputStream;
  if ((fuzzCase.flags & kFlagsFailing) == kFlagsFailing) {
    // No descriptor: the write fails, and so must the writer.
    AttachOutputStream(stream, -1);
    Check(WriteJsonSummary(fuzzCase.summary, stream) == -1, "a failed write is not reported");
    return 0;
  }
  Check(ftruncate(MemoryFile(), 0) == 0 && lseek(MemoryFile(), 0, SEEK_SET) == 0,
        "the memory file cannot be emptied");
  AttachOutputStream(stream, MemoryFile());
  Check(WriteJsonSummary(fuzzCase.summary, stream) == 0, "the document was not written");
  const off_t length = lseek(MemoryFile(), 0, SEEK_CUR);
  Check(length > 0, "nothing written");
  static std::string document;
  document.resize(static_cast<std::size_t>(length));
  Check(pread(MemoryFile(), document.data(), document.size(), 0) == length, "pread failed");
  CheckDocument(document, fuzzCase);
  return 0;
}
