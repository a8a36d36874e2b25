// "Reverse": the voice with buffers of its own instead of the delay line. It
// records input plus feedback in segments as long as the delay and plays
// each finished segment backwards while the next one records. ("Pitch Echo",
// whose shifter line comes beside the delay line, runs in the delay-line
// kernel of voice.h.)
// [audio thread]
#include "engine/voice.h"

namespace echo {

namespace {

// Length of the next recording: the delay, at least 64 samples, at most the
// usable delay; and never more than the buffer holds (below about 21 Hz the
// buffer is shorter than 64 samples).
int32_t segmentLength(const VoiceLocal& v, const ReverseLocal& r, float D) {
  int32_t length = static_cast<int32_t>(D);
  if (length > v.maxDelay) length = v.maxDelay;
  if (length < 64) length = 64;
  if (length > r.length) length = r.length;
  return length;
}

[[gnu::always_inline]] inline float reverseVoice(VoiceLocal& v, ReverseLocal& r, float x, float D,
                                                 float g, float z, int32_t fadeTime) {
  if (r.segment < 1) r.segment = segmentLength(v, r, D);

  float backward = 0.0f;
  float forward = 0.0f;
  const int32_t pos = r.writePos;
  const int32_t playLength = r.playLength;
  if (pos < playLength) {
    const float* finished = r.buffer[1 - r.active];
    // Fades of 12 ms at each end, at most a quarter of the segment, at least
    // 8 samples.
    int32_t fade = playLength / 4;
    if (fadeTime < fade) fade = fadeTime;
    if (fade < 8) fade = 8;
    const int32_t tailPos = playLength - 1 - pos;
    float a = 1.0f;
    // Between the fades both ratios below are at least 1 (positions and
    // lengths are exact in float), so the gain is 1 without dividing.
    if (pos < fade || tailPos < fade) {
      const float fadeSamples = static_cast<float>(fade);
      a = static_cast<float>(pos) / fadeSamples;
      const float tail = static_cast<float>(tailPos) / fadeSamples;
      if (tail < a) a = tail;
      if (a > 1.0f) a = 1.0f;
    }
    backward = finished[tailPos] * a;
    forward = finished[pos] * a;
  }

  const float u = softClip(bandFilter(v, backward));
  r.buffer[r.active][pos] = limitedFeedback(x, g, u);
  r.writePos = pos + 1;
  if (r.writePos >= r.segment) {
    // A new delay time takes effect here, at the segment boundary.
    r.active = 1 - r.active;
    r.writePos = 0;
    r.playLength = r.segment;
    r.segment = segmentLength(v, r, D);
  }
  // Tweez blends in the same segment played forwards.
  return std::fma(z, forward, backward);
}

}  // namespace

template <bool Constant>
void reversePass(VoiceLocal& voice, ReverseLocal& reverse, int32_t channel, const ChunkControls& cc,
                 float* wet) {
  VoiceLocal v = voice;
  ReverseLocal r = reverse;
  const int32_t fadeTime = cc.shapes[0].fadeTime;  // depends on the rate alone
  for (int32_t i = 0; i < cc.frames; ++i) {
    const int32_t k = controlIndex<Constant>(i);
    wet[i] = reverseVoice(v, r, cc.input[channel][i], cc.delay[k], cc.feedback[k], cc.tweez[k],
                          fadeTime);
  }
  voice = v;
  reverse = r;
}

template void reversePass<false>(VoiceLocal&, ReverseLocal&, int32_t, const ChunkControls&, float*);
template void reversePass<true>(VoiceLocal&, ReverseLocal&, int32_t, const ChunkControls&, float*);

}  // namespace echo
