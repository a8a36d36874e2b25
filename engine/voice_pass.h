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

namespace echo {

// The read stage of one channel. It changes nothing, so it may be repeated.
template <class M>
[[gnu::always_inline]] inline bool readStage(const VoiceLocal& v, int32_t writePos,
                                             float minPosition, const VoiceInput& in,
                                             const ModelShape& c, Feed& f) {
  constexpr LineRead read = M::kTraits.read;
  static_assert(M::kTraits.voice == VoiceKind::kDelayLine, "a delay-line voice");
  if constexpr (read == LineRead::kHeads) {
    return M::readHeads(v, writePos, minPosition, in.delaySamples, c, f.read);
  } else if constexpr (read == LineRead::kModulated) {
    return readAt(v, writePos, in.modulation, minPosition, f.read);
  } else if constexpr (read == LineRead::kAtDelayAndShifterInput) {
    if (!readAt(v, writePos, in.delaySamples, minPosition, f.read)) return false;
    return !M::shifts(c) || readAt(v, writePos, in.modulation, minPosition, f.second);
  } else {
    static_assert(read == LineRead::kAtDelay, "a delay-line voice reads its line");
    return readAt(v, writePos, in.delaySamples, minPosition, f.read);
  }
}

// The write stage of both channels: the model's feedback signal u from what
// was read, then each channel's line gets x + 0.55 softClip(g u / 0.55).
// `read` and `shifted` are the channels' Feed values side by side. Returns
// the wet samples: the read, unless the model makes its own.
template <class M>
[[gnu::always_inline]] inline Pair writeStage(VoiceLocal& left, VoiceLocal& right, PairState& s,
                                              Pair x, float feedback, const ModelShape& c,
                                              Pair read, Pair shifted) {
  auto band = [&](Pair in) __attribute__((always_inline)) {
    return bandFilter(s.lowCutState, s.toneState, s.lowCutCoef, s.toneCoef, in);
  };
  Pair wet = read;
  const Pair u = M::feedback(c, read, shifted, s, band, wet);
  const Pair w = limitedFeedback(x, splat<Pair>(feedback), u);
  left.line[left.writePos] = w[0];
  left.writePos = (left.writePos + 1) & left.mask;
  right.line[right.writePos] = w[1];
  right.writePos = (right.writePos + 1) & right.mask;
  return wet;
}

// One sample of both channels, the stages in turn; feeds both lines.
template <class M>
[[gnu::always_inline]] inline Pair processVoices(VoiceLocal& left, VoiceLocal& right, PairState& s,
                                                 Pair x, const VoiceInput& inLeft,
                                                 const VoiceInput& inRight, const ModelShape& c) {
  Feed f[2] = {};  // (reads in sample order always succeed)
  readStage<M>(left, left.writePos, 1.0f, inLeft, c, f[0]);
  readStage<M>(right, right.writePos, 1.0f, inRight, c, f[1]);
  if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
    M::shiftStage(left, inLeft, c, f[0]);
    M::shiftStage(right, inRight, c, f[1]);
  }
  return writeStage<M>(left, right, s, x, inLeft.feedback, c, pairOf(f[0].read, f[1].read),
                       pairOf(f[0].shifted, f[1].shifted));
}

// The reads of frames 0 .. count - 1 of a chunk at one (limited) position
// p: frame i reads p behind writePos + i. Each is the readDelay of that
// frame; the position's whole and fractional parts are the same for all.
template <float Feed::*Field>
[[gnu::always_inline]] inline void readRun(const VoiceLocal& v, float p, int32_t count,
                                           Feed* feed) {
  const SplitPosition split = splitPosition(p);
  int32_t i = 0;
  // Where the run does not wrap around the end of the line, frame i's two
  // slots are first + i and first + i - 1: four frames are two loads.
  const int32_t first = ringSlots(v.mask, v.writePos, split.whole).newer;
  if (first >= 1 && first + count <= v.mask + 1) {
    const Quad fraction = quadOf(split.fraction);
    for (; i + 4 <= count; i += 4) {
      Quad newer, older;
      std::memcpy(&newer, v.line + first + i, sizeof newer);
      std::memcpy(&older, v.line + first + i - 1, sizeof older);
      const Quad r = interpolate(fraction, newer, older);
      feed[i].*Field = r[0];
      feed[i + 1].*Field = r[1];
      feed[i + 2].*Field = r[2];
      feed[i + 3].*Field = r[3];
    }
  }
  for (; i < count; ++i) {
    const RingSlots slots = ringSlots(v.mask, v.writePos + i, split.whole);
    feed[i].*Field = interpolate(split.fraction, v.line[slots.newer], v.line[slots.older]);
  }
}

// The reads at the positions the modulation pass computed, four frames at a
// time while all four reach behind the chunk's writes (position p of frame
// i: while i < trunc(p)); the rest, from the first group that does not, go
// frame by frame. Each lane does readAt's operations: the limits, the whole
// and fractional parts, the two slots and the interpolation.
[[gnu::always_inline]] inline int32_t readModulated(const VoiceLocal& v, const float* position,
                                                    int32_t frames, Feed* feed) {
  const Quad lo = quadOf(1.0f);
  const Quad hi = quadOf(v.maxReadPosition);
  const QuadInts mask = quadOf(v.mask);
  const QuadInts lanes = {0, 1, 2, 3};
  const float* const line = v.line;
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    Quad p;
    std::memcpy(&p, position + i, sizeof p);
    p = select(p >= lo, p, lo);
    p = select(p <= hi, p, hi);
    const QuadInts n = __builtin_convertvector(p, QuadInts);
    const QuadInts frame = lanes + i;
    if (anyLane(n <= frame)) break;
    const Quad f = p - __builtin_convertvector(n, Quad);
    const QuadInts j = (v.writePos + frame - n) & mask;
    const QuadInts k = (j - 1) & mask;
    const Quad newer = {line[j[0]], line[j[1]], line[j[2]], line[j[3]]};
    const Quad older = {line[k[0]], line[k[1]], line[k[2]], line[k[3]]};
    const Quad r = interpolate(f, newer, older);
    feed[i].read = r[0];
    feed[i + 1].read = r[1];
    feed[i + 2].read = r[2];
    feed[i + 3].read = r[3];
  }
  for (; i < frames; ++i) {
    if (!readAt(v, (v.writePos + i) & v.mask, position[i], static_cast<float>(i + 1),
                feed[i].read)) {
      break;
    }
  }
  return i;
}

// The read stages of one channel run ahead over the chunk for as long as
// every read reaches behind the chunk's own writes: the count of frames so
// read. A read at position p of frame i reaches behind the writes exactly
// while i + 1 <= p, so at constant positions the count is the whole part of
// the nearest one (at most the chunk).
template <class M, bool Constant>
[[gnu::always_inline]] inline int32_t readAhead(const VoiceLocal& v, int32_t channel,
                                                const ChunkControls& cc, Feed* feed) {
  if constexpr (Constant && readsAtDelay(M::kTraits)) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, 0);
    const float p = limitPosition(in.delaySamples, 1.0f, v.maxReadPosition);
    bool second = false;
    if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
      second = M::shifts(cc.shapes[cc.shapeIndex[0]]);
    }
    const float q = second ? limitPosition(in.modulation, 1.0f, v.maxReadPosition) : p;
    int32_t ahead = static_cast<int32_t>(p < q ? p : q);
    if (ahead > cc.frames) ahead = cc.frames;
    readRun<&Feed::read>(v, p, ahead, feed);
    if (second) readRun<&Feed::second>(v, q, ahead, feed);
    return ahead;
  }
  if constexpr (kFourFrameLoops && controlsReadPosition(M::kTraits)) {
    return readModulated(v, cc.modulation[channel], cc.frames, feed);
  }
  int32_t ahead = 0;
  for (; ahead < cc.frames; ++ahead) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, ahead);
    const ModelShape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(ahead)]];
    if (!readStage<M>(v, (v.writePos + ahead) & v.mask, static_cast<float>(ahead + 1), in, shape,
                      feed[ahead])) {
      break;
    }
  }
  return ahead;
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
template <class M, bool Constant>
inline void voicePass(VoiceLocal (&voice)[2], const ChunkControls& cc,
                      float (&wet)[2][kChunkFrames], float& envelope,
                      float (&track)[kChunkFrames]) {
  constexpr bool tracks = followsInput(M::kTraits);
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  const int32_t frames = cc.frames;
  Feed feed[2][kChunkFrames];
  int32_t ahead = readAhead<M, Constant>(left, 0, cc, feed[0]);
  const int32_t aheadRight = readAhead<M, Constant>(right, 1, cc, feed[1]);
  if (aheadRight < ahead) ahead = aheadRight;
  if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
    M::template shiftAhead<Constant>(left, right, cc, ahead, feed);
  }
  PairState s = pairState(left, right);
  float follower = envelope;
  float followed[kChunkFrames];
  for (int32_t i = 0; i < frames; ++i) {
    follower = followInput(follower, std::fabs(cc.input[0][i]), std::fabs(cc.input[1][i]));
    if constexpr (tracks) followed[i] = follower;
    const int32_t k = controlIndex<Constant>(i);
    const ModelShape& shape = cc.shapes[cc.shapeIndex[k]];
    const Pair x = pairOf(cc.input[0][i], cc.input[1][i]);
    Pair w;
    if (i < ahead) {
      w = writeStage<M>(left, right, s, x, cc.feedback[k], shape,
                        pairOf(feed[0][i].read, feed[1][i].read),
                        pairOf(feed[0][i].shifted, feed[1][i].shifted));
    } else {
      w = processVoices<M>(left, right, s, x, voiceInput<Constant>(cc, 0, i),
                           voiceInput<Constant>(cc, 1, i), shape);
    }
    wet[0][i] = w[0];
    wet[1][i] = w[1];
  }
  splitState(s, left, right);
  voice[0] = left;
  voice[1] = right;
  envelope = follower;
  if constexpr (tracks) {
    for (int32_t i = 0; i < frames; ++i) track[i] = followed[i];
  }
}

}  // namespace echo
