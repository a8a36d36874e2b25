// Delay memory of the echo: sizing it for a sample rate, and clearing it.
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/dsp.h"
#include "engine/marshal.h"
#include "engine/memory.h"
#include "engine/orvel9.h"

namespace {

using echo::VoiceSizes;

// The longest usable delay, seconds.
constexpr double kMaxDelaySeconds = 2.7;
// The smoothers' time constants, seconds.
constexpr float kDelayGlideSeconds = 0.11f;
constexpr float kFeedbackGlideSeconds = 0.025f;  // also the mix's
constexpr float kTweakGlideSeconds = 0.03f;      // also the tweez's

template <class States, class Fresh, size_t... I>
void takeAll(States& states, Fresh& fresh, std::index_sequence<I...>) {
  (std::get<I>(states).take(std::get<I>(fresh)), ...);
}

// Sizes one voice. Every buffer (the models' too) is made before any field
// changes, so a failed allocation leaves the voice as it was (consistent,
// old size); then each is committed and the positions start afresh.
void prepareVoice(EchoVoice& voice, const VoiceSizes& sizes) {
  const int32_t lineLength = echo::powerOfTwoAtLeast(sizes.maxDelay + 2);
  std::vector<float> line;
  echo::zeroedBuffer(voice.delayLine, line, static_cast<size_t>(lineLength));
  auto fresh = std::apply([&](auto&... state) { return std::make_tuple(state.fresh(sizes)...); },
                          voice.models);

  echo::commit(voice.delayLine, line);
  voice.delayMask = lineLength - 1;
  voice.maxDelay = sizes.maxDelay;
  voice.writePos = 0;
  takeAll(voice.models, fresh, std::make_index_sequence<std::tuple_size_v<echo::ModelVoices>>{});
}

}  // namespace

bool EchoVoice::ready() const {
  const VoiceSizes sizes = {0.0, maxDelay};
  bool modelsReady = true;
  std::apply([&](const auto&... state) { modelsReady = (state.ready(sizes) && ...); }, models);
  return !delayLine.empty() && delayLine.size() == static_cast<size_t>(delayMask) + 1 &&
         maxDelay >= 1 && delayLine.size() >= static_cast<size_t>(maxDelay) + 2 && modelsReady;
}

void Orvel9::prepare(double sampleRate, int32_t /*maxBlockSize*/) {
  const double rate = echo::usableSampleRate(sampleRate);
  const VoiceSizes sizes = {rate, static_cast<int32_t>(rate * kMaxDelaySeconds)};
  // The rate and the voices' memory change here: the next block makes its
  // targets and chooses its renderer again.
  staleKeys();
  // The voices' readiness as this prepare leaves them, whether it sizes both
  // or its allocation fails on the way (each voice is then consistent at its
  // old or its new size).
  try {
    prepareVoice(voices[0], sizes);
    prepareVoice(voices[1], sizes);
  } catch (...) {
    memoryReady_ = voices[0].ready() && voices[1].ready();
    throw;
  }
  memoryReady_ = voices[0].ready() && voices[1].ready();

  const float sr = static_cast<float>(rate);
  delaySmooth = echo::smoothingCoefficient(sr, kDelayGlideSeconds);
  feedbackSmooth = echo::smoothingCoefficient(sr, kFeedbackGlideSeconds);
  mixSmooth = feedbackSmooth;
  tweakSmooth = echo::smoothingCoefficient(sr, kTweakGlideSeconds);
  tweezSmooth = tweakSmooth;
  blockSampleRate = sr;
  echo::setSharedSteps(derived, sr);
}

void Orvel9::reset() {
  for (EchoVoice& voice : voices) {
    // Buffers that prepare has not made yet are empty and stay so.
    echo::clear(voice.delayLine);
    voice.writePos = 0;
    voice.toneState = 0.0f;
    voice.lowCutState = 0.0f;
    voice.modPhase = 0.0f;
    echo::forEachState(voice.models, [](auto& state) { state.reset(); });
  }
  firstBlock = true;
  staleKeys();
  mixCurrent = mixTarget = getParamPlain(kParamMix) * 0.01f;
  tweakCurrent = tweakTarget = getParamPlain(kParamTweak) * 0.01f;
  tweezCurrent = tweezTarget = getParamPlain(kParamTweez) * 0.01f;
  lfoPhaseA = lfoPhaseB = lfoPhaseC = 0.0f;
  envelope = 0.0f;
  echo::forEachState(posts, [](auto& post) { post.reset(); });
}
