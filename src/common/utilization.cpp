// The texts of the utilization column: a table of the 101 whole figures
// made at compile time, and printf for the figures outside it.
#include "common/utilization.h"

#include <cstdio>
#include <cstring>

// Returns the table of the texts "0.0" to "100.0".
static constexpr UtilizationTexts MakeUtilizationTexts() {
  UtilizationTexts texts{};
  for (int figure = 0; figure <= 100; ++figure) {
    char digits[8] = {};
    int length = 0;
    if (figure >= 100) digits[length++] = static_cast<char>('0' + figure / 100);
    if (figure >= 10) digits[length++] = static_cast<char>('0' + figure / 10 % 10);
    digits[length++] = static_cast<char>('0' + figure % 10);
    digits[length++] = '.';
    digits[length++] = '0';
    UtilizationText& text = texts.whole[figure];
    for (char& c : text.block) c = ' ';
    for (int i = 0; i < length; ++i) text.block[16 - length + i] = digits[i];
    text.length = static_cast<std::uint8_t>(length);
  }
  return texts;
}

constexpr UtilizationTexts kUtilizationTexts = MakeUtilizationTexts();

void FormatUtilizationText(const StatRecord& record, UtilizationText* text) {
  std::memset(text->block, ' ', sizeof text->block);
  text->length = 0;
  if (record.maxPollingLoops == 0) return;
  char printed[32];
  const int length =
      std::snprintf(printed, sizeof printed, "%.1f",
                    static_cast<double>(GetUtilizationFigure(RoundUtilizationPercent(record))));
  // A 32-bit counter gives at most "-429496729600.0", 15 characters.
  const auto size = static_cast<std::size_t>(length);
  std::memcpy(text->block + 16 - size, printed, size);
  text->length = static_cast<std::uint8_t>(size);
}
