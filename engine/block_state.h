// The engine-wide running state of one block in locals (BlockState), what
// the control and mix passes move on; marshal.h fills it from the effect and
// stores it back.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/derived.h"
#include "engine/dsp.h"

namespace echo {

// The engine-wide running state of one block, in locals: the smoothed
// controls, the shared oscillators, the followers, and the caches of what
// depends on settled controls alone, the model's shape (Shape, M::Shape)
// among them.
template <class Shape>
struct BlockState {
  float sampleRate;
  float incA, incB, incC;   // oscillator steps, turns per sample
  float delayLimitSamples;  // voices[0].maxDelay - 64, the delay's upper limit
  float levelGain;

  Smoother delay;  // samples
  Smoother feedback;
  Smoother mix;
  Smoother tweak;
  Smoother tweez;
  float lfoA, lfoB, lfoC;
  float envelope;
  PostState post;

  BlockCaches caches;
  Shape shape;  // at caches.tweak and caches.tweez, where they are valid
};

// The block state of model M.
template <class M>
using BlockStateOf = BlockState<typename M::Shape>;

}  // namespace echo
