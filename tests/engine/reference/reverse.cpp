// "Reverse": no delay line. Each channel records segments of the delay's
// length (64 samples at least) and plays the finished one backwards while
// it records the next, faded in and out over at most 12 ms; tweez adds the
// finished segment forwards. The repeats are recorded with the input. Dry
// and wet meet at equal power.
//   back = rec[L - 1 - pos] a(pos),  fwd = rec[pos] a(pos)
//   rec' <- x + 0.55 softClip(g softClip(band(back)) / 0.55)
//   wet = back + z fwd;  dry gain cos(mix pi/2), wet gain sin(mix pi/2)
#include <algorithm>

#include "tests/engine/reference/common.h"

namespace enginetest::reference {
namespace {

Corners corners(float k, float) { return {std::fma(10500.0f, k, 1500.0f), 60.0f}; }

float channel(Voice& v, const Frame& f, int32_t ch) {
  const int32_t J = v.maxDelaySamples;
  const int32_t bufferLength = static_cast<int32_t>(v.reverse[0].size());
  auto segmentLength = [&] {
    return std::min(std::max(64, std::min(static_cast<int32_t>(f.D), J)), bufferLength);
  };
  if (v.reverseSegment < 1) v.reverseSegment = segmentLength();
  float backward = 0.0f, forward = 0.0f;
  const int32_t pos = v.reverseWritePos;
  const int32_t length = v.reversePlayLength;
  if (pos < length) {
    const std::vector<float>& finished = v.reverse[1 - v.reverseActive];
    const int32_t fade = std::max(8, std::min(length / 4, static_cast<int32_t>(0.012f * f.sr)));
    const float E = static_cast<float>(fade);
    const float a =
        std::min({1.0f, static_cast<float>(pos) / E, static_cast<float>(length - 1 - pos) / E});
    backward = finished[static_cast<size_t>(length - 1 - pos)] * a;
    forward = finished[static_cast<size_t>(pos)] * a;
  }
  const float u = softClip(band(v, f, backward));
  v.reverse[v.reverseActive][static_cast<size_t>(pos)] =
      std::fma(0.55f, softClip(f.g * u / 0.55f), f.x[ch]);
  v.reverseWritePos = pos + 1;
  if (v.reverseWritePos >= v.reverseSegment) {
    v.reverseActive = 1 - v.reverseActive;
    v.reverseWritePos = 0;
    v.reversePlayLength = v.reverseSegment;
    v.reverseSegment = segmentLength();
  }
  return std::fma(f.z, forward, backward);
}

void frame(EchoState& e, const Frame& f, Out& out) {
  eachChannel(e, f, out, channel);
  out.dryGain = crmath::cos(f.mix * kHalfPi);
  out.wetGain = crmath::sin(f.mix * kHalfPi);
}

}  // namespace

extern const Model kReverse = {"Reverse", corners, frame};

}  // namespace enginetest::reference
