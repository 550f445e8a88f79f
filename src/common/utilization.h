// The utilization figure of a record, the first column of its data line and
// the distribution of the JSON summary: 100 minus the percentage of
// minPollingLoops to maxPollingLoops, and the texts of the column.
#ifndef SRVTALLY_COMMON_UTILIZATION_H_
#define SRVTALLY_COMMON_UTILIZATION_H_

#include <cstddef>
#include <cstdint>

#include "common/records.h"

// The functions defined here are static: every unit compiles its own copy,
// so that the copy of the AVX2 line layouts, compiled for AVX2, never
// stands in for the scalar code's at link time.

// Returns the percentage q of the line, minPollingLoops to maxPollingLoops
// brought to the nearest whole number, halves going up:
// (100 * minPollingLoops + maxPollingLoops / 2) / maxPollingLoops. Above
// 100 when minPollingLoops is above maxPollingLoops; maxPollingLoops must
// not be 0.
static inline std::uint64_t RoundUtilizationPercent(const StatRecord& record) {
  const std::uint32_t divisor = record.maxPollingLoops;
  // The dividend needs up to 39 bits; a 32-bit division is much the cheaper
  // and serves every record whose minimum is below about 42.9e6.
  const std::uint64_t dividend =
      100u * static_cast<std::uint64_t>(record.minPollingLoops) + divisor / 2;
  return dividend <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(dividend) / divisor
                                 : dividend / divisor;
}

// Returns the figure of percent as the column holds it: 100 - percent as a
// single-precision real, which rounds figures below -16777216.
static inline float GetUtilizationFigure(std::uint64_t percent) {
  return static_cast<float>(100 - static_cast<std::int64_t>(percent));
}

// The text of a utilization column, the figure as "%.1f" prints it: it
// ends at byte 16 of block, with spaces before it and after it up to byte
// 32, so that a layout may copy the 16 bytes that end with the text or the
// 16 that begin with it. The Screen column ("%10.1f") is the text with the
// spaces before it, right-aligned in 10 or as long as the text.
struct UtilizationText {
  char block[32];
  std::uint8_t length;  // of the text: 0 (no figure) to 15
};

// The text of every figure from 0.0 to 100.0, whole[figure].
struct UtilizationTexts {
  UtilizationText whole[101];
};

extern const UtilizationTexts kUtilizationTexts;

// Returns the table's text of record's column, or null when the table has
// none: no maxPollingLoops, or a minPollingLoops above it.
static inline const UtilizationText* FindUtilizationText(const StatRecord& record) {
  if (record.maxPollingLoops == 0) return nullptr;
  const std::uint64_t percent = RoundUtilizationPercent(record);
  return percent <= 100 ? &kUtilizationTexts.whole[100 - percent] : nullptr;
}

// Returns the length of the Screen column of text: 10, or the text's
// length when that is longer.
static inline std::size_t GetScreenColumnLength(const UtilizationText& text) {
  return text.length < 10 ? 10 : text.length;
}

// Sets text to record's column by printf: empty without a maxPollingLoops,
// as there is no percentage to form; else the figure, negative when
// minPollingLoops is above maxPollingLoops. The same text as the table's
// for the figures it holds. No result.
void FormatUtilizationText(const StatRecord& record, UtilizationText* text);

#endif  // SRVTALLY_COMMON_UTILIZATION_H_
