// The loop of the frame-by-frame echo (reference.h) around its models:
// memory, smoothing, the shared oscillators, the input follower, input
// bounds and the mix. Each model's own formula is in its file beside this.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/models.h"
#include "tests/engine/reference/reference.h"

namespace enginetest {

namespace reference {

// Renders the echo a frame at a time. Once per block, process turns the plain parameters into
// targets, filter coefficients and a model chosen by name; then, for each frame, it glides the
// controls, advances the oscillators and follower, passes a Frame to the model and mixes the Out
// it fills. prepare must run before process, because the models index memory it sizes. reset
// zeroes that memory and arms firstBlock_, so the next rendered block starts on its delay and
// feedback without a glide.
extern const Model kTubeEcho, kTapeEcho, kMultiHead, kSweepEcho, kAnalog, kAnalogMod, kLoRes,
    kDigital, kDigitalMod, kDualDelay, kPingPong, kPitchEcho, kReverse, kDucked, kAutoVol;

// Every model the reference has a formula for. A model joins the list here
// once its file is written.
const std::vector<const Model*>& models() {
  // Only addresses are stored, so the list is right whenever the first call builds it.
  static const std::vector<const Model*> list = {
      &kTubeEcho,  &kTapeEcho,  &kMultiHead, &kSweepEcho,  &kAnalog,
      &kAnalogMod, &kLoRes,     &kDigital,   &kDigitalMod, &kDualDelay,
      &kPingPong,  &kPitchEcho, &kReverse,   &kDucked,     &kAutoVol};
  return list;
}

const Model* modelNamed(const char* name) {
  // The match is exact, case and punctuation included; a name that differs from the engine's table
  // gives null, and process then renders nothing.
  for (const Model* m : models())
    if (std::strcmp(m->name, name) == 0) return m;
  return nullptr;
}

}  // namespace reference

namespace {

using namespace reference;

// Far enough below float's limit near 2^128 that sums such as Dual Delay's xL + xR stay finite.
constexpr float kInputLimit = 1.2676506e30f;  // 2^100

// A step that no longer moves the value ends the glide on the target.
float smooth(float current, float target, float coef) {
  const float next = std::fma(coef, target - current, current);
  // The equality test matters for long delays: near 100000 samples floats lie 1/128 apart, so at
  // 48 kHz, with a coefficient of about 0.00019, steps round away some 20 samples short and the
  // value jumps to the target.
  if (next == current || std::fabs(target - next) < 1e-6f) return target;
  return next;
}

float smoothingCoefficient(float sr, float seconds) {
  // The time constant in samples: 0.025 s at 48 kHz is 1200, a coefficient of about 0.00083. At
  // one sample or less the value follows its target at once.
  const float t = sr * seconds;
  return t <= 1.0f ? 1.0f : 1.0f - crmath::exp(-1.0f / t);
}

float cornerCoefficient(float hz, float sr) {
  float w = kTwoPi * hz / sr;
  // Written as a negation so that a NaN becomes 0 too.
  if (!(w > 0.0f)) w = 0.0f;
  return std::min(1.0f - crmath::exp(-w), 1.0f);
}

int32_t powerOfTwoAtLeast(int32_t samples) {
  // The mask arithmetic needs a power of two: 129602 samples become 131072.
  int32_t length = 16;
  while (length < samples) length *= 2;
  return length;
}

}  // namespace

void ReferenceEcho::prepare(double sampleRate) {
  double rate = sampleRate;
  // Also catches NaN, which fails every comparison.
  if (!(rate >= 1.0)) rate = 1.0;
  if (rate > 1.0e6) rate = 1.0e6;
  const int32_t maxDelay = static_cast<int32_t>(rate * 2.7);
  const int32_t pitchMax = static_cast<int32_t>(rate * 0.15);
  for (Voice& v : echo_.voices) {
    // The 2 spare samples cover the interpolated read, which at full depth also touches the sample
    // one older.
    const int32_t length = powerOfTwoAtLeast(maxDelay + 2);
    const int32_t pitchLength = powerOfTwoAtLeast(pitchMax + 2);
    v.line.assign(static_cast<size_t>(length), 0.0f);
    v.mask = length - 1;
    v.maxDelaySamples = maxDelay;
    v.writePos = 0;
    v.pitchLine.assign(static_cast<size_t>(pitchLength), 0.0f);
    v.pitchMask = pitchLength - 1;
    v.pitchMaxSamples = pitchMax;
    v.pitchWritePos = 0;
    v.pitchPhase = 0.0f;
    // Indexed directly from 0 without a mask, so no power of two is needed.
    for (std::vector<float>& r : v.reverse) r.assign(static_cast<size_t>(maxDelay) + 8, 0.0f);
    // A segment of 0 makes Reverse pick a length on its next frame; a play length of 0 keeps it
    // silent until a recording is finished.
    v.reverseActive = v.reverseWritePos = v.reverseSegment = v.reversePlayLength = 0;
  }
  const float sr = static_cast<float>(rate);
  delayCoef_ = smoothingCoefficient(sr, 0.11f);
  feedbackCoef_ = mixCoef_ = smoothingCoefficient(sr, 0.025f);
  tweakCoef_ = tweezCoef_ = smoothingCoefficient(sr, 0.03f);
  sr_ = sr;
}

void ReferenceEcho::reset(const float (&plain)[kParamCount]) {
  for (Voice& v : echo_.voices) {
    std::fill(v.line.begin(), v.line.end(), 0.0f);
    std::fill(v.pitchLine.begin(), v.pitchLine.end(), 0.0f);
    for (std::vector<float>& r : v.reverse) std::fill(r.begin(), r.end(), 0.0f);
    v.writePos = v.pitchWritePos = 0;
    v.reverseActive = v.reverseWritePos = v.reverseSegment = v.reversePlayLength = 0;
    v.pitchPhase = v.toneState = v.lowCutState = 0.0f;
    v.loResHeld = v.loResCounter = v.modPhase = v.noiseLevel = 0.0f;
  }
  // Delay and feedback wait for the next block, since the delay depends on its tempo and rate.
  firstBlock_ = true;
  mix_ = mixTarget_ = plain[kParamMix] * 0.01f;
  tweak_ = tweakTarget_ = plain[kParamTweak] * 0.01f;
  tweez_ = tweezTarget_ = plain[kParamTweez] * 0.01f;
  lfoA_ = lfoB_ = lfoC_ = 0.0f;
  envelope_ = echo_.duckLevel = echo_.swellGain = 0.0f;
}

void ReferenceEcho::process(const float (&plain)[kParamCount], const kiv::ProcessBlock& block) {
  double rate = block.sampleRate;
  if (!(rate >= 1.0)) rate = 1.0;
  if (rate > 1.0e6) rate = 1.0e6;
  const float sr = static_cast<float>(rate);
  sr_ = sr;
  const long number = std::lround(plain[kParamModel]);
  const Model* model = number >= 0 && number < kModelCount
                           ? modelNamed(ModelTable[static_cast<size_t>(number)])
                           : nullptr;
  // Leaves before any target or firstBlock_ changes.
  if (model == nullptr) return;

  float ms = plain[kParamTime];
  if (std::lround(plain[kParamSync]) == 1) {
    const long row = std::max(0L, std::min(std::lround(plain[kParamDiv]), 16L));
    const float bpm =
        block.tempo > 1.0 && block.tempo < 999.0 ? static_cast<float>(block.tempo) : 120.0f;
    // One beat at 120 bpm gives 500 ms.
    ms = DivisionTable[static_cast<size_t>(row)].beats * 60.0f / bpm * 1000.0f;
  }
  delayTarget_ = (ms < 5.0f ? 5.0f : std::fmin(ms, 2500.0f)) * 0.001f * sr;
  // Repeats at 100 gives 1.05, above unity; the soft clip in writeLine bounds the loop.
  feedbackTarget_ = plain[kParamRepeats] * 0.01f * 1.05f;
  if (firstBlock_) {
    delay_ = delayTarget_;
    feedback_ = feedbackTarget_;
    firstBlock_ = false;
  }
  mixTarget_ = plain[kParamMix] * 0.01f;
  tweakTarget_ = plain[kParamTweak] * 0.01f;
  tweezTarget_ = plain[kParamTweez] * 0.01f;
  const float level = crmath::pow(10.0f, plain[kParamOutput] * 0.05f);
  // Takes the targets, not the smoothed values, so the corners hold for the whole block.
  const Corners c = model->corners(tweakTarget_, tweezTarget_);
  toneCoef_ = cornerCoefficient(c.toneHz < 200.0f ? 200.0f : std::fmin(c.toneHz, 0.45f * sr), sr);
  lowCutCoef_ = cornerCoefficient(c.lowCutHz < 10.0f ? 10.0f : std::fmin(c.lowCutHz, 2000.0f), sr);

  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  const float* in0 = hasInputs ? block.inputs[0] : nullptr;
  const float* in1 = hasInputs ? block.inputs[block.numInputs >= 2 ? 1 : 0] : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  float* out0 = hasOutputs ? block.outputs[0] : nullptr;
  float* out1 = hasOutputs ? block.outputs[block.numOutputs >= 2 ? 1 : 0] : nullptr;
  const float maxDelay = static_cast<float>(echo_.voices[0].maxDelaySamples - 64);

  for (int32_t i = 0; i < block.numFrames; ++i) {
    delay_ = smooth(delay_, delayTarget_, delayCoef_);
    feedback_ = smooth(feedback_, feedbackTarget_, feedbackCoef_);
    mix_ = smooth(mix_, mixTarget_, mixCoef_);
    tweak_ = smooth(tweak_, tweakTarget_, tweakCoef_);
    tweez_ = smooth(tweez_, tweezTarget_, tweezCoef_);
    // These advance whichever model plays, so a model change does not restart them.
    lfoA_ = wrap(lfoA_ + 0.35f / sr);
    lfoB_ = wrap(lfoB_ + 0.55f / sr);
    lfoC_ = wrap(lfoC_ + 6.3f / sr);

    // The dry path takes a non-finite sample as 0; the echo takes it bounded
    // to +-2^100 as well.
    Frame f;
    float dry[2];
    const float* in[2] = {in0, in1};
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float sample = in[ch] ? in[ch][i] : 0.0f;
      dry[ch] = std::isfinite(sample) ? sample : 0.0f;
      f.x[ch] = std::max(-kInputLimit, std::min(dry[ch], kInputLimit));
    }
    const float peak = std::max(std::fabs(f.x[0]), std::fabs(f.x[1]));
    // Rises quickly and falls slowly, with steps per sample whatever the rate: from 0, a steady
    // peak of 1 gives 0.02, then 0.0396.
    envelope_ = std::fma(peak > envelope_ ? 0.02f : 0.0008f, peak - envelope_, envelope_);

    float D = delay_;
    // A NaN delay lands on maxDelay. The floor of 8 comes last, so it wins when a very low rate
    // makes maxDelay smaller.
    if (!(D <= maxDelay)) D = maxDelay;
    if (!(D >= 8.0f)) D = 8.0f;
    f.D = D;
    f.g = feedback_, f.k = tweak_, f.z = tweez_, f.mix = mix_;
    f.sr = sr;
    f.envelope = envelope_;
    f.lfoA = lfoA_, f.lfoB = lfoB_, f.lfoC = lfoC_;
    f.toneCoef = toneCoef_, f.lowCutCoef = lowCutCoef_;

    Out o;
    // Defaults set before the call, so a model such as Reverse can replace them; wet has none and
    // must be filled by the model.
    o.dryGain = 1.0f;
    o.wetGain = mix_;
    model->frame(echo_, f, o);

    float y[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
      y[ch] = level * std::fma(o.wet[ch], o.wetGain * 1.2f, dry[ch] * o.dryGain);
      // The dry path is not held to 2^100, so a huge sample times level can still overflow; it
      // goes out as 0.
      if (!std::isfinite(y[ch])) y[ch] = 0.0f;
    }
    // Both inputs were read above, so a block may share its input and output buffers.
    if (out0) out0[i] = y[0];
    if (out1) out1[i] = y[1];
  }
}

}  // namespace enginetest
