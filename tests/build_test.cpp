// The configure step on a machine without GoogleTest: the program still
// builds and one line says how to get the tests, unless the tests were
// asked for, which is then an error.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

// Configures the source folder into scratch/build as if GoogleTest were not
// installed, with the build's generator and compiler and the extra option.
CommandResult ConfigureWithoutGTest(const std::string& option, const ScratchDir& scratch) {
  return RunCommand({ReadCacheEntry("CMAKE_COMMAND", "cmake"), "-S", SRVTALLY_SOURCE_DIR, "-B",
                     scratch.Path("build"), "-G", ReadCacheEntry("CMAKE_GENERATOR", "Ninja"),
                     "-DCMAKE_CXX_COMPILER=" + ReadCacheEntry("CMAKE_CXX_COMPILER", "g++"),
                     "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", option},
                    "", {}, scratch);
}

// Returns how often needle occurs in text.
std::size_t CountOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ConfigureWithoutGoogleTest, BuildsTheProgramAndSaysOnceHowToGetTheTests) {
  ScratchDir scratch;
  CommandResult configure = ConfigureWithoutGTest("-DSRVTALLY_TESTS=AUTO", scratch);
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  EXPECT_EQ(CountOf(configure.out + configure.err, "apt-get install libgtest-dev"), 1u)
      << configure.out << configure.err;
  EXPECT_NE(configure.out.find("Tests off"), std::string::npos) << configure.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("build/tests")));

  CommandResult build = RunCommand({ReadCacheEntry("CMAKE_COMMAND", "cmake"), "--build",
                                    scratch.Path("build"), "--target", "srvtally"},
                                   "", {}, scratch);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_TRUE(FileExists(scratch.Path("build/srvtally")));
}

TEST(ConfigureWithoutGoogleTest, FailsWhenTheTestsAreAskedFor) {
  ScratchDir scratch;
  CommandResult configure = ConfigureWithoutGTest("-DSRVTALLY_TESTS=ON", scratch);
  EXPECT_NE(configure.status, 0) << configure.out;
  EXPECT_NE(configure.err.find("apt-get install libgtest-dev"), std::string::npos)
      << configure.err;
}

}  // namespace
