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
// was read, and the sample each channel's line gets, x + 0.55 softClip(g u /
// 0.55), into `written`. `read` and `shifted` are the channels' Feed values
// side by side. Returns the wet samples: the read, unless the model makes
// its own.
template <class M>
[[gnu::always_inline]] inline Pair writeStage(PairState& s, Pair x, float feedback,
                                              const ModelShape& c, Pair read, Pair shifted,
                                              Pair& written) {
  auto band = [&](Pair in) __attribute__((always_inline)) {
    return bandFilter(s.lowCutState, s.toneState, s.lowCutCoef, s.toneCoef, in);
  };
  Pair wet = read;
  const Pair u = M::feedback(c, read, shifted, s, band, wet);
  written = limitedFeedback(x, splat<Pair>(feedback), u);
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

// One sample of both channels, the stages in turn; feeds both lines.
template <class M, bool InStep>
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
  Pair written;
  const Pair wet = writeStage<M>(s, x, inLeft.feedback, c, pairOf(f[0].read, f[1].read),
                                 pairOf(f[0].shifted, f[1].shifted), written);
  writeLines<InStep>(left, right, written);
  return wet;
}

// The reads of frames 0 .. count - 1 of a chunk at one (limited) position
// p: frame i reads p behind writePos + i. Each is the readDelay of that
// frame (a ReadRun, block.h: four frames are two loads where the run does
// not wrap around the end of the line). Into column `Column` of the table,
// the channel's side; with Accumulate each read is added to what the
// column holds.
template <FeedColumn Column, bool Accumulate = false>
[[gnu::always_inline]] inline void readRun(const VoiceLocal& v, float p, int32_t count,
                                           FeedTable& table, int32_t channel) {
  float(*const out)[2] = table.*Column;
  const ReadRun run = readRunOf(v, p, count);
  int32_t i = 0;
  for (; run.straight && i + 4 <= count; i += 4) {
    const Quad r = quadAt(run, i);
    for (int32_t lane = 0; lane < 4; ++lane) {
      out[i + lane][channel] = Accumulate ? out[i + lane][channel] + r[lane] : r[lane];
    }
  }
  for (; i < count; ++i) {
    const float r = readAtFrame(v, run, i);
    out[i][channel] = Accumulate ? out[i][channel] + r : r;
  }
}

// readRun of both channels at once, for lines in step (the same length and
// write position): the same slots of both lines, stored side by side.
template <FeedColumn Column, bool Accumulate = false>
[[gnu::always_inline]] inline void readRunBoth(const VoiceLocal& left, const VoiceLocal& right,
                                               float p, int32_t count, FeedTable& table) {
  float(*const out)[2] = table.*Column;
  const ReadRun runL = readRunOf(left, p, count);
  const ReadRun runR = readRunOf(right, p, count);  // (straight where the left one is)
  int32_t i = 0;
  for (; runL.straight && i + 4 <= count; i += 4) {
    if constexpr (Accumulate) {
      addInterleaved(out + i, quadAt(runL, i), quadAt(runR, i));
    } else {
      storeInterleaved(out + i, quadAt(runL, i), quadAt(runR, i));
    }
  }
  for (; i < count; ++i) {
    const float rL = readAtFrame(left, runL, i);
    const float rR = readAtFrame(right, runR, i);
    out[i][0] = Accumulate ? out[i][0] + rL : rL;
    out[i][1] = Accumulate ? out[i][1] + rR : rR;
  }
}

// The heads of "Multi-Head" at constant controls: each head's reads in a
// run of their own, added to the column in the heads' order after a 0, so
// each sum is the one readHeads makes frame by frame. The count of frames
// read, as readAhead's.
template <class M, bool Both>
[[gnu::always_inline]] inline int32_t readHeadRuns(const VoiceLocal& v, const VoiceLocal& other,
                                                   int32_t channel, const ChunkControls& cc,
                                                   FeedTable& table) {
  float position[3] = {};
  const int32_t heads = M::headPositions(cc.delaySamples[0], cc.shapes[cc.shapeIndex[0]], position);
  float nearest = static_cast<float>(cc.frames);
  for (int32_t h = 0; h < heads; ++h) {
    position[h] = limitPosition(position[h], 1.0f, v.maxReadPosition);
    if (position[h] < nearest) nearest = position[h];
  }
  const int32_t ahead = static_cast<int32_t>(nearest);
  for (int32_t i = 0; i < ahead; ++i) {
    if constexpr (Both) {
      table.read[i][0] = table.read[i][1] = 0.0f;
    } else {
      table.read[i][channel] = 0.0f;
    }
  }
  for (int32_t h = 0; h < heads; ++h) {
    if constexpr (Both) {
      readRunBoth<&FeedTable::read, true>(v, other, position[h], ahead, table);
    } else {
      readRun<&FeedTable::read, true>(v, position[h], ahead, table, channel);
    }
  }
  return ahead;
}

// The reads at the positions the modulation pass computed, four frames at a
// time while all four reach behind the chunk's writes (position p of frame
// i: while i < trunc(p)); the rest, from the first group that does not, go
// frame by frame. Each lane does readAt's operations: the limits, the whole
// and fractional parts, the two slots and the interpolation.
struct ModulatedQuad {
  Quad read;
  bool ahead;  // all four reach behind the chunk's writes
};
[[gnu::always_inline]] inline ModulatedQuad readModulatedQuad(const VoiceLocal& v,
                                                              const float* position, int32_t i) {
  const Quad lo = quadOf(1.0f);
  const Quad hi = quadOf(v.maxReadPosition);
  const QuadInts mask = quadOf(v.mask);
  const QuadInts lanes = {0, 1, 2, 3};
  const float* const line = v.line;
  Quad p = loadQuad(position + i);
  p = select(p >= lo, p, lo);
  p = select(p <= hi, p, hi);
  const QuadInts n = truncatedOf(p);
  const QuadInts frame = lanes + i;
  if (anyLane(n <= frame)) return {p, false};
  const Quad f = p - floatOf(n);
  const QuadInts j = (v.writePos + frame - n) & mask;
  const QuadInts k = (j - 1) & mask;
  const Quad newer = {line[j[0]], line[j[1]], line[j[2]], line[j[3]]};
  const Quad older = {line[k[0]], line[k[1]], line[k[2]], line[k[3]]};
  return {interpolate(f, newer, older), true};
}

// The rest of a channel's reads, frame by frame from frame i, while they
// reach behind the chunk's writes: the count of frames read in all.
[[gnu::always_inline]] inline int32_t readModulatedFrom(const VoiceLocal& v, const float* position,
                                                        int32_t i, int32_t frames, FeedTable& table,
                                                        int32_t channel) {
  for (; i < frames; ++i) {
    if (!readAt(v, (v.writePos + i) & v.mask, position[i], static_cast<float>(i + 1),
                table.read[i][channel])) {
      break;
    }
  }
  return i;
}

// One channel's reads (Both false), or both channels' at once, their reads
// of four frames stored side by side with one store.
template <bool Both>
[[gnu::always_inline]] inline int32_t readModulated(const VoiceLocal& v, const VoiceLocal& other,
                                                    const ChunkControls& cc, int32_t channel,
                                                    FeedTable& table) {
  const int32_t frames = cc.frames;
  int32_t i = 0;
  if constexpr (Both) {
    for (; i + 4 <= frames; i += 4) {
      const ModulatedQuad l = readModulatedQuad(v, cc.modulation[0], i);
      const ModulatedQuad r = readModulatedQuad(other, cc.modulation[1], i);
      if (!l.ahead || !r.ahead) break;
      storeInterleaved(table.read + i, l.read, r.read);
    }
    const int32_t left = readModulatedFrom(v, cc.modulation[0], i, frames, table, 0);
    const int32_t right = readModulatedFrom(other, cc.modulation[1], i, frames, table, 1);
    return left < right ? left : right;
  } else {
    for (; i + 4 <= frames; i += 4) {
      const ModulatedQuad q = readModulatedQuad(v, cc.modulation[channel], i);
      if (!q.ahead) break;
      for (int32_t lane = 0; lane < 4; ++lane) table.read[i + lane][channel] = q.read[lane];
    }
    return readModulatedFrom(v, cc.modulation[channel], i, frames, table, channel);
  }
}

// The read stages of one channel, frame by frame, while they reach behind
// the chunk's own writes: the count of frames so read.
template <class M, bool Constant>
[[gnu::always_inline]] inline int32_t readStagesAhead(const VoiceLocal& v, int32_t channel,
                                                      const ChunkControls& cc, FeedTable& table) {
  int32_t ahead = 0;
  for (; ahead < cc.frames; ++ahead) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, ahead);
    const ModelShape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(ahead)]];
    Feed f{};
    if (!readStage<M>(v, (v.writePos + ahead) & v.mask, static_cast<float>(ahead + 1), in, shape,
                      f)) {
      break;
    }
    table.read[ahead][channel] = f.read;
    if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
      table.second[ahead][channel] = f.second;
    }
  }
  return ahead;
}

// The read stages of one channel (Both false: channel `channel` of voice
// v), or of both (Both: v the left, other the right, lines in step), run
// ahead over the chunk for as long as every read reaches behind the chunk's
// own writes: the count of frames so read in every channel. A read at
// position p of frame i reaches behind the writes exactly while i + 1 <= p,
// so at constant positions the count is the whole part of the nearest one
// (at most the chunk). With Both the runs at the delay or at the heads, and
// the modulated reads, are made for both channels at once.
template <class M, bool Constant, bool Both>
[[gnu::always_inline]] inline int32_t readAhead(const VoiceLocal& v, const VoiceLocal& other,
                                                int32_t channel, const ChunkControls& cc,
                                                FeedTable& table) {
  if constexpr (Constant && readsAtDelay(M::kTraits)) {
    // (Both channels read at the same delay; the shifter's input may lie
    // elsewhere in each.)
    const float p = limitPosition(cc.delaySamples[0], 1.0f, v.maxReadPosition);
    bool second = false;
    if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
      second = M::shifts(cc.shapes[cc.shapeIndex[0]]);
    }
    const float q = second ? limitPosition(cc.modulation[channel][0], 1.0f, v.maxReadPosition) : p;
    float nearest = p < q ? p : q;
    float qOther = p;
    if constexpr (Both) {
      qOther = second ? limitPosition(cc.modulation[1][0], 1.0f, other.maxReadPosition) : p;
      if (qOther < nearest) nearest = qOther;
    }
    int32_t ahead = static_cast<int32_t>(nearest);
    if (ahead > cc.frames) ahead = cc.frames;
    if constexpr (Both) {
      readRunBoth<&FeedTable::read>(v, other, p, ahead, table);
      if (second) {
        readRun<&FeedTable::second>(v, q, ahead, table, 0);
        readRun<&FeedTable::second>(other, qOther, ahead, table, 1);
      }
    } else {
      readRun<&FeedTable::read>(v, p, ahead, table, channel);
      if (second) readRun<&FeedTable::second>(v, q, ahead, table, channel);
    }
    return ahead;
  }
  if constexpr (Constant && M::kTraits.read == LineRead::kHeads) {
    return readHeadRuns<M, Both>(v, other, channel, cc, table);
  }
  if constexpr (kFourFrameReads && controlsReadPosition(M::kTraits)) {
    return readModulated<Both>(v, other, cc, channel, table);
  }
  if constexpr (Both) {
    const int32_t left = readStagesAhead<M, Constant>(v, 0, cc, table);
    const int32_t right = readStagesAhead<M, Constant>(other, 1, cc, table);
    return left < right ? left : right;
  } else {
    return readStagesAhead<M, Constant>(v, channel, cc, table);
  }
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
inline void voiceLoop(VoiceLocal (&voice)[2], const ChunkControls& cc,
                      float (&wet)[kChunkFrames][2], float& envelope,
                      float (&track)[kChunkFrames]) {
  // The voices in locals, so their positions and filter states stay in
  // registers: the stores into the lines could otherwise alias them.
  VoiceLocal left = voice[0];
  VoiceLocal right = voice[1];
  constexpr bool tracks = followsInput(M::kTraits);
  constexpr bool shifter = M::kTraits.read == LineRead::kAtDelayAndShifterInput;
  const int32_t frames = cc.frames;
  FeedTable feed;
  int32_t ahead = readAhead<M, Constant, InStep>(left, right, 0, cc, feed);
  if constexpr (!InStep) {
    const int32_t aheadRight = readAhead<M, Constant, false>(right, left, 1, cc, feed);
    if (aheadRight < ahead) ahead = aheadRight;
  }
  if constexpr (shifter) M::template shiftAhead<Constant>(left, right, cc, ahead, feed);
  // The input of both channels side by side, a frame's pair one load.
  float x[kChunkFrames][2];
  interleave(cc.input[0], cc.input[1], frames, x);
  // A constant chunk's controls, in locals: the stores into the lines
  // could otherwise alias them.
  const float feedback0 = cc.feedback[0];
  const ModelShape shape0 = cc.shapes[cc.shapeIndex[0]];
  PairState s = pairState(left, right);
  float follower = envelope;
  float followed[kChunkFrames];
  // Each frame's follower step, then its write stage (the frames read
  // ahead) or all its stages (the rest), in two loops.
  auto follow = [&](int32_t i) __attribute__((always_inline)) {
    follower = followInput(follower, std::fabs(x[i][0]), std::fabs(x[i][1]));
    if constexpr (tracks) followed[i] = follower;
  };
  for (int32_t i = 0; i < ahead; ++i) {
    follow(i);
    const int32_t k = controlIndex<Constant>(i);
    const ModelShape& shape = Constant ? shape0 : cc.shapes[cc.shapeIndex[k]];
    const Pair read = loadPair(feed.read[i]);
    const Pair shifted = shifter ? loadPair(feed.shifted[i]) : read;
    Pair written;
    const Pair w = writeStage<M>(s, loadPair(x[i]), Constant ? feedback0 : cc.feedback[k], shape,
                                 read, shifted, written);
    writeLines<InStep>(left, right, written);
    storePair(wet[i], w);
  }
  for (int32_t i = ahead; i < frames; ++i) {
    follow(i);
    const int32_t k = controlIndex<Constant>(i);
    const ModelShape& shape = Constant ? shape0 : cc.shapes[cc.shapeIndex[k]];
    const Pair w =
        processVoices<M, InStep>(left, right, s, loadPair(x[i]), voiceInput<Constant>(cc, 0, i),
                                 voiceInput<Constant>(cc, 1, i), shape);
    storePair(wet[i], w);
  }
  splitState(s, left, right);
  voice[0] = left;
  voice[1] = right;
  envelope = follower;
  if constexpr (tracks) {
    for (int32_t i = 0; i < frames; ++i) track[i] = followed[i];
  }
}

// The wet samples go to `wet` with both channels side by side.
template <class M, bool Constant>
inline void voicePass(VoiceLocal (&voice)[2], const ChunkControls& cc,
                      float (&wet)[kChunkFrames][2], float& envelope,
                      float (&track)[kChunkFrames]) {
  const VoiceLocal& left = voice[0];
  const VoiceLocal& right = voice[1];
  const bool inStep = left.writePos == right.writePos && left.mask == right.mask &&
                      left.maxDelaySamples == right.maxDelaySamples;
  if (inStep) {
    voiceLoop<M, Constant, true>(voice, cc, wet, envelope, track);
  } else {
    voiceLoop<M, Constant, false>(voice, cc, wet, envelope, track);
  }
}

}  // namespace echo
