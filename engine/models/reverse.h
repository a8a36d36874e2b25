// "Reverse": the voice records input plus feedback in segments as long as
// the delay, in buffers of its own instead of the delay line, and plays each
// finished segment backwards while the next one records; tweez blends in the
// same segment played forwards. Dry and wet meet in an equal-power
// crossfade.
//
// Frame by frame (the reference echo, tests/engine/reference/reverse.cpp):
//   back = rec[L - 1 - pos] a(pos),  fwd = rec[pos] a(pos)
//   rec' <- x + 0.55 softClip(g softClip(band(back)) / 0.55)
//   wet = back + z fwd;  dry gain cos(mix pi/2), wet gain sin(mix pi/2)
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

namespace echo {

struct Reverse {
  static constexpr const char* kName = "Reverse";
  static constexpr ModelTraits kTraits = {VoiceKind::kSegments, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kEqualPower};
  // The wet signal's gain at full mix; the write limit of the recording.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;
  // Each segment buffer holds the longest delay and this many samples more.
  static constexpr int32_t kSpareSamples = 8;

  // Each voice's two segment buffers: the one recording, the one played.
  // The hot state in a block (Local) reaches them through pointers and
  // their length, which take() sets.
  struct Local {
    float* buffer[2] = {nullptr, nullptr};  // buffers' samples
    int32_t length = 0;                     // samples in each buffer
    int32_t active = 0;                     // buffer being recorded, 0 or 1
    int32_t writePos = 0;                   // position within the recording
    int32_t segment = 0;                    // length of the recording, samples
    int32_t playLength = 0;                 // length of the segment played backwards
  };
  struct Voice : Local {
    std::vector<float> buffers[2];  // maxDelay + kSpareSamples samples each

    struct Fresh {
      std::vector<float> buffers[2];
    };
    Fresh fresh(const VoiceSizes& sizes) {
      Fresh f;
      const size_t size = static_cast<size_t>(sizes.maxDelay) + kSpareSamples;
      zeroedBuffer(buffers[0], f.buffers[0], size);
      zeroedBuffer(buffers[1], f.buffers[1], size);
      return f;
    }
    void take(Fresh& f) noexcept {
      commit(buffers[0], f.buffers[0]);
      commit(buffers[1], f.buffers[1]);
      buffer[0] = buffers[0].data();
      buffer[1] = buffers[1].data();
      length = static_cast<int32_t>(buffers[0].size());
      restart();
    }
    void reset() noexcept {
      clear(buffers[0]);
      clear(buffers[1]);
      restart();
    }
    bool ready(const VoiceSizes& sizes) const {
      const size_t size = static_cast<size_t>(sizes.maxDelay) + kSpareSamples;
      return buffers[0].size() == size && buffers[1].size() == size &&
             buffer[0] == buffers[0].data() && buffer[1] == buffers[1].data() &&
             static_cast<size_t>(length) == size;
    }
    void restart() noexcept { active = writePos = segment = playLength = 0; }
  };

  // The only model whose tone follows tweak.
  static Corners corners(float k, float /*z*/) { return {std::fma(10500.0f, k, 1500.0f), 60.0f}; }

  // The longest fade, 12 ms (it depends on the rate alone).
  struct Shape {
    int32_t fadeSamples;
  };
  static Shape shape(float /*k*/, float /*z*/, float sr) {
    Shape c{};
    c.fadeSamples = static_cast<int32_t>(0.012f * sr);
    return c;
  }

  // Length of the next recording: the delay, at least 64 samples, at most
  // the usable delay; and never more than the buffer holds (below about
  // 21 Hz the buffer is shorter than 64 samples).
  [[gnu::always_inline]] static int32_t segmentLength(int32_t maxDelaySamples, int32_t bufferLength,
                                                      float delaySamples) {
    int32_t length = static_cast<int32_t>(delaySamples);
    if (length > maxDelaySamples) length = maxDelaySamples;
    if (length < 64) length = 64;
    if (length > bufferLength) length = bufferLength;
    return length;
  }
  [[gnu::always_inline]] static int32_t segmentLength(const VoiceLocal& v, const Local& r,
                                                      float delaySamples) {
    return segmentLength(v.maxDelaySamples, r.length, delaySamples);
  }

  // The fades at each end of a played segment: 12 ms, at most a quarter of
  // the segment, at least 8 samples.
  [[gnu::always_inline]] static int32_t fadeLength(int32_t playLength, int32_t fadeSamples) {
    int32_t fade = playLength / 4;
    if (fadeSamples < fade) fade = fadeSamples;
    if (fade < 8) fade = 8;
    return fade;
  }

  // The gain of the played segment at pos, tailPos = playLength - 1 - pos.
  // Between the fades both ratios below are at least 1 (positions and
  // lengths are exact in float), so the gain is 1 without dividing.
  [[gnu::always_inline]] static float fadeGain(int32_t pos, int32_t tailPos, int32_t fade) {
    float a = 1.0f;
    if (pos < fade || tailPos < fade) {
      const float fadeLength = static_cast<float>(fade);
      a = static_cast<float>(pos) / fadeLength;
      const float tail = static_cast<float>(tailPos) / fadeLength;
      if (tail < a) a = tail;
      if (a > 1.0f) a = 1.0f;
    }
    return a;
  }

  // The segments move on after the sample at r.writePos - 1 was written: at
  // the segment's end the buffers swap and the next segment starts.
  [[gnu::always_inline]] static void endSegment(const VoiceLocal& v, Local& r,
                                                float delaySamples) {
    if (r.writePos >= r.segment) {
      r.active = 1 - r.active;
      r.writePos = 0;
      r.playLength = r.segment;
      r.segment = segmentLength(v, r, delaySamples);
    }
  }

  // One sample of one channel. A new delay time takes effect at the next
  // segment boundary.
  [[gnu::always_inline]] static float segmentSample(VoiceLocal& v, Local& r, float x,
                                                    float delaySamples, float g, float z,
                                                    const Shape& c) {
    if (r.segment < 1) r.segment = segmentLength(v, r, delaySamples);

    float backward = 0.0f;
    float forward = 0.0f;
    const int32_t pos = r.writePos;
    const int32_t playLength = r.playLength;
    if (pos < playLength) {
      const float* finished = r.buffer[1 - r.active];
      const int32_t tailPos = playLength - 1 - pos;
      const float a = fadeGain(pos, tailPos, fadeLength(playLength, c.fadeSamples));
      backward = finished[tailPos] * a;
      forward = finished[pos] * a;
    }

    const float u = softClip(bandFilter(v, backward));
    r.buffer[r.active][pos] = limitedFeedback(x, g, u, kWriteLimit);
    r.writePos = pos + 1;
    endSegment(v, r, delaySamples);
    return std::fma(z, forward, backward);
  }

  // Both channels' segments in step: the same buffer length, active buffer,
  // write position and lengths, and the same longest delay, so that one
  // segment state serves both from then on.
  [[gnu::always_inline]] static bool segmentsInStep(const Local& l, const Local& r,
                                                    int32_t maxDelayL, int32_t maxDelayR) {
    return l.length == r.length && l.active == r.active && l.writePos == r.writePos &&
           l.segment == r.segment && l.playLength == r.playLength && maxDelayL == maxDelayR;
  }

  // The segments of a short block, both channels in step (segmentsInStep)
  // and started (a length made): one segment state, each channel's buffer
  // recording and buffer played, and the fades of the segment played, as
  // the positions between them (where the gain is 1). Frame by frame
  // (pairFrame) both channels side by side in the lanes of a Pair, each
  // value the one segmentSample computes.
  struct SegmentPair {
    float* record[2];
    float* played[2];
    int32_t active, writePos, segment, playLength;
    int32_t fade, fadeSamples;
    // Positions fade .. playLength - fade - 1, as fade + an unsigned offset
    // below `middle` (0 where the fades meet).
    uint32_t middle;
  };
  [[gnu::always_inline]] static void setFades(SegmentPair& s) {
    s.fade = fadeLength(s.playLength, s.fadeSamples);
    const int32_t middle = s.playLength - 2 * s.fade;
    s.middle = middle > 0 ? static_cast<uint32_t>(middle) : 0u;
  }
  [[gnu::always_inline]] static SegmentPair segmentPair(const Local& l, const Local& r,
                                                        const Shape& c) {
    SegmentPair s;
    s.active = l.active;
    s.record[0] = l.buffer[s.active], s.record[1] = r.buffer[s.active];
    s.played[0] = l.buffer[1 - s.active], s.played[1] = r.buffer[1 - s.active];
    s.writePos = l.writePos;
    s.segment = l.segment;
    s.playLength = l.playLength;
    s.fadeSamples = c.fadeSamples;
    setFades(s);
    return s;
  }
  static void storeSegments(const SegmentPair& s, Local& l, Local& r) {
    l.active = s.active, l.writePos = s.writePos, l.segment = s.segment;
    l.playLength = s.playLength;
    r.active = s.active, r.writePos = s.writePos, r.segment = s.segment;
    r.playLength = s.playLength;
  }
  // One frame of both channels: their input x, the band filters' states and
  // coefficients in lanes; the wet pair. nextLength() gives the next
  // segment's length (segmentLength at the delay), asked at a segment's end.
  template <class NextLength>
  [[gnu::always_inline]] static Pair pairFrame(SegmentPair& s, Pair& lowCutState, Pair& toneState,
                                               Pair lowCutCoef, Pair toneCoef, Pair x, float g,
                                               float z, const NextLength& nextLength) {
    Pair backward(0.0f);
    Pair forward(0.0f);
    const int32_t pos = s.writePos;
    const int32_t playLength = s.playLength;
    if (pos < playLength) {
      const int32_t tailPos = playLength - 1 - pos;
      // (Between the fades, where most frames fall, fadeGain is 1.)
      float a = 1.0f;
      if (__builtin_expect(static_cast<uint32_t>(pos - s.fade) >= s.middle, 0)) {
        a = fadeGain(pos, tailPos, s.fade);
      }
      backward = pairOf(s.played[0][tailPos], s.played[1][tailPos]) * Pair(a);
      forward = pairOf(s.played[0][pos], s.played[1][pos]) * Pair(a);
    }
    const Pair u = softClip(bandFilter(lowCutState, toneState, lowCutCoef, toneCoef, backward));
    const Pair written = limitedFeedback(x, Pair(g), u, kWriteLimit);
    s.record[0][pos] = written[0];
    s.record[1][pos] = written[1];
    s.writePos = pos + 1;
    if (__builtin_expect(s.writePos >= s.segment, 0)) {
      s.active = 1 - s.active;
      float* const played0 = s.played[0];
      float* const played1 = s.played[1];
      s.played[0] = s.record[0], s.played[1] = s.record[1];
      s.record[0] = played0, s.record[1] = played1;
      s.writePos = 0;
      s.playLength = s.segment;
      s.segment = nextLength();
      setFades(s);
    }
    return fmaOf(Pair(z), forward, backward);
  }

  // A constant chunk of both channels whose segments are in step (the same
  // buffer length, active buffer, write position and lengths, as they are
  // unless a rate change left one voice without memory): one segment state
  // serves both. The chunk goes in runs to the segment's end; a run records
  // into one buffer and plays the other, so its reads depend on none of its
  // writes. It first reads both channels' played samples, four frames at a
  // time, each with its fade gain, and makes the wet samples; then both
  // channels' filters go frame by frame in the lanes of a Pair, the one
  // chain from frame to frame; then the clippers and the recording, four
  // frames at a time. Each value is the one segmentSample computes. Returns
  // the frames rendered: none where the segments are not in step, fewer
  // than the chunk's where a segment of no length would follow.
  static int32_t segmentRuns(VoiceLocal (&voice)[2], Local (&reverse)[2],
                             const ChunkControls<Shape>& cc, float (&wet)[2][kChunkFrames]) {
    const VoiceLocal& vL = voice[0];
    const VoiceLocal& vR = voice[1];
    Local r = reverse[0];
    const Local& rR = reverse[1];
    const bool inStep = segmentsInStep(r, rR, vL.maxDelaySamples, vR.maxDelaySamples);
    if (!inStep || r.segment < 1 || r.writePos >= r.segment) return 0;
    const float D = cc.delaySamples[0];
    const float g = cc.feedback[0];
    const float z = cc.tweez[0];
    const Quad gQuad = quadOf(g);
    const Quad zQuad = quadOf(z);
    const Quad zero = quadOf(0.0f);
    const Quad limit = quadOf(kWriteLimit);
    const int32_t fadeSamples = cc.shapes[0].fadeSamples;  // depends on the rate alone
    const Pair lowCutCoef = pairOf(vL.lowCutCoef, vR.lowCutCoef);
    const Pair toneCoef = pairOf(vL.toneCoef, vR.toneCoef);
    Pair lowCutState = pairOf(vL.lowCutState, vR.lowCutState);
    Pair toneState = pairOf(vL.toneState, vR.toneState);
    const int32_t frames = cc.frames;
    int32_t i = 0;
    while (i < frames && r.segment >= 1) {
      const int32_t pos0 = r.writePos;
      const int32_t playLength = r.playLength;
      const int32_t n = frames - i < r.segment - pos0 ? frames - i : r.segment - pos0;
      // Frames 0 .. reading - 1 of the run play the finished segment.
      int32_t reading = playLength - pos0;
      if (reading < 0) reading = 0;
      if (reading > n) reading = n;
      const int32_t fade = fadeLength(playLength, fadeSamples);
      // The gains; between the fades (frames middle0 .. middle1 - 1) 1.
      float gain[kChunkFrames];
      int32_t middle0 = fade - pos0;
      if (middle0 < 0) middle0 = 0;
      if (middle0 > reading) middle0 = reading;
      int32_t middle1 = playLength - fade - pos0;
      if (middle1 > reading) middle1 = reading;
      if (middle1 < middle0) middle1 = middle0;
      int32_t j = 0;
      for (; j < middle0; ++j) gain[j] = fadeGain(pos0 + j, playLength - 1 - pos0 - j, fade);
      for (; j + 4 <= middle1; j += 4) storeQuad(gain + j, quadOf(1.0f));
      for (; j < middle1; ++j) gain[j] = 1.0f;
      for (; j < reading; ++j) gain[j] = fadeGain(pos0 + j, playLength - 1 - pos0 - j, fade);

      const float* const finishedL = reverse[0].buffer[1 - r.active];
      const float* const finishedR = reverse[1].buffer[1 - r.active];
      float* const wetL = wet[0] + i;
      float* const wetR = wet[1] + i;
      float backward[kChunkFrames][2];
      for (j = 0; j + 4 <= reading; j += 4) {
        const int32_t pos = pos0 + j;
        const int32_t tailPos = playLength - 1 - pos;
        const Quad a = loadQuad(gain + j);
        const Quad backwardL = productOf(reversedOf(loadQuad(finishedL + tailPos - 3)), a);
        const Quad backwardR = productOf(reversedOf(loadQuad(finishedR + tailPos - 3)), a);
        const Quad forwardL = productOf(loadQuad(finishedL + pos), a);
        const Quad forwardR = productOf(loadQuad(finishedR + pos), a);
        storeInterleaved(backward + j, backwardL, backwardR);
        storeQuad(wetL + j, fmaOf(zQuad, forwardL, backwardL));
        storeQuad(wetR + j, fmaOf(zQuad, forwardR, backwardR));
      }
      for (; j < reading; ++j) {
        const int32_t pos = pos0 + j;
        const int32_t tailPos = playLength - 1 - pos;
        const float bL = finishedL[tailPos] * gain[j];
        const float bR = finishedR[tailPos] * gain[j];
        backward[j][0] = bL;
        backward[j][1] = bR;
        wetL[j] = std::fma(z, finishedL[pos] * gain[j], bL);
        wetR[j] = std::fma(z, finishedR[pos] * gain[j], bR);
      }
      for (; j + 4 <= n; j += 4) {
        storeInterleaved(backward + j, zero, zero);
        storeQuad(wetL + j, fmaOf(zQuad, zero, zero));
        storeQuad(wetR + j, fmaOf(zQuad, zero, zero));
      }
      for (; j < n; ++j) {
        backward[j][0] = backward[j][1] = 0.0f;
        wetL[j] = wetR[j] = std::fma(z, 0.0f, 0.0f);
      }

      float filtered[kChunkFrames][2];
      float(*f)[2] = filtered;
#pragma GCC unroll 4
      for (const float(*b)[2] = backward; b < backward + n; ++b, ++f) {
        storePair(*f, bandFilter(lowCutState, toneState, lowCutCoef, toneCoef, loadPair(*b)));
      }

      const float* const inL = cc.input[0] + i;
      const float* const inR = cc.input[1] + i;
      float* const recordL = reverse[0].buffer[r.active] + pos0;
      float* const recordR = reverse[1].buffer[r.active] + pos0;
      for (j = 0; j + 4 <= n; j += 4) {
        Quad fL, fR;
        loadDeinterleaved(filtered + j, fL, fR);
        const Quad uL = softClip(fL);
        const Quad uR = softClip(fR);
        storeQuad(recordL + j, fmaOf(limit, softClip(quotientOf(productOf(gQuad, uL), kWriteLimit)),
                                     loadQuad(inL + j)));
        storeQuad(recordR + j, fmaOf(limit, softClip(quotientOf(productOf(gQuad, uR), kWriteLimit)),
                                     loadQuad(inR + j)));
      }
      for (; j < n; ++j) {
        recordL[j] = limitedFeedback(inL[j], g, softClip(filtered[j][0]), kWriteLimit);
        recordR[j] = limitedFeedback(inR[j], g, softClip(filtered[j][1]), kWriteLimit);
      }

      r.writePos = pos0 + n;
      endSegment(vL, r, D);
      i += n;
    }
    voice[0].lowCutState = lowCutState[0], voice[1].lowCutState = lowCutState[1];
    voice[0].toneState = toneState[0], voice[1].toneState = toneState[1];
    reverse[0] = r;
    reverse[1].active = r.active;
    reverse[1].writePos = r.writePos;
    reverse[1].segment = r.segment;
    reverse[1].playLength = r.playLength;
    return i;
  }
};

}  // namespace echo
