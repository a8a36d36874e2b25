// The voice pass of the coupled models (VoiceKind::kCoupled): both channels
// in one loop, the model's stereoRuns over a constant chunk, its stereoFrame
// for the frames they leave.
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"

namespace echo {
namespace {

// The coupled voices: both channels meet in every sample, so both run in
// one loop. A constant chunk goes through the model's runs (stereoRuns),
// which regroup the frames' independent work; the frames they leave, if
// any, follow one by one.
template <class M, bool Constant>
void stereoPass(VoiceLocal (&voice)[2], const ChunkOf<M>& cc, float (&wet)[2][kChunkFrames]) {
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  int32_t first = 0;
  if constexpr (Constant) first = M::stereoRuns(left, right, cc, wet);
  for (int32_t i = first; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    M::stereoFrame(left, right, cc.input[0][i], cc.input[1][i], cc.delaySamples[k], cc.feedback[k],
                   cc.tweak[k], cc.tweez[k], wet[0][i], wet[1][i]);
  }
  voice[0] = left;
  voice[1] = right;
}

}  // namespace
}  // namespace echo
