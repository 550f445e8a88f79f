// The processor's vector features and the environment's say over them.
#include "common/simd.h"

#include <cstdlib>
#include <cstring>

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // Checks the operating system's support for the registers too.
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool IsAvx2Wanted() {
  const char* forced = std::getenv("SRVTALLY_SIMD");
  if (forced != nullptr && std::strcmp(forced, "scalar") == 0) return false;
  return ProcessorHasAvx2();
}
