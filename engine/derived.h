// Values the engine derives from parameters and the sample rate, and the
// keys that say when one can be used again. Each value is a pure function of
// its keys, so reusing it while their bits stay the same gives every output
// sample the evaluation itself would give; the math library is called again
// only when a parameter or the rate moves.
// [audio thread]
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/dsp.h"
#include "engine/model.h"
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

// The caches a block's passes fill as tweak, tweez and mix move, kept in
// Derived below and worked on there in place; a block starts afresh where
// they were made at another rate or for another model.
struct BlockCaches {
  // The keys of the model's shape (kept beside, Derived::blockShape).
  CacheKey tweak, tweez;
  // MixLaw::kEqualPower: the crossfade at the mix.
  CacheKey crossfadeMix;
  float crossfadeDry, crossfadeWet;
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
  // The model's shape at block.tweak and block.tweez, as its bytes (in a
  // block's locals, BlockState, the model's own type).
  alignas(8) unsigned char blockShape[kShapeStoreBytes];
  // The shared oscillators' steps at the effect's block rate (lanes 0 to 2,
  // lane 3 0; set with the rate, setSharedSteps), and whether every one is
  // below a turn (then they move on in lanes where their phases are within
  // a turn).
  float sharedSteps[4] = {};
  bool sharedStepsInTurn = false;
  // Set by the first short block that finds its controls settled, its
  // caches made and its lines in step (shortBlockFits), so the next ones
  // need not look again: nothing a block renders moves any of that while
  // the targets stand, and every change of a target, the model, the rate or
  // the memory, and every reset, goes through updateTargets, which clears
  // it.
  bool shortBlockReady = false;
  // What the short blocks read ready while shortBlockReady stands, made by
  // the block that sets it (keepForShortBlocks) from the delay and memory,
  // the shape, the targets and the rate, which stand with the flag: a
  // delay-line voice's read positions split (at the delay, or at the
  // heads) and their count, and the post stage's controls as their bytes.
  SplitPosition shortSplits[3] = {};
  int32_t shortSplitCount = 0;
  alignas(8) unsigned char shortPostControls[8] = {};
};

}  // namespace echo
