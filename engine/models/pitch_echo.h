// "Pitch Echo": a two-tap shifter in the feedback path transposes every
// repeat by a further n semitones (-12 .. 12 by tweak); the first echo keeps
// the input's pitch. The shifter's input is the line read half a window less
// deep than the echo, so its taps, 2 .. 2 + W samples deep in the shifter's
// own line, centre on the echo. While n = 0 the shifter stands still and the
// model is the plain path.
//
// Frame by frame (the reference echo, tests/engine/reference/pitch_echo.cpp):
//   r = read(D)
//   n = 0:  line <- x + 0.55 softClip(g softClip(band(r)) / 0.55)
//   else:   pitchLine <- read(max(D - W/2, 8)),  phase += (1 - rho) / W
//           o = sum over p in {phase, phase + 1/2} of (1 - cos 2 pi p) / 2 pitchRead(p W + 2)
//           line <- x + 0.55 softClip(g softClip(band(o)) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/block.h"
#include "engine/memory.h"
#include "engine/read_stage.h"

namespace echo {

struct PitchEcho {
  static constexpr const char* kName = "Pitch Echo";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelayAndShifterInput,
                                          Modulation::kShifterWindow, PostStage::kNone,
                                          MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;
  // The shifter's deepest tap, seconds.
  static constexpr double kLongestTapSeconds = 0.15;

  // Each voice's shifter: its own ring buffer, its write position, and the
  // window's phase. The hot state in a block (Local) reaches the buffer
  // through a pointer and its length, which take() sets.
  struct Local {
    float* lineData = nullptr;  // line's samples
    int32_t mask = 0;           // line length - 1
    float maxTap = 0.0f;        // longest tap into line, samples: trunc(0.15 s x rate)
    int32_t writePos = 0;       // next write index into line
    float phase = 0.0f;         // the window's phase, turns
  };
  struct Voice : Local {
    std::vector<float> line;  // power-of-two length

    struct Fresh {
      std::vector<float> line;
      int32_t maxTap;
    };
    Fresh fresh(const VoiceSizes& sizes) {
      Fresh f;
      f.maxTap = static_cast<int32_t>(sizes.rate * kLongestTapSeconds);
      zeroedBuffer(line, f.line, static_cast<size_t>(powerOfTwoAtLeast(f.maxTap + 2)));
      return f;
    }
    void take(Fresh& f) noexcept {
      commit(line, f.line);
      lineData = line.data();
      mask = static_cast<int32_t>(line.size()) - 1;
      maxTap = static_cast<float>(f.maxTap);
      restart();
    }
    void reset() noexcept {
      clear(line);
      restart();
    }
    bool ready(const VoiceSizes& /*sizes*/) const {
      return !line.empty() && lineData == line.data() &&
             line.size() == static_cast<size_t>(mask) + 1 &&
             line.size() >= static_cast<size_t>(maxTap) + 2;
    }
    void restart() noexcept {
      writePos = 0;
      phase = 0.0f;
    }
  };

  static Corners corners(float /*k*/, float z) { return {std::fma(9000.0f, z, 1800.0f), 60.0f}; }

  // The two raised-cosine windows of the shifter at one window phase.
  struct Taps {
    float depth1;  // tap 1: 2 + phase1 W samples deep, limited to 1 .. maxTap
    float depth2;  // tap 2, half a cycle on
    float w1;      // 0.5 - 0.5 cos(2 pi phase1)
    float w2;
  };
  // A chunk's windows while the interval is not 0, and whose a channel uses
  // (both voices' windows normally run in step, and then both use channel
  // 0's).
  struct ChunkPart {
    Taps taps[2][kChunkFrames];
    int32_t source[2];
  };

  // What the shifter adds to a channel's read of one frame (FeedPart): the
  // line read at the shifter's input, and the shifter's output; the same
  // for a chunk's frames read ahead, both channels side by side
  // (FeedColumns); and the outputs of both channels of a frame, as the
  // write stage takes them (FeedPair, from feedPair).
  struct FeedPart {
    float input;
    float shifted;
  };
  struct FeedColumns {
    float input[kChunkFrames][2];
    float shifted[kChunkFrames][2];
  };
  using FeedPair = Pair;
  [[gnu::always_inline]] static Pair feedPair(const FeedPart& left, const FeedPart& right) {
    return pairOf(left.shifted, right.shifted);
  }
  [[gnu::always_inline]] static Pair feedPair(const FeedColumns& table, int32_t i) {
    return loadPair(table.shifted[i]);
  }

  // n = round(12 (2 k - 1)); rho = 2^(n / 12); a window of W = 60 ms whose
  // phase moves (1 - rho) / W per sample.
  struct Shape {
    int32_t semitones;         // n, per repeat
    float pitchWindowSamples;  // W
    float phaseStep;           // (1 - rho) / W, turns per sample of the window
  };
  using Chunk = ChunkControls<Shape, ChunkPart>;
  static Shape shape(float k, float /*z*/, float sr) {
    Shape c{};
    int32_t n = roundHalfAway(12.0f * (2.0f * k - 1.0f));
    c.semitones = n;
    if (n != 0) {
      if (n > 12) n = 12;
      if (n < -12) n = -12;
      const float rho = crmath::exp2(static_cast<float>(n) / 12.0f);
      c.pitchWindowSamples = 0.06f * sr;
      c.phaseStep = (1.0f - rho) / c.pitchWindowSamples;
    }
    return c;
  }

  // Whether the shifter runs at this shape.
  [[gnu::always_inline]] static bool shifts(const Shape& c) { return c.semitones != 0; }

  // The shifter's input position: D - W / 2, at least 8 samples.
  [[gnu::always_inline]] static float shifterInputPosition(float delaySamples, const Shape& c) {
    float q = std::fma(-0.5f, c.pitchWindowSamples, delaySamples);
    if (q < 8.0f) q = 8.0f;
    return q;
  }

  // The windows at phase1 for a window of W samples and a shifter line whose
  // longest tap is maxTap, in two steps: the tap depths and the arguments of
  // the weights' cosines, then the weights, so a chunk's cosines can be
  // called from a loop of their own.
  [[gnu::always_inline]] static void tapDepths(float phase1, float W, float maxTap, Taps& t,
                                               float& argument1, float& argument2) {
    const float phase2 = wrapPhase(phase1 + 0.5f);
    t.depth1 = limitPosition(std::fma(phase1, W, 2.0f), 1.0f, maxTap);
    t.depth2 = limitPosition(std::fma(phase2, W, 2.0f), 1.0f, maxTap);
    argument1 = kTwoPi * phase1;
    argument2 = kTwoPi * phase2;
  }

  // The raised-cosine weights 0.5 - 0.5 cos(2 pi phase) of both taps, from
  // the two cosines: they sum to 1 and silence each tap where its position
  // jumps.
  [[gnu::always_inline]] static void tapWeights(float cosine1, float cosine2, Taps& t) {
    t.w1 = std::fma(-0.5f, cosine1, 0.5f);
    t.w2 = std::fma(-0.5f, cosine2, 0.5f);
  }

  // The read stage's second read, at the shifter's input (the position the
  // modulation pass left), while the shifter runs; false as readAt when it
  // cannot be read ahead.
  [[gnu::always_inline]] static bool readShifterInput(const VoiceLocal& v, int32_t writePos,
                                                      float minPosition, const VoiceInput& in,
                                                      const Shape& c, FeedPart& f) {
    return !shifts(c) || readAt(v, writePos, in.modulation, minPosition, f.input);
  }
  // A frame's reads, read ahead frame by frame, into the chunk's columns.
  [[gnu::always_inline]] static void keepAhead(const FeedPart& f, FeedColumns& table, int32_t i,
                                               int32_t channel) {
    table.input[i][channel] = f.input;
  }

  // The reads at constant controls: runs at the delay (both channels at
  // once, Both, or channel `channel`) and, while the shifter runs, at each
  // channel's shifter input, for as many frames as the nearest of them
  // allows (readAhead's count).
  template <bool Both>
  [[gnu::always_inline]] static int32_t shifterRuns(const VoiceLocal& v, const VoiceLocal& other,
                                                    int32_t channel, const Chunk& cc,
                                                    FeedTable<FeedColumns>& table) {
    // (Both channels read at the same delay; the shifter's input may lie
    // elsewhere in each.)
    const float p = limitPosition(cc.delaySamples[0], 1.0f, v.maxReadPosition);
    const bool second = shifts(cc.shapes[cc.shapeIndex[0]]);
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
      readRunBoth(v, other, p, ahead, table.read);
      if (second) {
        readRun(v, q, ahead, table.part.input, 0);
        readRun(other, qOther, ahead, table.part.input, 1);
      }
    } else {
      readRun(v, p, ahead, table.read, channel);
      if (second) readRun(v, q, ahead, table.part.input, channel);
    }
    return ahead;
  }

  // The modulation pass of one chunk: each voice's window phase moves on
  // (it stands still while n = 0) and gives the taps; then the shifter's
  // input position. Both voices start from the same phase and step alike:
  // when their phases are the same now they stay so through the chunk, and
  // the right voice uses the left's windows (the same phase gives the same
  // bits).
  template <bool Constant>
  [[gnu::always_inline]] static void modulate(Local (&own)[2], Chunk& cc) {
    const int32_t frames = cc.frames;
    const bool inStep = sameBits(own[0].phase, own[1].phase) && own[0].maxTap == own[1].maxTap;
    cc.part.source[0] = 0;
    cc.part.source[1] = inStep ? 0 : 1;
    float arguments[kChunkFrames];
    for (int32_t ch = 0; ch < (inStep ? 1 : 2); ++ch) {
      float phase = own[ch].phase;
      const float maxTap = own[ch].maxTap;
      float argumentsB[kChunkFrames];
      // A frame that does not shift has arguments of 0 (its cosines go
      // unused), so the cosines run over the whole chunk.
      bool anyShifts = false;
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t k = controlIndex<Constant>(i);
        const Shape& shape = cc.shapes[cc.shapeIndex[k]];
        if (!shifts(shape)) {
          arguments[i] = argumentsB[i] = 0.0f;
          continue;
        }
        anyShifts = true;
        phase = wrapPhase(phase + shape.phaseStep);
        tapDepths(phase, shape.pitchWindowSamples, maxTap, cc.part.taps[ch][i], arguments[i],
                  argumentsB[i]);
      }
      own[ch].phase = phase;
      if (!anyShifts) continue;
      float cosines[kChunkFrames], cosinesB[kChunkFrames];
      sinesOf<true>(arguments, frames, cosines);
      sinesOf<true>(argumentsB, frames, cosinesB);
      for (int32_t i = 0; i < frames; ++i) {
        if (!shifts(cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]])) continue;
        tapWeights(cosines[i], cosinesB[i], cc.part.taps[ch][i]);
      }
    }
    if (inStep) own[1].phase = own[0].phase;
    for (int32_t i = 0; i < frames; ++i) {
      const int32_t k = controlIndex<Constant>(i);
      cc.modulation[0][i] = cc.modulation[1][i] =
          shifterInputPosition(cc.delaySamples[k], cc.shapes[cc.shapeIndex[k]]);
    }
  }

  // The shifter of one channel for one frame: it writes and reads only its
  // own line. Each tap's depth changes by (1 - rho) samples per sample, so
  // the taps read rho times as fast as the line is written. (A loop of its
  // own keeps these reads of fresh memory away from the delay line's writes,
  // which they would otherwise be made to wait for.) Frame i of channel
  // `channel` takes its windows from the chunk's part.
  [[gnu::always_inline]] static void shiftStage(Local& v, const ChunkPart& part, int32_t channel,
                                                int32_t i, const Shape& c, Feed<FeedPart>& f) {
    if (!shifts(c)) return;
    v.lineData[v.writePos] = f.part.input;
    v.writePos = (v.writePos + 1) & v.mask;
    const Taps& taps = part.taps[part.source[channel]][i];
    const float a1 = readDelay(v.lineData, v.mask, v.writePos, taps.depth1);
    const float a2 = readDelay(v.lineData, v.mask, v.writePos, taps.depth2);
    f.part.shifted = std::fma(taps.w1, a1, taps.w2 * a2);
  }

  // The shifter stages of frames 0 .. count - 1 of both channels, after
  // their reads ran ahead. When the channels use the same windows and their
  // shifter lines run in step (the same write position and length, as they
  // are unless a rate change left one voice without memory) each tap reads
  // the same slots of both lines, so its position is split once for both.
  template <bool Constant>
  [[gnu::always_inline]] static void shiftAhead(Local& left, Local& right, const Chunk& cc,
                                                int32_t count, FeedTable<FeedColumns>& feed) {
    if (cc.part.source[1] != 0 || left.writePos != right.writePos || left.mask != right.mask) {
      for (int32_t i = 0; i < count; ++i) {
        const Shape& shape = cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]];
        Feed<FeedPart> l{feed.read[i][0], {feed.part.input[i][0], 0.0f}};
        Feed<FeedPart> r{feed.read[i][1], {feed.part.input[i][1], 0.0f}};
        shiftStage(left, cc.part, 0, i, shape, l);
        shiftStage(right, cc.part, 1, i, shape, r);
        feed.part.shifted[i][0] = l.part.shifted;
        feed.part.shifted[i][1] = r.part.shifted;
      }
      return;
    }
    float* const lineL = left.lineData;
    float* const lineR = right.lineData;
    const int32_t mask = left.mask;
    int32_t writePos = left.writePos;
    for (int32_t i = 0; i < count; ++i) {
      if (!shifts(cc.shapes[cc.shapeIndex[controlIndex<Constant>(i)]])) continue;
      lineL[writePos] = feed.part.input[i][0];
      lineR[writePos] = feed.part.input[i][1];
      writePos = (writePos + 1) & mask;
      const Taps& taps = cc.part.taps[0][i];
      const SplitPosition p1 = splitPosition(taps.depth1);
      const SplitPosition p2 = splitPosition(taps.depth2);
      const RingSlots s1 = ringSlots(mask, writePos, p1.whole);
      const RingSlots s2 = ringSlots(mask, writePos, p2.whole);
      const float a1L = interpolate(p1.fraction, lineL[s1.newer], lineL[s1.older]);
      const float a2L = interpolate(p2.fraction, lineL[s2.newer], lineL[s2.older]);
      const float a1R = interpolate(p1.fraction, lineR[s1.newer], lineR[s1.older]);
      const float a2R = interpolate(p2.fraction, lineR[s2.newer], lineR[s2.older]);
      feed.part.shifted[i][0] = std::fma(taps.w1, a1L, taps.w2 * a2L);
      feed.part.shifted[i][1] = std::fma(taps.w1, a1R, taps.w2 * a2R);
    }
    left.writePos = writePos;
    right.writePos = writePos;
  }

  // One frame of one voice's shifter while it runs, the short block's forms
  // of modulate and shiftStage: the window's phase moves on and gives the
  // taps' depths and the arguments of the weights' cosines (windowFrame);
  // then, the weights made (tapWeights), the shifter writes the frame's
  // input and reads its taps (shiftFrame), the operations of a chunk's.
  [[gnu::always_inline]] static void windowFrame(Local& v, const Shape& c, Taps& t,
                                                 float& argument1, float& argument2) {
    v.phase = wrapPhase(v.phase + c.phaseStep);
    tapDepths(v.phase, c.pitchWindowSamples, v.maxTap, t, argument1, argument2);
  }
  [[gnu::always_inline]] static float shiftFrame(Local& v, const Taps& t, float input) {
    v.lineData[v.writePos] = input;
    v.writePos = (v.writePos + 1) & v.mask;
    const float a1 = readDelay(v.lineData, v.mask, v.writePos, t.depth1);
    const float a2 = readDelay(v.lineData, v.mask, v.writePos, t.depth2);
    return std::fma(t.w1, a1, t.w2 * a2);
  }

  // The shifter's output recirculates, clipped after the filter; at n = 0
  // the plain read does.
  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, Pair shifted,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return softClip(band(c.semitones == 0 ? read : shifted));
  }
};

}  // namespace echo
