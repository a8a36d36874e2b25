// ORVEL-9, the stereo echo: fifteen echo models over two delay voices.
//
// Per block `process` maps the nine parameters to control targets and filter
// coefficients; per sample it smooths the controls, advances three shared
// slow oscillators and an input envelope follower, renders one wet sample per
// channel and mixes it with the dry input. The state below is public so tests
// can inspect it; only the audio thread writes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/derived.h"
#include "engine/model_states.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "framework/plugin.h"

// The running state of one channel. voices[0] is the left channel,
// voices[1] the right. Buffers are sized by Orvel9::prepare only; sizes and
// masks change nowhere else. Besides the shared delay line, filters and
// oscillator, each model's own state (M::Voice), of<M>().
struct EchoVoice {
  std::vector<float> delayLine;  // main ring buffer, power-of-two length
  int32_t delayMask = 0;         // delayLine length - 1
  int32_t maxDelay = 0;          // longest usable delay, samples: trunc(2.7 s x rate)
  int32_t writePos = 0;          // next write index into delayLine

  float toneCoef = 1.0f;     // tone low-pass coefficient, set where the block targets are made
  float toneState = 0.0f;    // tone low-pass state
  float lowCutCoef = 1.0f;   // low-cut low-pass coefficient, set where the block targets are made
  float lowCutState = 0.0f;  // low-cut low-pass state (the high-pass subtracts it)

  float modPhase = 0.0f;  // the voice's own oscillator (Modulation::kOwnOscillator), turns

  echo::ModelVoices models;  // one of each model's M::Voice

  template <class M>
  typename M::Voice& of() {
    return std::get<typename M::Voice>(models);
  }
  template <class M>
  const typename M::Voice& of() const {
    return std::get<typename M::Voice>(models);
  }

  // True when every buffer has the size the masks and limits promise.
  // Processing uses the delay memory only then.
  bool ready() const;
};

// Writes the "parameter count mismatch" warning when `plugin` does not have
// exactly the nine parameters of the echo; true when the count is right.
// Construction goes on either way. [host thread]
bool checkParameterCount(const kiv::Plugin& plugin);

class Orvel9 : public kiv::Plugin {
 public:
  // Registers the nine parameters and sixteen factory programs; every cell
  // then holds its default and program 0 is current (not selected). Throws
  // only on allocation failure. [host thread]
  Orvel9();
  // Releases the right voice's buffers, then the left's; then the base.
  ~Orvel9() override;

  // Sizes the delay memory for the rate and zeroes it; sets the smoothing
  // coefficients. The only engine operation that allocates. The block size is
  // not used. [audio thread, or resume while audio is stopped]
  void prepare(double sampleRate, int32_t maxBlockSize) override;
  // Clears the delay memory and the running state and snaps mix, tweak and
  // tweez to their parameters. Allocation-free. [audio thread, or resume]
  void reset() override;
  // Renders block.numFrames frames: no allocation, no lock, no I/O. A
  // non-finite or null input reads as silence; a null output is not written;
  // a non-finite output sample is written as 0. [audio thread]
  void process(kiv::ProcessBlock& block) override;

  EchoVoice voices[2];

  // Smoothed controls: current value, target, per-sample coefficient.
  float delayCurrent = 0.0f;  // samples
  float delayTarget = 0.0f;
  float delaySmooth = 1.0f;
  float feedbackCurrent = 0.0f;  // gain, 0 .. 1.05
  float feedbackTarget = 0.0f;
  float feedbackSmooth = 1.0f;
  float mixCurrent = 0.0f;  // wet level, 0 .. 1
  float mixTarget = 0.0f;
  float mixSmooth = 1.0f;
  float tweakCurrent = 0.0f;  // 0 .. 1
  float tweakTarget = 0.0f;
  float tweakSmooth = 1.0f;
  float tweezCurrent = 0.0f;  // 0 .. 1
  float tweezTarget = 0.0f;
  float tweezSmooth = 1.0f;

  float blockSampleRate = 48000.0f;  // Hz
  float lfoPhaseA = 0.0f;            // 0.35 Hz oscillator, turns
  float lfoPhaseB = 0.0f;            // 0.55 Hz oscillator, turns
  float lfoPhaseC = 0.0f;            // 6.3 Hz oscillator, turns
  float envelope = 0.0f;             // input peak follower
  echo::ModelPosts posts;            // one of each model's post state, M::Post
  bool firstBlock = true;            // next process snaps delay and feedback
  template <class M>
  typename M::Post& postOf() {
    return std::get<typename M::Post>(posts);
  }
  template <class M>
  const typename M::Post& postOf() const {
    return std::get<typename M::Post>(posts);
  }
  // What the blocks derived from the parameters and the rate, for the next
  // block to reuse while they stay put.
  echo::Derived derived{};

 private:
  // What the last block's targets were made from: every cell's bits, the
  // rate, the tempo and what the cells gave for sync; the write count the
  // cells were last compared at and the host's rate the block rate was made
  // from; and the renderer they chose (the model's, or the dry pass). Every
  // key a block compares is one 64-bit word (and sync).
  struct BlockKeys {
    // paramWrites; kStale, which no count equals, after construction,
    // prepare and reset: the next block makes its targets again.
    uint64_t writes = kStale;
    uint64_t hostRate = 0;  // the bits of the block's sampleRate
    uint64_t tempo = 0;     // the host's tempo's bits, 0 with sync off
    echo::Renderer renderer = nullptr;
    uint32_t cells[kParamCount] = {};
    float rate = 0.0f;
    bool sync = false;
  };
  static constexpr uint64_t kStale = uint64_t{1} << 32;

  // A cell's bits, read relaxed.
  static uint32_t bitsOf(const std::atomic<float>& cell);
  // The tempo the synced delay follows: the host's, within 1 .. 999 bpm,
  // else 120; and the bits of the host's tempo, which it is made from.
  static float tempoOf(const kiv::ProcessBlock& block);
  static uint64_t tempoBitsOf(const kiv::ProcessBlock& block);
  // The keys compared again where the cheap ones moved; the targets made
  // again where the block's inputs did.
  void refreshTargets(const kiv::ProcessBlock& block, uint32_t writes, uint64_t hostRate);
  void refreshAndRender(kiv::ProcessBlock& block);
  // The block's channels resolved (BlockIo) and handed to the renderer.
  void render(const kiv::ProcessBlock& block);
  // The keys made stale (kStale): the next block compares every cell and
  // makes its targets.
  void staleKeys() { blockKeys_.writes = kStale; }
  void updateTargets(const kiv::ProcessBlock& block, float sr);
  // The parameter's plain value at its cell's bits in `cells`; the mapping
  // is evaluated again only when those bits have changed.
  float plainParam(int32_t index, const uint32_t (&cells)[kParamCount]);

  BlockKeys blockKeys_;
  // The channels, length and level of the block being rendered, as the
  // renderer takes them; the level is the targets' (updateTargets).
  echo::BlockIo blockIo_{};
  // Both voices have their delay memory (EchoVoice::ready), as the last
  // prepare left them.
  bool memoryReady_ = false;
};
