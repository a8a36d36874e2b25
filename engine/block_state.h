// The engine-wide running state of one block in locals (BlockState), what
// the control and mix passes move on; marshal.h fills it from the effect and
// stores it back.
// [audio thread]
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/block.h"
#include "engine/derived.h"
#include "engine/dsp.h"

namespace echo {

// A model's post stage's running values (M::Post), or nothing.
struct NoPost {};
template <class M>
using PostTypeOf = MemberOr<declared::Post, M, NoPost>;

// The engine-wide running state of one block of model M, in locals: the
// smoothed controls, the shared oscillators, the followers, the model's post
// stage, and the caches of what depends on settled controls alone, the
// model's shape (M::Shape) among them.
template <class M>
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
  PostTypeOf<M> post;

  // Worked on in place, where the blocks keep them (Derived::block and
  // Derived::blockShape): a block neither copies them in nor back.
  BlockCaches* caches;
  typename M::Shape* shape;  // at caches->tweak and caches->tweez, where they are valid
};

// The block state of model M.
template <class M>
using BlockStateOf = BlockState<M>;

}  // namespace echo
