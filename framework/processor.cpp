#include "framework/processor.h"

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__arm__)
#include <sys/auxv.h>
#endif

namespace kiv {

#if defined(__x86_64__)

const char* missingProcessorFeatures(const char** build) {
  *build = "x86-64";
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return "AVX and FMA3";
  const bool fma = (ecx & bit_FMA) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  // AVX instructions also need the operating system to save the wider
  // registers: OSXSAVE set and XCR0 enabling the SSE and AVX state.
  bool osSaves = false;
  if ((ecx & bit_OSXSAVE) != 0) {
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    osSaves = (lo & 0x6) == 0x6;
  }
  if (!avx || !osSaves) return fma ? "AVX" : "AVX and FMA3";
  return fma ? nullptr : "FMA3";
}

#elif defined(__arm__)

const char* missingProcessorFeatures(const char** build) {
  *build = "32-bit Arm";
  constexpr unsigned long kNeon = 1ul << 12;   // HWCAP_NEON
  constexpr unsigned long kVfpv4 = 1ul << 16;  // HWCAP_VFPv4
  const unsigned long caps = getauxval(AT_HWCAP);
  const bool neon = (caps & kNeon) != 0;
  const bool vfpv4 = (caps & kVfpv4) != 0;
  if (neon && vfpv4) return nullptr;
  return !neon && !vfpv4 ? "NEON and VFPv4" : (!neon ? "NEON" : "VFPv4");
}

#else

// 64-bit Arm: fused multiply-add and NEON are part of every ARMv8-A.
const char* missingProcessorFeatures(const char** build) {
  *build = "64-bit Arm";
  return nullptr;
}

#endif

}  // namespace kiv
