// The voice pass of the segment models (VoiceKind::kSegments): the model's
// segmentRuns over a constant chunk, its segmentSample per frame and channel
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

// The segment voice of one channel for one chunk, from frame `first` on.
// (Out of line, as one function per channel and chunk.)
template <class M, bool Constant>
[[gnu::noinline]] void segmentChannel(VoiceLocal& voice, LocalOf<M>& own, int32_t channel,
                                      const ChunkOf<M>& cc, int32_t first, float* wet) {
  VoiceLocal v = voice;
  LocalOf<M> r = own;
  // (A frame's shape depends on its tweez at most, so a run of frames can
  // take their shapes from entry 0 when that is all the model reads.)
  const typename M::Shape shape = cc.shapes[0];
  for (int32_t i = first; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    wet[i] = M::segmentSample(v, r, cc.input[channel][i], cc.delaySamples[k], cc.feedback[k],
                              cc.tweez[k], shape);
  }
  voice = v;
  own = r;
}

// The segment voices of one chunk, with the model's own state of each
// voice (its segments, M::Local). A constant chunk goes through the model's
// runs of both channels (segmentRuns); the frames they leave, if any,
// follow one channel after the other.
template <class M, bool Constant>
void segmentPass(VoiceLocal (&voice)[2], LocalOf<M> (&own)[2], const ChunkOf<M>& cc,
                 float (&wet)[2][kChunkFrames]) {
  int32_t first = 0;
  if constexpr (Constant) first = M::segmentRuns(voice, own, cc, wet);
  if (first < cc.frames) {
    segmentChannel<M, Constant>(voice[0], own[0], 0, cc, first, wet[0]);
    segmentChannel<M, Constant>(voice[1], own[1], 1, cc, first, wet[1]);
  }
}

}  // namespace
}  // namespace echo
