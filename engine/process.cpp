// Block processing of the echo: the control mapping once per block, then the
// per-sample loop with the smoothers, the shared oscillators, the envelope
// follower, the two inline models "Dual Delay" and "Ping Pong", the voice
// kernel for every other model, the post stages and the dry/wet mix.
// [audio thread]
#include <cmath>

#include "engine/dsp.h"
#include "engine/orvel9.h"
#include "engine/voice.h"

namespace {

using namespace echo;

struct Corners {
  float toneHz;
  float lowCutHz;
};

// Tone and low-cut corners of each model, from the block's tweak k and
// tweez z (0..1). "Reverse" takes its tone from tweak, the others from tweez.
Corners cornerTable(int32_t model, float k, float z) {
  switch (model) {
    case kModelTubeEcho:
      return {std::fma(7000.0f, z, 1800.0f), 60.0f};
    case kModelTapeEcho:
      return {std::fma(-6500.0f, z, 9000.0f), std::fma(200.0f, z, 40.0f)};
    case kModelMultiHead:
      return {std::fma(-5500.0f, z, 9000.0f), 60.0f};
    case kModelSweepEcho:
      return {3500.0f, 80.0f};
    case kModelAnalog:
      return {std::fma(6500.0f, z, 1500.0f), 30.0f * exp2f(4.0f * k)};
    case kModelAnalogMod:
      return {4200.0f, 70.0f};
    case kModelLoRes:
      return {9000.0f, 40.0f};
    case kModelDigital:
      return {z > 0.0f ? 20000.0f * powf(0.1f, 1.0f - z) : 2000.0f, 20.0f * powf(40.0f, k)};
    case kModelDigitalMod:
      return {12000.0f, 40.0f};
    case kModelDualDelay:
      return {9000.0f, 50.0f};
    case kModelPingPong:
      return {std::fma(10500.0f, z, 1500.0f), 60.0f};
    case kModelPitchEcho:
      return {std::fma(9000.0f, z, 1800.0f), 60.0f};
    case kModelReverse:
      return {std::fma(10500.0f, k, 1500.0f), 60.0f};
    case kModelDucked:
      return {10000.0f, 50.0f};
    case kModelAutoVol:
      return {8000.0f, 50.0f};
    default:
      return {12000.0f, 30.0f};
  }
}

// The template argument for model numbers without a model of their own:
// plain voice path, no post stage.
constexpr int32_t kModelOther = kModelCount;

// "Dual Delay" tap ratios, as tuned (0.3333, not 1/3).
constexpr float kDualRatios[7] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.75f, 0.875f, 1.0f};

struct BlockIo {
  const float* in0;  // null reads as silence
  const float* in1;
  float* out0;  // null is not written
  float* out1;
  int32_t numFrames;
  float levelGain;
};

// The per-sample loop for one model. Localize, loop, copy back: the engine's
// and the voices' hot state live in locals for the block.
template <int32_t Model>
void renderBlock(Orvel9& e, const BlockIo& io) {
  const float sr = e.blockSampleRate;
  const float incA = 0.35f / sr;
  const float incB = 0.55f / sr;
  const float incC = 6.3f / sr;
  const float maxD = static_cast<float>(e.voices[0].maxDelay - 64);

  float delayCurrent = e.delayCurrent;
  float feedbackCurrent = e.feedbackCurrent;
  float mixCurrent = e.mixCurrent;
  float tweakCurrent = e.tweakCurrent;
  float tweezCurrent = e.tweezCurrent;
  const float delayTarget = e.delayTarget, delaySmooth = e.delaySmooth;
  const float feedbackTarget = e.feedbackTarget, feedbackSmooth = e.feedbackSmooth;
  const float mixTarget = e.mixTarget, mixSmooth = e.mixSmooth;
  const float tweakTarget = e.tweakTarget, tweakSmooth = e.tweakSmooth;
  const float tweezTarget = e.tweezTarget, tweezSmooth = e.tweezSmooth;
  float lfoA = e.lfoPhaseA, lfoB = e.lfoPhaseB, lfoC = e.lfoPhaseC;
  float envelope = e.envelope;
  float duckLevel = e.duckLevel;
  float swellGain = e.swellGain;
  VoiceLocal voice[2] = {localize(e.voices[0]), localize(e.voices[1])};

  VoiceControls c{};
  c.sampleRate = sr;

  for (int32_t i = 0; i < io.numFrames; ++i) {
    delayCurrent = smoothStep(delayCurrent, delayTarget, delaySmooth);
    feedbackCurrent = smoothStep(feedbackCurrent, feedbackTarget, feedbackSmooth);
    mixCurrent = smoothStep(mixCurrent, mixTarget, mixSmooth);
    tweakCurrent = smoothStep(tweakCurrent, tweakTarget, tweakSmooth);
    tweezCurrent = smoothStep(tweezCurrent, tweezTarget, tweezSmooth);

    lfoA = wrapPhase(lfoA + incA);
    lfoB = wrapPhase(lfoB + incB);

    // The dry path takes the input as it is (a non-finite sample as 0); the
    // engine takes it bounded, so no state can overflow.
    const float dryL = finiteOrZero(io.in0 ? io.in0[i] : 0.0f);
    const float dryR = finiteOrZero(io.in1 ? io.in1[i] : 0.0f);
    const float xL = boundInput(dryL);
    const float xR = boundInput(dryR);

    const float absL = std::fabs(xL), absR = std::fabs(xR);
    const float peak = absL > absR ? absL : absR;
    envelope = std::fma(peak > envelope ? 0.02f : 0.0008f, peak - envelope, envelope);

    lfoC = wrapPhase(lfoC + incC);

    // The lower limit wins: at rates where maxDelay - 64 < 8 the delay is 8
    // and every read position is then limited to the line.
    float D = delayCurrent;
    if (!(D <= maxD)) D = maxD;
    if (!(D >= 8.0f)) D = 8.0f;

    float wetL;
    float wetR;
    float dryGain = 1.0f;
    float wetGain = mixCurrent;

    if constexpr (Model == kModelDualDelay) {
      VoiceLocal& v = voice[0];
      const float d1 = limitPosition(D, 1.0f, v.maxDelaySamples);
      int32_t ratioIndex = static_cast<int32_t>(7.0f * tweakCurrent);
      if (ratioIndex > 6) ratioIndex = 6;
      float d2 = D * kDualRatios[ratioIndex];
      if (d2 < 8.0f) d2 = 8.0f;
      d2 = limitPosition(d2, 1.0f, v.maxDelaySamples);
      const float t1 = readDelay(v.line, v.mask, v.writePos, d1);
      const float t2 = readDelay(v.line, v.mask, v.writePos, d2);
      const float s = bandFilter(v, (t1 + t2) * 0.5f);
      v.line[v.writePos] = std::fma(xL + xR, 0.5f, softClip(feedbackCurrent * s));
      v.writePos = (v.writePos + 1) & v.mask;
      const float cross = 0.5f * tweezCurrent;
      const float direct = std::fma(-0.5f, tweezCurrent, 1.0f);
      wetL = std::fma(t2, cross, t1 * direct);
      wetR = std::fma(t1, cross, t2 * direct);
    } else if constexpr (Model == kModelPingPong) {
      VoiceLocal& left = voice[0];
      VoiceLocal& right = voice[1];
      const float rL = readDelay(left.line, left.mask, left.writePos,
                                 limitPosition(D, 1.0f, left.maxDelaySamples));
      const float rR = readDelay(right.line, right.mask, right.writePos,
                                 limitPosition(D, 1.0f, right.maxDelaySamples));
      const float sL = softClip(bandFilter(left, rL));
      const float sR = softClip(bandFilter(right, rR));
      // The input enters the left line only; each side feeds the other.
      left.line[left.writePos] = std::fma(feedbackCurrent, sR, (xL + xR) * 0.5f);
      right.line[right.writePos] = feedbackCurrent * sL;
      left.writePos = (left.writePos + 1) & left.mask;
      right.writePos = (right.writePos + 1) & right.mask;
      // Tweak sets the width of the repeats: 0 both sides equal, 1 separate.
      const float a = (rL + rR) * 0.5f;
      wetL = std::fma(tweakCurrent, rL - a, a);
      wetR = std::fma(tweakCurrent, rR - a, a);
    } else {
      c.delay = D;
      c.feedback = feedbackCurrent;
      c.tweak = tweakCurrent;
      c.tweez = tweezCurrent;
      c.lfoA = lfoA;
      c.lfoB = lfoB;
      c.lfoC = lfoC;
      derive<Model>(c);
      wetL = processVoice<Model>(voice[0], 0, xL, c);
      wetR = processVoice<Model>(voice[1], 1, xR, c);

      if constexpr (Model == kModelReverse) {
        // Equal-power crossfade of dry and wet.
        dryGain = cosf(mixCurrent * kHalfPi);
        wetGain = sinf(mixCurrent * kHalfPi);
      } else if constexpr (Model == kModelDucked) {
        // Tweak sets the depth of the ducking; a higher tweez recovers slower.
        const float rate =
            envelope > duckLevel ? 0.05f : 0.05f * std::fma(0.004f, 1.0f - tweezCurrent, 0.0004f);
        duckLevel = std::fma(rate, envelope - duckLevel, duckLevel);
        const float duck = 1.0f / std::fma(14.0f * tweakCurrent, duckLevel, 1.0f);
        wetL *= duck;
        wetR *= duck;
      } else if constexpr (Model == kModelAutoVol) {
        // The repeats fade in while the input is quiet (a linear rise over
        // 50 ms .. 1.55 s) and drop out while it is loud.
        const float threshold = std::fma(0.05f, 1.0f - tweezCurrent, 0.003f);
        if (envelope > threshold) {
          swellGain = std::fma(-0.01f, std::fma(4.0f, swellGain, 1.0f), swellGain);
        } else {
          swellGain += 1.0f / (std::fma(1500.0f, tweakCurrent, 50.0f) * 0.001f * sr);
        }
        if (swellGain < 0.0f) swellGain = 0.0f;
        if (swellGain > 1.0f) swellGain = 1.0f;
        wetL *= swellGain;
        wetR *= swellGain;
      }
    }

    const float wetScale = wetGain * 1.2f;
    float outL = io.levelGain * std::fma(wetL, wetScale, dryL * dryGain);
    float outR = io.levelGain * std::fma(wetR, wetScale, dryR * dryGain);
    if (!std::isfinite(outL)) outL = 0.0f;
    if (!std::isfinite(outR)) outR = 0.0f;
    // With one output channel both results go to it, the right one last.
    if (io.out0) io.out0[i] = outL;
    if (io.out1) io.out1[i] = outR;
  }

  e.delayCurrent = delayCurrent;
  e.feedbackCurrent = feedbackCurrent;
  e.mixCurrent = mixCurrent;
  e.tweakCurrent = tweakCurrent;
  e.tweezCurrent = tweezCurrent;
  e.lfoPhaseA = lfoA;
  e.lfoPhaseB = lfoB;
  e.lfoPhaseC = lfoC;
  e.envelope = envelope;
  e.duckLevel = duckLevel;
  e.swellGain = swellGain;
  copyBack(voice[0], e.voices[0]);
  copyBack(voice[1], e.voices[1]);
}

}  // namespace

void Orvel9::process(kiv::ProcessBlock& block) {
  const float sr = static_cast<float>(usableSampleRate(block.sampleRate));
  blockSampleRate = sr;
  const int32_t model = roundToInt(getParamPlain(kParamModel));

  float ms;
  if (roundToInt(getParamPlain(kParamSync)) == 1) {
    int32_t row = roundToInt(getParamPlain(kParamDiv));
    if (row < 0) row = 0;
    if (row > 16) row = 16;
    const float bpm =
        (block.tempo > 1.0 && block.tempo < 999.0) ? static_cast<float>(block.tempo) : 120.0f;
    ms = DivisionTable[static_cast<size_t>(row)].beats * 60.0f / bpm * 1000.0f;
  } else {
    ms = getParamPlain(kParamTime);
  }
  delayTarget = (ms < 5.0f ? 5.0f : std::fmin(ms, 2500.0f)) * 0.001f * sr;

  const float repeats = getParamPlain(kParamRepeats);
  if (firstBlock) {
    delayCurrent = delayTarget;
    feedbackCurrent = feedbackTarget = repeats * 0.01f * 1.05f;
    firstBlock = false;
  }
  feedbackTarget = repeats * 0.01f * 1.05f;
  mixTarget = getParamPlain(kParamMix) * 0.01f;
  tweakTarget = getParamPlain(kParamTweak) * 0.01f;
  tweezTarget = getParamPlain(kParamTweez) * 0.01f;
  const float levelGain = powf(10.0f, getParamPlain(kParamOutput) * 0.05f);

  // The corners follow the block's targets, not the smoothed values.
  const Corners corners = cornerTable(model, tweakTarget, tweezTarget);
  const float toneHz = corners.toneHz < 200.0f ? 200.0f : std::fmin(corners.toneHz, 0.45f * sr);
  const float lowCutHz = corners.lowCutHz < 10.0f ? 10.0f : std::fmin(corners.lowCutHz, 2000.0f);
  const float toneCoef = cornerCoefficient(toneHz, sr);
  const float lowCutCoef = cornerCoefficient(lowCutHz, sr);
  for (EchoVoice& voice : voices) {
    voice.toneCoef = toneCoef;
    voice.lowCutCoef = lowCutCoef;
  }

  if (block.numFrames < 1) return;
  if (!voices[0].ready() || !voices[1].ready()) {
    processDry(block, levelGain);
    return;
  }

  BlockIo io;
  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  io.in0 = hasInputs ? block.inputs[0] : nullptr;
  io.in1 = hasInputs ? (block.numInputs >= 2 ? block.inputs[1] : block.inputs[0]) : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  io.out0 = hasOutputs ? block.outputs[0] : nullptr;
  io.out1 = hasOutputs ? (block.numOutputs >= 2 ? block.outputs[1] : block.outputs[0]) : nullptr;
  io.numFrames = block.numFrames;
  io.levelGain = levelGain;

  switch (model) {
    case 0:
      renderBlock<0>(*this, io);
      break;
    case 1:
      renderBlock<1>(*this, io);
      break;
    case 2:
      renderBlock<2>(*this, io);
      break;
    case 3:
      renderBlock<3>(*this, io);
      break;
    case 4:
      renderBlock<4>(*this, io);
      break;
    case 5:
      renderBlock<5>(*this, io);
      break;
    case 6:
      renderBlock<6>(*this, io);
      break;
    case 7:
      renderBlock<7>(*this, io);
      break;
    case 8:
      renderBlock<8>(*this, io);
      break;
    case 9:
      renderBlock<9>(*this, io);
      break;
    case 10:
      renderBlock<10>(*this, io);
      break;
    case 11:
      renderBlock<11>(*this, io);
      break;
    case 12:
      renderBlock<12>(*this, io);
      break;
    case 13:
      renderBlock<13>(*this, io);
      break;
    case 14:
      renderBlock<14>(*this, io);
      break;
    default:
      renderBlock<kModelOther>(*this, io);
      break;
  }
}

// Without delay memory (process called before prepare, or a prepare that
// failed to allocate) the effect passes the input times the output level, as
// at mix 0, and leaves its state alone.
void Orvel9::processDry(const kiv::ProcessBlock& block, float levelGain) {
  const bool hasInputs = block.inputs != nullptr && block.numInputs >= 1;
  const float* in0 = hasInputs ? block.inputs[0] : nullptr;
  const float* in1 =
      hasInputs ? (block.numInputs >= 2 ? block.inputs[1] : block.inputs[0]) : nullptr;
  const bool hasOutputs = block.outputs != nullptr && block.numOutputs >= 1;
  float* out0 = hasOutputs ? block.outputs[0] : nullptr;
  float* out1 =
      hasOutputs ? (block.numOutputs >= 2 ? block.outputs[1] : block.outputs[0]) : nullptr;
  for (int32_t i = 0; i < block.numFrames; ++i) {
    float l = levelGain * echo::finiteOrZero(in0 ? in0[i] : 0.0f);
    float r = levelGain * echo::finiteOrZero(in1 ? in1[i] : 0.0f);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (out0) out0[i] = l;
    if (out1) out1[i] = r;
  }
}
