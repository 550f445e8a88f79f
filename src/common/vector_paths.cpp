// The processor's AVX2 and the environment's say over it.
#include "common/vector_paths.h"

#include <cstdlib>
#include <cstring>

bool ProcessorHasAvx2() {
#if SRVTALLY_AVX2_BUILT
  // Checks the operating system's support for the registers too.
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

VectorPaths ChooseVectorPaths(bool processorHasAvx2, const char* simdSetting) {
  const bool scalar = simdSetting != nullptr && std::strcmp(simdSetting, "scalar") == 0;
  return VectorPaths{SRVTALLY_AVX2_BUILT && processorHasAvx2 && !scalar};
}

VectorPaths DecideVectorPaths() {
  return ChooseVectorPaths(ProcessorHasAvx2(), std::getenv("SRVTALLY_SIMD"));
}

const char* NameVectorPaths(VectorPaths paths) { return paths.avx2 ? "avx2" : "scalar"; }
