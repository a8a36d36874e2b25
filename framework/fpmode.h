// Flush-to-zero for the length of one audio block.
//
// Decaying echoes end in denormal numbers, which some processors handle
// hundreds of times slower than normal ones; with flush-to-zero on, such a
// result becomes 0 instead. The guard saves the floating-point control
// register, sets the flush bits and puts the saved value back when it goes
// out of scope, however the block ends (return or exception), so the host's
// own mode is never changed behind its back.
//
//   64-bit Arm: FPCR.FZ (bit 24).
//   32-bit Arm: FPSCR.FZ (bit 24); NEON arithmetic flushes regardless.
//   x86-64:     MXCSR.FTZ (bit 15) and MXCSR.DAZ (bit 6), so denormal inputs
//               are read as 0 too, as the Arm FZ bit does.
//
// The block driver (framework/driver.h) sets it around every block of
// every binding.
//
// [audio thread] Costs two register reads and two writes per block.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kiv {

class ScopedFlushToZero {
 public:
  ScopedFlushToZero() : saved_(readMode()) { writeMode(saved_ | kFlushBits); }
  ~ScopedFlushToZero() { writeMode(saved_); }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

  // The flush bits of this processor's control register.
#if defined(__aarch64__) || defined(__arm__)
  static constexpr uint64_t kFlushBits = uint64_t{1} << 24;
#elif defined(__x86_64__) || defined(__i386__)
  static constexpr uint64_t kFlushBits = (uint64_t{1} << 15) | (uint64_t{1} << 6);
#else
  static constexpr uint64_t kFlushBits = 0;  // no known register: the mode is left alone
#endif

  // The current value of the control register (0 where there is none).
  static uint64_t readMode() {
#if defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#elif defined(__arm__)
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    return fpscr;
#elif defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    return 0;
#endif
  }

 private:
  static void writeMode(uint64_t mode) {
#if defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(mode) : "memory");
#elif defined(__arm__)
    asm volatile("vmsr fpscr, %0" : : "r"(static_cast<uint32_t>(mode)) : "memory");
#elif defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(static_cast<unsigned int>(mode));
#else
    (void)mode;
#endif
  }

  uint64_t saved_;
};

}  // namespace kiv
