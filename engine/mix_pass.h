// The mix pass of a chunk: the model's post stage, then dry and wet at the
// output level into the host's outputs.
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"
#include "engine/block_state.h"
#include "engine/dsp.h"
#include "engine/render.h"

namespace echo {
namespace {

// The mix pass of one chunk: the post stage, then dry plus wet at the output
// level. The post stage's gains come first, frame by frame (each depends on
// the one before); then the mix four frames at a time, each lane doing the
// frame's operations of the scalar loop after it. A group's inputs are all
// read before its outputs are written, and frame i's output is written only
// after frame i's input was read, as frame by frame.
// The wet samples are in `wet`, or with Paired in `pairs`, both channels
// side by side.
// (Out of line: see controlPass.)
template <class M, bool Constant, bool Paired>
[[gnu::noinline]] void mixPass(BlockStateOf<M>& s, const BlockIo& io, int32_t first,
                               const ChunkOf<M>& cc, const float (&wet)[2][kChunkFrames],
                               const float (&pairs)[kChunkFrames][2]) {
  constexpr bool post = followsInput(M::kTraits);
  constexpr bool equalPower = M::kTraits.mix == MixLaw::kEqualPower;
  const float levelGain = s.levelGain;
  float* const out0 = io.out0 ? io.out0 + first : nullptr;
  float* const out1 = io.out1 ? io.out1 + first : nullptr;
  float gain[kChunkFrames];
  if constexpr (post) {
    auto postState = s.post;
    if constexpr (Constant) {
      const auto controls = M::postControls(cc.tweak[0], cc.tweez[0], s.sampleRate);
      for (int32_t i = 0; i < cc.frames; ++i) {
        gain[i] = M::postGain(postState, controls, cc.envelope[i]);
      }
    } else {
      for (int32_t i = 0; i < cc.frames; ++i) {
        const auto controls = M::postControls(cc.tweak[i], cc.tweez[i], s.sampleRate);
        gain[i] = M::postGain(postState, controls, cc.envelope[i]);
      }
    }
    s.post = postState;
  }
  // The chunk's controls in locals: the stores into the outputs could
  // otherwise alias them.
  const int32_t frames = cc.frames;
  const float* const dry0 = cc.dry[0];
  const float* const dry1 = cc.dry[1];
  const Quad level = quadOf(levelGain);
  const Quad wetScale0 = quadOf(cc.wetScale[0]);
  const Quad dryGain0 = quadOf(cc.dryGain[0]);
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const Quad wetScale = Constant ? wetScale0 : loadQuad(cc.wetScale + i);
    Quad wetL, wetR;
    if constexpr (Paired) {
      loadDeinterleaved(pairs + i, wetL, wetR);
    } else {
      wetL = loadQuad(wet[0] + i);
      wetR = loadQuad(wet[1] + i);
    }
    if constexpr (post) {
      const Quad g = loadQuad(gain + i);
      wetL = wetL * g;
      wetR = wetR * g;
    }
    Quad dryL = loadQuad(dry0 + i);
    Quad dryR = loadQuad(dry1 + i);
    if constexpr (equalPower) {
      const Quad dryGain = Constant ? dryGain0 : loadQuad(cc.dryGain + i);
      dryL = dryL * dryGain;
      dryR = dryR * dryGain;
    }
    const Quad outL = finiteOrZero(level * fmaOf(wetL, wetScale, dryL));
    const Quad outR = finiteOrZero(level * fmaOf(wetR, wetScale, dryR));
    if (out0) storeQuad(out0 + i, outL);
    if (out1) storeQuad(out1 + i, outR);
  }
  for (; i < frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    float wetL = Paired ? pairs[i][0] : wet[0][i];
    float wetR = Paired ? pairs[i][1] : wet[1][i];
    if constexpr (post) {
      wetL *= gain[i];
      wetR *= gain[i];
    }
    const float wetScale = cc.wetScale[k];
    // (Only the equal-power law has a dry gain other than 1.)
    const float dryGain = equalPower ? cc.dryGain[k] : 1.0f;
    float outL = levelGain * std::fma(wetL, wetScale, dry0[i] * dryGain);
    float outR = levelGain * std::fma(wetR, wetScale, dry1[i] * dryGain);
    if (!std::isfinite(outL)) outL = 0.0f;
    if (!std::isfinite(outR)) outR = 0.0f;
    // With one output channel both results go to it, the right one last.
    if (out0) out0[i] = outL;
    if (out1) out1[i] = outR;
  }
}

}  // namespace
}  // namespace echo
