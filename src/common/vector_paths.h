// The one choice between the AVX2 code and the scalar code of a run, made
// once in main from the processor and SRVTALLY_SIMD and handed to every
// unit that has both: the range tracking, the medians and the data lines.
#ifndef SRVTALLY_COMMON_VECTOR_PATHS_H_
#define SRVTALLY_COMMON_VECTOR_PATHS_H_

// 1 where the build holds AVX2 code (x86), else 0; the one test of the
// processor family, which the AVX2 code of every unit stands under.
#if defined(__x86_64__) || defined(__i386__)
#define SRVTALLY_AVX2_BUILT 1
#else
#define SRVTALLY_AVX2_BUILT 0
#endif

struct VectorPaths {
  bool avx2 = false;  // run the AVX2 code; true only where the processor has it
};

// Returns true when the processor, and its system, can run AVX2 code.
bool ProcessorHasAvx2();

// Returns the paths for a processor with or without AVX2 and simdSetting,
// the value of SRVTALLY_SIMD (null when unset): AVX2 where the processor
// has it, unless simdSetting is "scalar" (any other value is ignored).
VectorPaths ChooseVectorPaths(bool processorHasAvx2, const char* simdSetting);

// Returns the paths of this processor and environment, by
// ChooseVectorPaths.
VectorPaths DecideVectorPaths();

// Returns "avx2" or "scalar", the name of the paths.
const char* NameVectorPaths(VectorPaths paths);

#endif  // SRVTALLY_COMMON_VECTOR_PATHS_H_
