// The two voices with buffers of their own besides the delay line.
//
// "Pitch Echo" puts a two-tap pitch shifter into the feedback path: the first
// echo keeps the input's pitch and every repeat is transposed by a further n
// semitones. "Reverse" records input plus feedback in segments as long as the
// delay and plays each finished segment backwards while the next one records.
// [audio thread]
#include "engine/voice.h"

namespace echo {

float pitchEchoVoice(VoiceLocal& v, float x, const VoiceControls& c) {
  const float D = c.delay;
  const float r = readLine(v, D);
  if (c.semitones == 0) {
    // No interval: the plain path; the shifter's buffer and phase stand still.
    feedbackWrite(v, x, c.feedback, softClip(bandFilter(v, r)));
    return r;
  }

  const float W = c.pitchWindow;
  // The line read half a window less deep than the echo, so the taps, which
  // sit 2 .. 2 + W samples deep in the shifter, centre on the echo.
  float q = std::fma(-0.5f, W, D);
  if (q < 8.0f) q = 8.0f;
  const float s = readLine(v, q);
  v.pitchLine[v.pitchWritePos] = s;
  v.pitchWritePos = (v.pitchWritePos + 1) & v.pitchMask;

  // Each tap's depth changes by (1 - rho) samples per sample, so the taps
  // read rho times as fast as the buffer is written. The raised-cosine
  // weights sum to 1 and silence each tap where its position jumps.
  v.pitchPhase = wrapPhase(v.pitchPhase + c.pitchStep);
  const float phase1 = v.pitchPhase;
  const float phase2 = wrapPhase(phase1 + 0.5f);
  const float t1 = limitPosition(std::fma(phase1, W, 2.0f), 1.0f, v.pitchMaxSamples);
  const float t2 = limitPosition(std::fma(phase2, W, 2.0f), 1.0f, v.pitchMaxSamples);
  const float a1 = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, t1);
  const float a2 = readDelay(v.pitchLine, v.pitchMask, v.pitchWritePos, t2);
  const float w1 = std::fma(-0.5f, cosf(kTwoPi * phase1), 0.5f);
  const float w2 = std::fma(-0.5f, cosf(kTwoPi * phase2), 0.5f);
  const float o = std::fma(w1, a1, w2 * a2);

  feedbackWrite(v, x, c.feedback, softClip(bandFilter(v, o)));
  return r;
}

namespace {

// Length of the next recording: the delay, at least 64 samples, at most the
// usable delay; and never more than the buffer holds (below about 21 Hz the
// buffer is shorter than 64 samples).
int32_t segmentLength(const VoiceLocal& v, float D) {
  int32_t length = static_cast<int32_t>(D);
  if (length > v.maxDelay) length = v.maxDelay;
  if (length < 64) length = 64;
  if (length > v.reverseLength) length = v.reverseLength;
  return length;
}

}  // namespace

float reverseVoice(VoiceLocal& v, float x, const VoiceControls& c) {
  const float D = c.delay;
  if (v.reverseSegment < 1) v.reverseSegment = segmentLength(v, D);

  float backward = 0.0f;
  float forward = 0.0f;
  const int32_t pos = v.reverseWritePos;
  const int32_t playLength = v.reversePlayLength;
  if (pos < playLength) {
    const float* finished = v.reverse[1 - v.reverseActive];
    // Fades of 12 ms at each end, at most a quarter of the segment, at least
    // 8 samples.
    int32_t fade = playLength / 4;
    const int32_t fadeTime = static_cast<int32_t>(0.012f * c.sampleRate);
    if (fadeTime < fade) fade = fadeTime;
    if (fade < 8) fade = 8;
    const float fadeSamples = static_cast<float>(fade);
    float a = static_cast<float>(pos) / fadeSamples;
    const float tail = static_cast<float>(playLength - 1 - pos) / fadeSamples;
    if (tail < a) a = tail;
    if (a > 1.0f) a = 1.0f;
    backward = finished[playLength - 1 - pos] * a;
    forward = finished[pos] * a;
  }

  const float u = softClip(bandFilter(v, backward));
  v.reverse[v.reverseActive][pos] = limitedFeedback(x, c.feedback, u);
  v.reverseWritePos = pos + 1;
  if (v.reverseWritePos >= v.reverseSegment) {
    // A new delay time takes effect here, at the segment boundary.
    v.reverseActive = 1 - v.reverseActive;
    v.reverseWritePos = 0;
    v.reversePlayLength = v.reverseSegment;
    v.reverseSegment = segmentLength(v, D);
  }
  // Tweez blends in the same segment played forwards.
  return std::fma(c.tweez, forward, backward);
}

}  // namespace echo
