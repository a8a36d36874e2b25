// Delay memory of the echo: sizing it for a sample rate, and clearing it.
#include <algorithm>
#include <cstddef>

#include "engine/dsp.h"
#include "engine/orvel9.h"

namespace {

// The longest usable delay and the longest shifter tap, seconds.
constexpr double kMaxDelaySeconds = 2.7;
constexpr double kMaxPitchTapSeconds = 0.15;
// Each reverse buffer holds the longest delay and this many samples more.
constexpr int32_t kReverseSpareSamples = 8;
// The smallest ring buffer, samples.
constexpr int32_t kMinRingLength = 16;
// The smoothers' time constants, seconds.
constexpr float kDelayGlideSeconds = 0.11f;
constexpr float kFeedbackGlideSeconds = 0.025f;  // also the mix's
constexpr float kTweakGlideSeconds = 0.03f;      // also the tweez's

int32_t powerOfTwoAtLeast(int32_t samples) {
  int32_t length = kMinRingLength;
  while (length < samples) length *= 2;
  return length;
}

// A buffer of `size` zeros for `buffer`: the same size is cleared in place,
// another size is allocated afresh. Throws on allocation failure with
// `buffer` unchanged.
void zeroedBuffer(std::vector<float>& buffer, std::vector<float>& fresh, size_t size) {
  if (buffer.size() == size) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    fresh.clear();
    return;
  }
  std::vector<float>(size, 0.0f).swap(fresh);
}

void commit(std::vector<float>& buffer, std::vector<float>& fresh) {
  if (!fresh.empty()) {
    buffer.swap(fresh);
    std::vector<float>().swap(fresh);
  }
}

void clear(std::vector<float>& buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); }

// What prepare and reset both start afresh in a voice: the write positions,
// the reverse recording and the shifter window. (After a prepare the old
// positions may lie beyond the new, shorter buffers, and no reset need
// follow.)
void restartPositions(EchoVoice& voice) {
  voice.writePos = 0;
  voice.pitchWritePos = 0;
  voice.reverseActive = 0;
  voice.reverseWritePos = 0;
  voice.reverseSegment = 0;
  voice.reversePlayLength = 0;
  voice.pitchPhase = 0.0f;
}

// Sizes one voice. Every buffer is made before any field changes, so a
// failed allocation leaves the voice as it was (consistent, old size).
void prepareVoice(EchoVoice& voice, int32_t maxDelay, int32_t pitchMax) {
  const int32_t lineLength = powerOfTwoAtLeast(maxDelay + 2);
  const int32_t pitchLength = powerOfTwoAtLeast(pitchMax + 2);
  const size_t reverseLength = static_cast<size_t>(maxDelay) + kReverseSpareSamples;

  std::vector<float> line, pitch, reverse0, reverse1;
  zeroedBuffer(voice.delayLine, line, static_cast<size_t>(lineLength));
  zeroedBuffer(voice.pitchLine, pitch, static_cast<size_t>(pitchLength));
  zeroedBuffer(voice.reverseBuffers[0], reverse0, reverseLength);
  zeroedBuffer(voice.reverseBuffers[1], reverse1, reverseLength);

  commit(voice.delayLine, line);
  commit(voice.pitchLine, pitch);
  commit(voice.reverseBuffers[0], reverse0);
  commit(voice.reverseBuffers[1], reverse1);

  voice.delayMask = lineLength - 1;
  voice.maxDelay = maxDelay;
  voice.pitchMask = pitchLength - 1;
  voice.pitchMax = pitchMax;
  restartPositions(voice);
}

}  // namespace

bool EchoVoice::ready() const {
  return !delayLine.empty() && delayLine.size() == static_cast<size_t>(delayMask) + 1 &&
         pitchLine.size() == static_cast<size_t>(pitchMask) + 1 && maxDelay >= 1 &&
         delayLine.size() >= static_cast<size_t>(maxDelay) + 2 &&
         pitchLine.size() >= static_cast<size_t>(pitchMax) + 2 &&
         reverseBuffers[0].size() == static_cast<size_t>(maxDelay) + kReverseSpareSamples &&
         reverseBuffers[1].size() == static_cast<size_t>(maxDelay) + kReverseSpareSamples;
}

void Orvel9::prepare(double sampleRate, int32_t /*maxBlockSize*/) {
  const double rate = echo::usableSampleRate(sampleRate);
  const int32_t maxDelay = static_cast<int32_t>(rate * kMaxDelaySeconds);
  const int32_t pitchMax = static_cast<int32_t>(rate * kMaxPitchTapSeconds);
  // The voices' readiness as this prepare leaves them, whether it sizes both
  // or its allocation fails on the way (each voice is then consistent at its
  // old or its new size).
  try {
    prepareVoice(voices[0], maxDelay, pitchMax);
    prepareVoice(voices[1], maxDelay, pitchMax);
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
}

void Orvel9::reset() {
  for (EchoVoice& voice : voices) {
    // Buffers that prepare has not made yet are empty and stay so.
    clear(voice.delayLine);
    clear(voice.pitchLine);
    clear(voice.reverseBuffers[0]);
    clear(voice.reverseBuffers[1]);
    restartPositions(voice);
    voice.toneState = 0.0f;
    voice.lowCutState = 0.0f;
    voice.loResHeld = 0.0f;
    voice.loResCounter = 0.0f;
    voice.modPhase = 0.0f;
    voice.noiseLevel = 0.0f;
    // noiseSeed runs on: the noise sequence continues across resets.
  }
  firstBlock = true;
  mixCurrent = mixTarget = getParamPlain(kParamMix) * 0.01f;
  tweakCurrent = tweakTarget = getParamPlain(kParamTweak) * 0.01f;
  tweezCurrent = tweezTarget = getParamPlain(kParamTweez) * 0.01f;
  lfoPhaseA = lfoPhaseB = lfoPhaseC = 0.0f;
  envelope = 0.0f;
  duckLevel = 0.0f;
  swellGain = 0.0f;
}
