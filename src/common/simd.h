// Whether the vector paths of the program may run: the processor has AVX2
// and SRVTALLY_SIMD=scalar is not in the environment. The report and the
// aggregation each take their own path by it, once.
#ifndef SRVTALLY_COMMON_SIMD_H_
#define SRVTALLY_COMMON_SIMD_H_

// Returns true when the processor can run AVX2 code.
bool ProcessorHasAvx2();

// Returns true when the processor has AVX2 and the environment does not
// hold SRVTALLY_SIMD=scalar (any other value, or none, allows it).
bool IsAvx2Wanted();

#endif  // SRVTALLY_COMMON_SIMD_H_
