// The block setup of the echo: the nine parameters mapped once per block to
// the control targets, the model's filter coefficients and the level gain
// (each derived value kept in Orvel9::derived while its keys stay put);
// then the block machinery (dispatch.cpp) renders the block for the selected
// model.
// [audio thread]
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/dsp.h"
#include "engine/marshal.h"
#include "engine/models.h"
#include "engine/orvel9.h"
#include "engine/render.h"

namespace {

using namespace echo;

// The delay time's limits, ms, and the tempo a host may announce, bpm.
constexpr float kMinDelayMs = 5.0f;
constexpr float kMaxDelayMs = 2500.0f;
constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 999.0;
constexpr float kDefaultTempo = 120.0f;
// "repeats" 100 % is a feedback of 1.05.
constexpr float kFeedbackAtFullRepeats = 1.05f;
// The corners' limits, Hz: the tone at least 200 Hz and at most 0.45 of the
// rate, the low cut 10 Hz .. 2 kHz.
constexpr float kMinToneHz = 200.0f;
constexpr float kMaxToneFraction = 0.45f;
constexpr float kMinLowCutHz = 10.0f;
constexpr float kMaxLowCutHz = 2000.0f;

// Without delay memory (process called before prepare, or a prepare that
// failed to allocate), or at a model number outside the list, the effect
// passes the input times the output level, as at mix 0, and leaves its state
// alone.
void renderDry(Orvel9& /*e*/, const echo::BlockIo& io) {
  const float levelGain = io.levelGain;
  for (int32_t i = 0; i < io.numFrames; ++i) {
    float l = levelGain * echo::finiteOrZero(io.in0 ? io.in0[i] : 0.0f);
    float r = levelGain * echo::finiteOrZero(io.in1 ? io.in1[i] : 0.0f);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (io.out0) io.out0[i] = l;
    if (io.out1) io.out1[i] = r;
  }
}

}  // namespace

// Where no cell write was counted since the last block, the rate's and
// the tempo's bits are those of the last block, and nothing made the keys
// stale, the last block's targets, corners, level and renderer stand: a
// block then reads one counter, compares its keys and renders.
void Orvel9::process(kiv::ProcessBlock& block) {
  const uint32_t writes = paramWrites.load(std::memory_order_acquire);
  uint64_t hostRate;
  std::memcpy(&hostRate, &block.sampleRate, sizeof hostRate);
  // (One test of the differences, not a branch for each; the other way is
  // a call of its own, so this one keeps nothing across a call but the
  // render's.)
  uint64_t moved = (writes ^ blockKeys_.writes) | (hostRate ^ blockKeys_.hostRate);
  if (blockKeys_.sync) moved |= tempoBitsOf(block) ^ blockKeys_.tempo;
  if (__builtin_expect(moved != 0, 0)) {
    refreshAndRender(block);
    return;
  }
  render(block);
}

// (The count and the rate's bits taken again here, so the test above keeps
// nothing across the call: the count only grows, and is still taken before
// the cells are read.)
[[gnu::noinline]] void Orvel9::refreshAndRender(kiv::ProcessBlock& block) {
  const uint32_t writes = paramWrites.load(std::memory_order_acquire);
  uint64_t hostRate;
  std::memcpy(&hostRate, &block.sampleRate, sizeof hostRate);
  refreshTargets(block, writes, hostRate);
  render(block);
}

static_assert(offsetof(BlockIo, in1) == offsetof(BlockIo, in0) + sizeof(float*) &&
                  offsetof(BlockIo, out1) == offsetof(BlockIo, out0) + sizeof(float*),
              "each pair of channels lies as the host's arrays do");

// The host's channels as the passes take them: with fewer than two, one
// channel serves both sides, and none reads as silence or is not written.
// (The block's BlockIo is the object's own, its level written with the
// targets, so the renderer is the block's last step, a jump.)
inline void Orvel9::render(const kiv::ProcessBlock& block) {
  const int32_t numFrames = block.numFrames;
  BlockIo& io = blockIo_;
  float* const* const in = block.inputs;
  float* const* const out = block.outputs;
  if (__builtin_expect(in != nullptr && out != nullptr &&
                           ((block.numInputs >= 2) & (block.numOutputs >= 2)) && numFrames >= 1,
                       1)) {
    // Each pair copied as it lies, two pointers in a row on both sides.
    std::memcpy(&io.in0, in, 2 * sizeof(float*));
    std::memcpy(&io.out0, out, 2 * sizeof(float*));
  } else {
    if (numFrames < 1) return;
    io.in0 = io.in1 = (in != nullptr && block.numInputs >= 1) ? in[0] : nullptr;
    if (in != nullptr && block.numInputs >= 2) io.in1 = in[1];
    io.out0 = io.out1 = (out != nullptr && block.numOutputs >= 1) ? out[0] : nullptr;
    if (out != nullptr && block.numOutputs >= 2) io.out1 = out[1];
  }
  io.numFrames = numFrames;
  blockKeys_.renderer(*this, io);
}

// The cells compared with the bits the targets were made from only when a
// write was counted (or the keys were stale); the targets made again when a
// cell, the rate or the tempo moved, or the keys were stale. The count is
// taken before the cells are read: a write counted after it is compared
// next block.
void Orvel9::refreshTargets(const kiv::ProcessBlock& block, uint32_t writes, uint64_t hostRate) {
  const uint64_t tempo = blockKeys_.sync ? tempoBitsOf(block) : 0;
  const float sr = static_cast<float>(usableSampleRate(block.sampleRate));
  blockSampleRate = sr;
  echo::setSharedSteps(derived, sr);
  const bool stale = blockKeys_.writes == kStale;
  uint32_t moved = 0;
  if (writes != blockKeys_.writes) {
    std::atomic<float>* const* const cellOf = paramValues.data();
    for (int32_t k = 0; k < kParamCount; ++k) {
      moved |= bitsOf(*cellOf[k]) ^ blockKeys_.cells[k];
    }
    blockKeys_.writes = writes;
  }
  if (moved != 0 || stale || !sameBits(sr, blockKeys_.rate) || tempo != blockKeys_.tempo) {
    updateTargets(block, sr);
  }
  blockKeys_.hostRate = hostRate;
}

uint32_t Orvel9::bitsOf(const std::atomic<float>& cell) {
  const float value = cell.load(std::memory_order_relaxed);
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t Orvel9::tempoBitsOf(const kiv::ProcessBlock& block) {
  uint64_t bits;
  std::memcpy(&bits, &block.tempo, sizeof bits);
  return bits;
}

float Orvel9::tempoOf(const kiv::ProcessBlock& block) {
  return (block.tempo > kMinTempo && block.tempo < kMaxTempo) ? static_cast<float>(block.tempo)
                                                               : kDefaultTempo;
}

// The nine parameters mapped to the control targets, the level gain and the
// model's filter corners, from one read of each cell; then the keys they
// were made from (the bits read, so a cell written since the comparison in
// process is taken now and compared against next block).
void Orvel9::updateTargets(const kiv::ProcessBlock& block, float sr) {
  // Whatever moved, the next short block looks at the controls again.
  derived.shortBlockReady = false;
  uint32_t cells[kParamCount];
  for (int32_t k = 0; k < kParamCount; ++k) cells[k] = bitsOf(*paramValues[static_cast<size_t>(k)]);

  // The "model" choice holds the numbers of the list, 0 .. kModelCount - 1.
  const int32_t model = roundToInt(plainParam(kParamModel, cells));
  const bool known = model >= 0 && model < kModelCount;

  const bool sync = roundToInt(plainParam(kParamSync, cells)) == 1;
  const float bpm = sync ? tempoOf(block) : 0.0f;
  float delayMs;
  if (sync) {
    int32_t row = roundToInt(plainParam(kParamDiv, cells));
    const int32_t lastRow = static_cast<int32_t>(DivisionTable.size()) - 1;
    if (row < 0) row = 0;
    if (row > lastRow) row = lastRow;
    delayMs = DivisionTable[static_cast<size_t>(row)].beats * 60.0f / bpm * 1000.0f;
  } else {
    delayMs = plainParam(kParamTime, cells);
  }
  delayTarget =
      (delayMs < kMinDelayMs ? kMinDelayMs : std::fmin(delayMs, kMaxDelayMs)) * 0.001f * sr;

  const float repeats = plainParam(kParamRepeats, cells);
  if (firstBlock) {
    delayCurrent = delayTarget;
    feedbackCurrent = feedbackTarget = repeats * 0.01f * kFeedbackAtFullRepeats;
    firstBlock = false;
  }
  feedbackTarget = repeats * 0.01f * kFeedbackAtFullRepeats;
  mixTarget = plainParam(kParamMix, cells) * 0.01f;
  tweakTarget = plainParam(kParamTweak, cells) * 0.01f;
  tweezTarget = plainParam(kParamTweez, cells) * 0.01f;
  const float output = plainParam(kParamOutput, cells);
  if (!derived.output.matches(output)) {
    derived.levelGain = crmath::pow(10.0f, output * 0.05f);
    derived.output.set(output);
  }

  // The corners follow the block's targets, not the smoothed values.
  if (known && (derived.cornerModel != model || !derived.cornerTweak.matches(tweakTarget) ||
                !derived.cornerTweez.matches(tweezTarget) || !derived.cornerRate.matches(sr))) {
    const Corners corners = modelCorners(model, tweakTarget, tweezTarget);
    const float toneHz =
        corners.toneHz < kMinToneHz ? kMinToneHz : std::fmin(corners.toneHz, kMaxToneFraction * sr);
    const float lowCutHz =
        corners.lowCutHz < kMinLowCutHz ? kMinLowCutHz : std::fmin(corners.lowCutHz, kMaxLowCutHz);
    derived.toneCoef = cornerCoefficient(toneHz, sr);
    derived.lowCutCoef = cornerCoefficient(lowCutHz, sr);
    derived.cornerModel = model;
    derived.cornerTweak.set(tweakTarget);
    derived.cornerTweez.set(tweezTarget);
    derived.cornerRate.set(sr);
  }

  // The voices' filters take the corners' coefficients here, the only
  // place they change.
  for (EchoVoice& voice : voices) {
    voice.toneCoef = derived.toneCoef;
    voice.lowCutCoef = derived.lowCutCoef;
  }

  for (int32_t k = 0; k < kParamCount; ++k) blockKeys_.cells[k] = cells[k];
  blockKeys_.rate = sr;
  blockKeys_.tempo = sync ? tempoBitsOf(block) : 0;
  blockKeys_.sync = sync;
  // Without delay memory, or at a model number outside the list (which no
  // value of the parameter gives), the effect passes the input dry.
  blockKeys_.renderer = known && memoryReady_ ? echo::rendererOf(model) : &renderDry;
  blockIo_.levelGain = derived.levelGain;
}

float Orvel9::plainParam(int32_t index, const uint32_t (&cells)[kParamCount]) {
  float normalized;
  std::memcpy(&normalized, &cells[index], sizeof normalized);
  Derived::Plain& cache = derived.plain[index];
  if (!cache.normalized.matches(normalized)) {
    cache.plain = params[static_cast<size_t>(index)].toPlain(normalized);
    cache.normalized.set(normalized);
  }
  return cache.plain;
}
