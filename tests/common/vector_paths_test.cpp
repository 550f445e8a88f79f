// The choice of the vector paths from the processor and SRVTALLY_SIMD.
#include "common/vector_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseVectorPaths, TakesAvx2WhereTheProcessorHasItUnlessTheSettingIsScalar) {
  const struct {
    bool processorHasAvx2;
    const char* setting;
    bool avx2;
  } kCases[] = {
      {true, nullptr, true},   {true, "", true},        {true, "avx2", true},
      {true, "SCALAR", true},  {true, "scalar ", true}, {true, "scalar", false},
      {false, nullptr, false}, {false, "avx2", false},  {false, "scalar", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.processorHasAvx2 << " "
                                    << (c.setting ? c.setting : "(unset)"));
    // A build without AVX2 code never takes it.
    EXPECT_EQ(ChooseVectorPaths(c.processorHasAvx2, c.setting).avx2,
              c.avx2 && SRVTALLY_AVX2_BUILT);
  }
}

}  // namespace
