// What the build's instructions need of the processor, checked before any of
// them runs. The x86-64 build is compiled with -mfma (std::fma as one
// instruction), which also lets the compiler use AVX encodings anywhere; the
// 32-bit Arm build with NEON and VFPv4 (vfma). A processor without them stops
// the host with an illegal instruction, so the entry point asks first.
//
// This file and processor.cpp, like the entry point, are compiled for the
// architecture's baseline (no -mfma, no VFPv4): they must run on the
// processors they turn away.
#pragma once

namespace kiv {

// Null when this processor runs the build; otherwise the features it lacks,
// e.g. "FMA3", and in `build` the build's name ("x86-64"). [host's loading
// thread]
const char* missingProcessorFeatures(const char** build);

}  // namespace kiv
