// One block of one model: the effect's state localized (marshal.h), then
// chunk by chunk the control, modulation, voice and mix passes the model's
// traits choose, then the state copied back.
// Included by dispatch.cpp alone, in an unnamed namespace: each pass is
// specialised for its one caller there, as one translation unit's own
// functions.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/block_state.h"
#include "engine/control_pass.h"
#include "engine/coupled_pass.h"
#include "engine/marshal.h"
#include "engine/mix_pass.h"
#include "engine/models.h"
#include "engine/modulation_pass.h"
#include "engine/orvel9.h"
#include "engine/render.h"
#include "engine/segment_pass.h"
#include "engine/short_block.h"
#include "engine/voice_pass.h"

namespace echo {
namespace {

// The passes after the control pass, with the controls of a constant chunk
// as loop invariants or not.
template <class M, bool Constant>
void renderChunk(BlockStateOf<M>& s, VoiceLocal (&voice)[2], VoiceMotion (&motion)[2],
                 LocalOf<M> (&own)[2],
                 const BlockIo& io, int32_t first, ChunkOf<M>& cc, float (&wet)[2][kChunkFrames],
                 float (&wetPairs)[kChunkFrames][2]) {
  modulationPass<M, Constant>(motion, own, cc);
  if constexpr (M::kTraits.voice == VoiceKind::kCoupled) {
    stereoPass<M, Constant>(voice, cc, wet);
  } else if constexpr (M::kTraits.voice == VoiceKind::kSegments) {
    segmentPass<M, Constant>(voice, own, cc, wet);
  } else {
    static_assert(M::kTraits.voice == VoiceKind::kDelayLine, "every voice kind has its pass");
    voicePass<M, Constant>(voice, own, cc, wetPairs, s.envelope, cc.envelope);
  }
  constexpr bool paired = M::kTraits.voice == VoiceKind::kDelayLine;
  mixPass<M, Constant, paired>(s, io, first, cc, wet, wetPairs);
}

// One block of one model. Localize, loop, copy back: the engine's and the
// voices' hot state (the shared VoiceLocal and the model's own M::Local)
// live in locals for the block; each chunk runs the
// control (with the input), modulation, voice and mix passes in turn.
// (Out of line: the short blocks' entry below calls it, and pays nothing of
// its set-up.)
template <class M>
[[gnu::noinline]] void renderModel(Orvel9& e, const BlockIo& io) {
  static_assert(kTraitsServed<M>, "the passes serve the model's traits");
  constexpr int32_t model = kModelNumber<M>;
  BlockStateOf<M> s = localizeEngine<M>(e, io.levelGain, model);
  VoiceLocal voice[2] = {localize<M>(e.voices[0]), localize<M>(e.voices[1])};
  VoiceMotion motion[2] = {localizeMotion<M>(e.voices[0]), localizeMotion<M>(e.voices[1])};
  LocalOf<M> own[2] = {localizeOwn<M>(e.voices[0]), localizeOwn<M>(e.voices[1])};
  ChunkOf<M> cc;
  // The wet samples of a chunk: per channel, or both channels side by side
  // (from the delay-line voices, whose write stage makes a frame's pair).
  float wet[2][kChunkFrames];
  float wetPairs[kChunkFrames][2];

  for (int32_t first = 0; first < io.numFrames; first += kChunkFrames) {
    const int32_t left = io.numFrames - first;
    cc.frames = left < kChunkFrames ? left : kChunkFrames;
    controlPass<M>(s, io, first, own, cc);
    if (cc.constant) {
      renderChunk<M, true>(s, voice, motion, own, io, first, cc, wet, wetPairs);
    } else {
      renderChunk<M, false>(s, voice, motion, own, io, first, cc, wet, wetPairs);
    }
  }

  copyBack(s, model, e);
  copyBack<M>(voice[0], motion[0], own[0], e.voices[0]);
  copyBack<M>(voice[1], motion[1], own[1], e.voices[1]);
}

// A block of at most kShortBlockFramesOf<M> frames: frame by frame where its
// controls are settled (short_block.h), else through the chunks.
template <class M>
[[gnu::noinline]] void renderShortOrChunked(Orvel9& e, const BlockIo& io) {
  if (!e.derived.shortBlockReady) {
    if (!shortBlockFits<M>(e, io.numFrames)) {
      renderModel<M>(e, io);
      return;
    }
    e.derived.shortBlockReady = true;
    keepForShortBlocks<M>(e);
  }
  renderShortBlock<M>(e, io);
}

// One block of one model, the renderer the dispatch calls. (Each way out of
// line, so a long block pays only the comparison of its length here, and
// no register is saved for either path.)
template <class M>
void renderBlockOf(Orvel9& e, const BlockIo& io) {
  if (io.numFrames <= kShortBlockFramesOf<M>) {
    renderShortOrChunked<M>(e, io);
    return;
  }
  renderModel<M>(e, io);
}

}  // namespace
}  // namespace echo
