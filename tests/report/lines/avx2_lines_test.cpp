// The AVX2 line layouts as built: their unit, the one compiled for AVX2,
// defines no code that the linker may keep for the scalar path's callers.
// Both paths give the same bytes (data_line_test), so only the object
// tells: a weak definition there (an inline function or template the
// unit did not inline) would stand in for every unit's copy, AVX2 code
// that a processor without AVX2 cannot run.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

TEST(Avx2LinesUnit, DefinesNoCodeTheScalarPathMightRun) {
  ScratchDir scratch;
  const CommandResult symbols = RunCommand(
      {ReadCacheEntry("CMAKE_NM", "nm"), "-A", "--defined-only", SRVTALLY_LIBRARY}, "", {},
      scratch);
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  std::istringstream lines(symbols.out);
  std::string line;
  int defined = 0;
  std::string shared;
  while (std::getline(lines, line)) {
    // "library:avx2_lines.cpp.o:address type name"
    if (line.find(":avx2_lines.cpp.o:") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.rfind(".o:") + 3));
    std::string address;
    std::string type;
    std::string name;
    fields >> address >> type >> name;
    if (type == "T") ++defined;
    // Weak and unique definitions are the ones a link may merge.
    if (type == "W" || type == "V" || type == "u" || type == "i") shared += line + "\n";
  }
  EXPECT_GE(defined, 3) << "the AVX2 layouts are not in the library:\n" << symbols.out;
  EXPECT_EQ(shared, "") << "the AVX2 unit defines code or data other units share";
}

}  // namespace
