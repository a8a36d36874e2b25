// The read stages of the delay-line voices: where one channel's line is read
// for one frame (readStage, by the model's LineRead), and the reads of a
// whole chunk run ahead of its writes (readAhead): runs at one position for
// both channels at once (readRun, readRunBoth; with them the model's heads'
// runs, M::headRuns, and its shifter's, M::shifterRuns), the modulated reads
// four frames at a time (readModulated), and frame by frame where none of
// these applies (readStagesAhead). A read stage changes nothing, so it may
// be repeated.
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/block.h"

namespace echo {

// The read stage of one channel. It changes nothing, so it may be repeated.
template <class M>
[[gnu::always_inline]] inline bool readStage(const VoiceLocal& v, int32_t writePos,
                                             float minPosition, const VoiceInput& in,
                                             const typename M::Shape& c, FeedOfModel<M>& f) {
  constexpr LineRead read = M::kTraits.read;
  static_assert(M::kTraits.voice == VoiceKind::kDelayLine, "a delay-line voice");
  if constexpr (read == LineRead::kHeads) {
    return M::readHeads(v, writePos, minPosition, in.delaySamples, c, f.read);
  } else if constexpr (read == LineRead::kModulated) {
    return readAt(v, writePos, in.modulation, minPosition, f.read);
  } else if constexpr (read == LineRead::kAtDelayAndShifterInput) {
    if (!readAt(v, writePos, in.delaySamples, minPosition, f.read)) return false;
    return M::readShifterInput(v, writePos, minPosition, in, c, f.part);
  } else {
    static_assert(read == LineRead::kAtDelay, "a delay-line voice reads its line");
    return readAt(v, writePos, in.delaySamples, minPosition, f.read);
  }
}

// The reads of frames 0 .. count - 1 of a chunk at one (limited) position
// p: frame i reads p behind writePos + i. Each is the readDelay of that
// frame (a ReadRun, block.h: four frames are two loads where the run does
// not wrap around the end of the line). Into a column of a FeedTable (`out`,
// both channels side by side), the channel's side; with Accumulate each
// read is added to what the column holds.
template <bool Accumulate = false>
[[gnu::always_inline]] inline void readRun(const VoiceLocal& v, float p, int32_t count,
                                           float (*const out)[2], int32_t channel) {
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
template <bool Accumulate = false>
[[gnu::always_inline]] inline void readRunBoth(const VoiceLocal& left, const VoiceLocal& right,
                                               float p, int32_t count, float (*const out)[2]) {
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
template <class Columns>
[[gnu::always_inline]] inline int32_t readModulatedFrom(const VoiceLocal& v, const float* position,
                                                        int32_t i, int32_t frames,
                                                        FeedTable<Columns>& table,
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
template <bool Both, class Shape, class Part, class Columns>
[[gnu::always_inline]] inline int32_t readModulated(const VoiceLocal& v, const VoiceLocal& other,
                                                    const ChunkControls<Shape, Part>& cc,
                                                    int32_t channel, FeedTable<Columns>& table) {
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
                                                      const ChunkOf<M>& cc,
                                                      FeedTableOf<M>& table) {
  int32_t ahead = 0;
  for (; ahead < cc.frames; ++ahead) {
    const VoiceInput in = voiceInput<Constant>(cc, channel, ahead);
    const typename M::Shape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(ahead)]];
    FeedOfModel<M> f{};
    if (!readStage<M>(v, (v.writePos + ahead) & v.mask, static_cast<float>(ahead + 1), in, shape,
                      f)) {
      break;
    }
    table.read[ahead][channel] = f.read;
    if constexpr (M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
      M::keepAhead(f.part, table.part, ahead, channel);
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
                                                int32_t channel, const ChunkOf<M>& cc,
                                                FeedTableOf<M>& table) {
  if constexpr (Constant && M::kTraits.read == LineRead::kAtDelay) {
    // (Both channels read at the same delay.)
    const float p = limitPosition(cc.delaySamples[0], 1.0f, v.maxReadPosition);
    int32_t ahead = static_cast<int32_t>(p);
    if (ahead > cc.frames) ahead = cc.frames;
    if constexpr (Both) {
      readRunBoth(v, other, p, ahead, table.read);
    } else {
      readRun(v, p, ahead, table.read, channel);
    }
    return ahead;
  }
  if constexpr (Constant && M::kTraits.read == LineRead::kAtDelayAndShifterInput) {
    return M::template shifterRuns<Both>(v, other, channel, cc, table);
  }
  if constexpr (Constant && M::kTraits.read == LineRead::kHeads) {
    return M::template headRuns<Both>(v, other, channel, cc, table);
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

}  // namespace echo
