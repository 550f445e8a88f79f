// Tests of the out-of-memory way: the built program under an address-space
// limit of every size around the least it needs, page by page, never dies
// of a signal and says "Out of memory" whenever it cannot finish.
#include "common/allocation.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

constexpr long kKiB = 1024;
constexpr char kOutOfMemory[] = "Out of memory\r\n";

// A run of args in scratch with an RLIMIT_AS of limit bytes.
ProgramResult RunWithin(const ScratchDir& scratch, const std::vector<std::string>& args,
                        long limit) {
  ProgramRun run;
  run.args = args;
  run.dir = scratch.path;
  run.maxAddressSpace = limit;
  return RunSrvtally(run);
}

// Returns true when the run ended as the program ends a run: done, said
// out of memory, or never started because the loader could not map it.
::testing::AssertionResult EndedByItself(const ProgramResult& result, long limit) {
  const bool outOfMemory = result.status == 1 && result.out.size() >= sizeof kOutOfMemory - 1 &&
                           result.out.compare(result.out.size() - (sizeof kOutOfMemory - 1),
                                              std::string::npos, kOutOfMemory) == 0;
  if (result.status == 0 || result.status == 127 || outOfMemory) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "limit " << limit / kKiB << " KiB: status " << result.status << "\nstderr: "
         << result.err << "\nstdout ends: "
         << result.out.substr(result.out.size() < 80 ? 0 : result.out.size() - 80);
}

// The median buffers (small and large, through the nothrow new) and the
// strings and lists of a series with a JSON summary (through the throwing
// new) each fail somewhere in the sweep. Below the least that the loader
// needs, exec itself fails and the kernel kills the process: the sweep
// begins where the loader first speaks.
TEST(OperatorNew, TakesTheOutOfMemoryWayUnderEveryAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
#endif
  ScratchDir scratch;
  WriteFileBytes(scratch.Path("in.dat"), NumberedData(100));
  const std::vector<std::string> kArgSets[] = {
      {"-q", "-M", "in.dat"},
      {"-q", "-M30000", "in.dat"},
      {"-q", "--force", "in.dat", "out", "--summary-json=run.json"},
  };
  for (const auto& args : kArgSets) {
    SCOPED_TRACE(args[1] + " " + args.back());
    long start = 0;
    for (long limit = 64 * kKiB; start == 0 && limit < 256 * 1024 * kKiB; limit += 64 * kKiB) {
      if (RunWithin(scratch, args, limit).status == 127) start = limit;
    }
    ASSERT_NE(0, start) << "the loader never ran";
    bool saidOutOfMemory = false;
    long finished = 0;
    for (long limit = start; finished == 0 || limit < finished + 64 * kKiB;
         limit += 4 * kKiB) {
      const ProgramResult result = RunWithin(scratch, args, limit);
      ASSERT_TRUE(EndedByItself(result, limit));
      if (result.status == 1) saidOutOfMemory = true;
      if (result.status == 0 && finished == 0) finished = limit;
      ASSERT_LT(limit, start + 64 * 1024 * kKiB) << "never finished";
    }
    EXPECT_TRUE(saidOutOfMemory) << "no limit between failing to load and finishing";
  }
}

}  // namespace
