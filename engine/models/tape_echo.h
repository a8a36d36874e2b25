// "Tape Echo": wow from the shared 0.55 Hz and 6.3 Hz oscillators and
// flutter from the voice's own noise move the read position; the saturator
// comes before the filter in the feedback path.
//
// Frame by frame (the reference echo, tests/engine/reference/tape_echo.cpp):
//   r = read(D + 0.002 sr k^2 (3 S(b) + 0.35 S(c) + 0.4 n))
//   n += 0.0008 (noise - n)
//   line <- x + 0.55 softClip(g band(softClip((1.1 + 0.8z) r)) / 0.55)
// noise: uniform in -1 .. 1, (seed >> 8) 2^-23 - 1 after seed = 1664525 seed
// + 1013904223, each voice's seed from kNoiseSeed.
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"
#include "engine/memory.h"

namespace echo {

struct TapeEcho {
  static constexpr const char* kName = "Tape Echo";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kWowAndFlutter, PostStage::kNone,
                                          MixLaw::kLinear};

  // The shared oscillators of the wow, Hz, and the right channel's lead
  // over the left, turns.
  static constexpr float kWowHz = 0.55f;
  static constexpr float kFlutterHz = 6.3f;
  static constexpr float kRightLeadTurns = 0.25f;
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  // The flutter noise's generator starts here in both voices.
  static constexpr uint32_t kNoiseSeed = 12345;

  // Each voice's flutter noise, its hot state in a block (Local).
  struct Local {
    float noiseLevel = 0.0f;          // the smoothed noise
    uint32_t noiseSeed = kNoiseSeed;  // the generator's state
  };
  struct Voice : Local, VoiceWithoutMemory {
    // The seed runs on: the noise sequence continues across resets.
    void reset() noexcept { noiseLevel = 0.0f; }
  };

  // A chunk's noise: each voice's on entry to each frame, and whose a
  // channel uses (while both generators run in step, both use the left's).
  struct ChunkPart {
    float noise[2][kChunkFrames];
    int32_t source[2];
  };

  static Corners corners(float /*k*/, float z) {
    return {std::fma(-6500.0f, z, 9000.0f), std::fma(200.0f, z, 40.0f)};
  }

  // Swing 0.002 sr k^2 (up to +-7.5 k^2 ms at full wow), pre-gain 1.1 + 0.8 z.
  struct Shape {
    float swingSamples;
    float drive;
  };
  static Shape shape(float k, float z, float sr) {
    Shape c{};
    c.swingSamples = 0.002f * sr * (k * k);
    c.drive = std::fma(0.8f, z, 1.1f);
    return c;
  }
  [[gnu::always_inline]] static float swingSamples(const Shape& c) { return c.swingSamples; }

  // D + depth (3 S(B) + 0.35 S(C) + 0.4 noise), the noise as it was on entry
  // to the frame. (For one frame, float, or four, Quad.)
  template <typename T>
  [[gnu::always_inline]] static T readPosition(T delaySamples, T depthSamples, T sineB, T sineC,
                                               T noise) {
    const T wow = fmaOf(splat<T>(0.35f), sineC, productOf(splat<T>(3.0f), sineB));
    return fmaOf(depthSamples, fmaOf(splat<T>(0.4f), noise, wow), delaySamples);
  }

  // The flutter noise, one step per frame: a 32-bit linear congruential
  // generator, uniform in -1..1, smoothed by a one-pole.
  [[gnu::always_inline]] static void advanceNoise(Local& v) {
    v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
    const float n = std::fma(static_cast<float>(v.noiseSeed >> 8), 1.1920929e-7f, -1.0f);
    v.noiseLevel = onePole(v.noiseLevel, 0.0008f, n);
  }

  // One frame of a voice's noise as controlFrames moves it on: the noise
  // readPosition takes (as it was on entry to the frame), then the
  // generator's step. (The short path's form, per voice: two voices in step
  // draw the same values as the left one's sequence serving both.)
  [[gnu::always_inline]] static float noiseFrame(Local& v) {
    const float noise = v.noiseLevel;
    advanceNoise(v);
    return noise;
  }

  // The control pass's loop over a chunk's frames: each(i), the shared
  // oscillators' step, then the noise of frame i, whose chain from frame to
  // frame would keep a loop of its own waiting. Both voices' generators
  // start alike and draw alike: while their states are the same, the left
  // one's sequence serves both.
  template <class Each>
  [[gnu::always_inline]] static void controlFrames(Local (&own)[2], ChunkPart& part,
                                                   int32_t frames, Each each) {
    Local left = own[0], right = own[1];
    const bool inStep =
        left.noiseSeed == right.noiseSeed && sameBits(left.noiseLevel, right.noiseLevel);
    part.source[0] = 0;
    part.source[1] = inStep ? 0 : 1;
    for (int32_t i = 0; i < frames; ++i) {
      each(i);
      part.noise[0][i] = left.noiseLevel;
      advanceNoise(left);
      if (!inStep) {
        part.noise[1][i] = right.noiseLevel;
        advanceNoise(right);
      }
    }
    if (inStep) right = left;
    own[0] = left;
    own[1] = right;
  }

  // The noise channel `channel` reads, frame by frame.
  [[gnu::always_inline]] static const float* noiseOf(const ChunkPart& part, int32_t channel) {
    return part.noise[part.source[channel]];
  }

  // The saturator before the filter, and no clipper after it.
  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& /*wet*/) {
    return band(softClip(c.drive * read));
  }
};

}  // namespace echo
