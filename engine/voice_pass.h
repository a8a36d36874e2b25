// The voice pass of the delay-line models: the wet samples of both channels
// for one chunk, and the writes of the channels' delay lines.
//
// The kernel of one sample comes in two stages. The read stage reads the
// line where the model's traits say (at the delay, at the position the
// modulation pass computed, at heads, or at the delay and at the shifter's
// input), one channel at a time; a shifter in the feedback path then runs
// (the model's shiftStage), also one channel at a time. The write stage asks
// the model for its feedback signal u from what was read (its `feedback`),
// and each channel's line gets x + 0.55 softClip(g u / 0.55), both channels
// at once in the lanes of a Pair (pair.h). Filtering, saturation and
// quantization act only in the feedback path, so the first echo is
// unfiltered and every repeat passes them once more.
//
// Every value is computed by the same operations in the same order as frame
// by frame; only independent work is regrouped. The model is a template
// argument: the choice is made once per block, not in every sample.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/block.h"
#include "engine/read_stage.h"

namespace echo {

// The write stage of both channels: the model's feedback signal u from what
// was read, and the sample each channel's line gets, x + 0.55 softClip(g u /
// 0.55), into `written`. `read` is the channels' plain reads side by side,
// `more` their own Feed values as the model pairs them (M::FeedPair, or
// NoState); `lanes` the model's own state of both voices in lanes (M::Lanes,
// or NoState). Returns the wet samples: the read, unless the
// model makes its own.
template <class M>
[[gnu::always_inline]] inline Pair writeStage(PairState& s, LanesOf<M>& lanes, Pair x,
                                              float feedback, const typename M::Shape& c, Pair read,
                                              const FeedPairOf<M>& more, Pair& written) {
  auto band = [&](Pair in) __attribute__((always_inline)) {
    return bandFilter(s.lowCutState, s.toneState, s.lowCutCoef, s.toneCoef, in);
  };
  Pair wet = read;
  const Pair u = M::feedback(c, read, more, lanes, band, wet);
  written = limitedFeedback(x, Pair(feedback), u, M::kWriteLimit);
  return wet;
}

// Each channel's line gets its sample of w. InStep: the two lines have the
// same length and write position (as they have unless a rate change left
// one voice without memory), so one position serves both.
template <bool InStep>
[[gnu::always_inline]] inline void writeLines(VoiceLocal& left, VoiceLocal& right, Pair w) {
  if constexpr (InStep) {
    const int32_t pos = left.writePos;
    left.line[pos] = w[0];
    right.line[pos] = w[1];
    left.writePos = right.writePos = (pos + 1) & left.mask;
  } else {
    left.line[left.writePos] = w[0];
    left.writePos = (left.writePos + 1) & left.mask;
    right.line[right.writePos] = w[1];
    right.writePos = (right.writePos + 1) & right.mask;
  }
}

// The model's own state of both voices in a delay-line voice pass: each
// voice's M::Local (the shifter's, for one) and both in the lanes of the
// write stage (M::Lanes, the sample-and-hold's, for one); NoState where it
// keeps none.
template <class M>
struct OwnState {
  LocalOf<M> left, right;
  LanesOf<M> lanes;
};

// One sample (frame i of the chunk) of both channels, the stages in turn;
// feeds both lines. `part` is the chunk's part of the model (M::ChunkPart).
template <class M, bool InStep>
[[gnu::always_inline]] inline Pair processVoices(VoiceLocal& left, VoiceLocal& right, PairState& s,
                                                 OwnState<M>& own, Pair x,
                                                 const VoiceInput& inLeft,
                                                 const VoiceInput& inRight,
                                                 const ChunkPartOf<M>& part, int32_t i,
                                                 const typename M::Shape& c) {
  FeedOfModel<M> f[2] = {};  // (reads in sample order always succeed)
  readStage<M>(left, left.writePos, 1.0f, inLeft, c, f[0]);
  readStage<M>(right, right.writePos, 1.0f, inRight, c, f[1]);
  if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
    M::shiftStage(own.left, part, 0, i, c, f[0]);
    M::shiftStage(own.right, part, 1, i, c, f[1]);
  }
  (void)part;
  (void)i;
  Pair written;
  const Pair wet = writeStage<M>(s, own.lanes, x, inLeft.feedback, c, pairOf(f[0].read, f[1].read),
                                 feedPairOf<M>(f[0].part, f[1].part), written);
  writeLines<InStep>(left, right, written);
  return wet;
}

// Both channels' wet samples for one chunk. The read stages run ahead over
// the chunk while every read reaches behind the chunk's own writes (the delay
// is at least 5 ms, so nearly always all of it): then they depend on nothing
// the write stages do, and the loop over them has no chain from one sample
// to the next. A shifter follows, then the write stages in order; from the
// first frame that could not be read ahead all stages run frame by frame.
// Either way every read sees the line as in sample order, and the two
// channels, which share nothing but the controls, compute what they would
// one after the other.
//
// The input follower moves on in the loop of the write stages, whose work
// covers the wait of its chain from frame to frame; it reads the input as
// the engine takes it, whose magnitude is the follower's input (a bounded
// sample's, 0 for a non-finite one). `track` gets its value after each frame
// for the models whose post stage follows the input.
template <class M, bool Constant, bool InStep>
inline void voiceLoop(VoiceLocal (&voice)[2], LocalOf<M> (&local)[2], const ChunkOf<M>& cc,
                      float (&wet)[kChunkFrames][2], float& envelope,
                      float (&track)[kChunkFrames]) {
  // The voices in locals, so their positions and filter states stay in
  // registers: the stores into the lines could otherwise alias them.
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  OwnState<M> own;
  constexpr bool ownInPass = kHasLanes<M> || M::kTraits.read == LineRead::kAtDelayAndShifterInput;
  if constexpr (ownInPass) {
    own.left = local[0];
    own.right = local[1];
  }
  constexpr bool tracks = followsInput(M::kTraits);
  constexpr bool shifter = M::kTraits.read == LineRead::kAtDelayAndShifterInput;
  const int32_t frames = cc.frames;
  FeedTableOf<M> feed;
  int32_t ahead = readAhead<M, Constant, InStep>(left, right, 0, cc, feed);
  if constexpr (!InStep) {
    const int32_t aheadRight = readAhead<M, Constant, false>(right, left, 1, cc, feed);
    if (aheadRight < ahead) ahead = aheadRight;
  }
  if constexpr (shifter) M::template shiftAhead<Constant>(own.left, own.right, cc, ahead, feed);
  // The input of both channels side by side, a frame's pair one load.
  float x[kChunkFrames][2];
  interleave(cc.input[0], cc.input[1], frames, x);
  // A constant chunk's controls, in locals: the stores into the lines
  // could otherwise alias them.
  const float feedback0 = cc.feedback[0];
  const typename M::Shape shape0 = cc.shapes[cc.shapeIndex[0]];
  PairState s = pairState(left, right);
  own.lanes = lanesOf<M>(own.left, own.right);
  float follower = envelope;
  float followed[kChunkFrames];
  // Each frame's follower step, then its write stage (the frames read
  // ahead) or all its stages (the rest), in two loops.
  auto follow = [&](int32_t i) __attribute__((always_inline)) {
    follower = followInput(follower, std::fabs(x[i][0]), std::fabs(x[i][1]));
    if constexpr (tracks) followed[i] = follower;
  };
  // The shifter's pass, lines in step: the write position in a local of the
  // loop. (On 32-bit Arm "Pitch Echo" takes 120.2 instructions a frame so,
  // 121.3 without; for the other models the local costs on x86-64, e.g.
  // "Digital" 64.9 against 64.0.)
  constexpr bool writeLocal = InStep && shifter;
  int32_t writePos = left.writePos;
  for (int32_t i = 0; i < ahead; ++i) {
    follow(i);
    const int32_t k = controlIndex<Constant>(i);
    const typename M::Shape& shape = Constant ? shape0 : cc.shapes[cc.shapeIndex[k]];
    const Pair read = loadPair(feed.read[i]);
    const FeedPairOf<M> more = feedPairAt<M>(feed.part, i);
    Pair written;
    const Pair w = writeStage<M>(s, own.lanes, loadPair(x[i]), Constant ? feedback0 : cc.feedback[k],
                                 shape, read, more, written);
    if constexpr (writeLocal) {
      left.line[writePos] = written[0];
      right.line[writePos] = written[1];
      writePos = (writePos + 1) & left.mask;
    } else {
      writeLines<InStep>(left, right, written);
    }
    storePair(wet[i], w);
  }
  if constexpr (writeLocal) left.writePos = right.writePos = writePos;
  // The heads' frames left take a constant chunk's shape from the chunk
  // itself, so the copy above is not live across the write stages' loop (on
  // 32-bit Arm it held its fields in the registers that loop needs:
  // "Multi-Head" 104.8 instructions a frame against 102.6). The other
  // models keep the copy (from the chunk, "Pitch Echo" 121.3 against 120.2
  // on 32-bit Arm, "Lo-Res" 81.3 against 80.4 on 64-bit Arm).
  constexpr bool heads = M::kTraits.read == LineRead::kHeads;
  const typename M::Shape& shapeLeft = heads ? cc.shapes[cc.shapeIndex[0]] : shape0;
  for (int32_t i = ahead; i < frames; ++i) {
    follow(i);
    const int32_t k = controlIndex<Constant>(i);
    const typename M::Shape& shape = Constant ? shapeLeft : cc.shapes[cc.shapeIndex[k]];
    const Pair w = processVoices<M, InStep>(left, right, s, own, loadPair(x[i]),
                                            voiceInput<Constant>(cc, 0, i),
                                            voiceInput<Constant>(cc, 1, i), cc.part, i, shape);
    storePair(wet[i], w);
  }
  splitState(s, left, right);
  splitLanes<M>(own.lanes, own.left, own.right);
  voice[0] = left;
  voice[1] = right;
  if constexpr (ownInPass) {
    local[0] = own.left;
    local[1] = own.right;
  }
  envelope = follower;
  if constexpr (tracks) {
    for (int32_t i = 0; i < frames; ++i) track[i] = followed[i];
  }
}

// The wet samples go to `wet` with both channels side by side.
template <class M, bool Constant>
inline void voicePass(VoiceLocal (&voice)[2], LocalOf<M> (&own)[2], const ChunkOf<M>& cc,
                      float (&wet)[kChunkFrames][2], float& envelope,
                      float (&track)[kChunkFrames]) {
  const VoiceLocal& left = voice[0];
  const VoiceLocal& right = voice[1];
  const bool inStep = left.writePos == right.writePos && left.mask == right.mask &&
                      left.maxDelaySamples == right.maxDelaySamples;
  if (inStep) {
    voiceLoop<M, Constant, true>(voice, own, cc, wet, envelope, track);
  } else {
    voiceLoop<M, Constant, false>(voice, own, cc, wet, envelope, track);
  }
}

}  // namespace echo
