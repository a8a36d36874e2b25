// Values the engine derives from parameters and the sample rate, and the
// keys that say when one can be used again. Each value is a pure function of
// its keys, so reusing it while their bits stay the same gives every output
// sample the evaluation itself would give; the math library is called again
// only when a parameter or the rate moves.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/tables.h"

namespace echo {

// A value a cache was computed from. The cached results are pure functions
// of it, so reusing them while its bits stay the same leaves every output
// sample as it would be with the evaluation repeated.
class CacheKey {
 public:
  bool matches(float value) const {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return valid_ && bits == bits_;
  }
  void set(float value) {
    std::memcpy(&bits_, &value, sizeof bits_);
    valid_ = true;
  }

 private:
  uint32_t bits_ = 0;
  bool valid_ = false;
};

// What a model derives from tweak k, tweez z (0..1) and the rate; the same
// for both channels. derive<Model> fills the fields its model uses and leaves
// the others at 0. The control pass evaluates it again only when tweak or
// tweez has moved.
struct ModelShape {
  // Turns per sample of the voice's own oscillator: the modulation of
  // "Sweep Echo", "Analog Mod" and "Digital Mod"; the window of "Pitch Echo",
  // (1 - rho) / W.
  float phaseStep;
  float modDepth;     // samples of read-position swing
  float drive;        // "Tube Echo" U, "Tape Echo" pre-gain
  float bias;         // "Tube Echo" b
  float biasTanh;     // tanhApprox(b), keeps tube(0) = 0
  float tubeNorm;     // 0.7 + 0.3 U
  int32_t headCount;  // "Multi-Head": active heads, 1 .. 3
  float heads[3];     // their numbers j (1 .. 4), ascending
  float headNorm;     // sqrt(active heads)
  float quantSteps;   // "Lo-Res" P, steps per unit
  float holdLength;   // "Lo-Res" N, samples per hold
  int32_t semitones;  // "Pitch Echo" n, per repeat
  float pitchWindow;  // W, samples
  int32_t fadeTime;   // "Reverse": 12 ms in samples, the longest fade
};
// 64 bytes: on 32-bit Arm a copy stays a few register moves.
static_assert(sizeof(ModelShape) <= 64, "a copy of ModelShape would become a call");

// The caches a block's passes fill as tweak, tweez and mix move; the block
// starts from the last block's (Derived below) where they were made at the
// same rate (and for the same model).
struct BlockCaches {
  // The model shape at `tweak` and `tweez`.
  CacheKey tweak, tweez;
  ModelShape shape;
  // "Reverse": the equal-power crossfade at the mix.
  CacheKey crossfadeMix;
  float crossfadeDry, crossfadeWet;
  // "Auto-Vol": the rise per sample at the tweak.
  CacheKey swellTweak;
  float swellRise;
};

// What process keeps from block to block. A value is used only while its
// keys match; an invalid key matches nothing.
struct Derived {
  // Each parameter's plain value at the normalized value `normalized`.
  struct Plain {
    CacheKey normalized;
    float plain;
  };
  Plain plain[kParamCount];

  // The output level 10^(dB / 20) at the output parameter `output`.
  CacheKey output;
  float levelGain;

  // The filter coefficients of `cornerModel` at the targets and the rate.
  int32_t cornerModel;
  CacheKey cornerTweak, cornerTweez, cornerRate;
  float toneCoef, lowCutCoef;

  // The last block's caches, made for `blockModel` at `blockRate`.
  int32_t blockModel;
  CacheKey blockRate;
  BlockCaches block;
};

}  // namespace echo
