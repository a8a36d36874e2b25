// "Multi-Head": up to three of four playback heads at a quarter, half, three
// quarters and the whole of the delay, chosen by tweak; the wet signal is
// their mix.
//
// Frame by frame (the reference echo, tests/engine/reference/multi_head.cpp):
//   m = sum over playing j of read(max(j D / 4, 8)) / sqrt(count)
//   line <- x + 0.55 softClip(g softClip(band(1.05 m)) / 0.55)
// read(p): the line p samples back, interpolated; S(p): the sine of p
// turns; a, b, c: the shared oscillators, the right channel a quarter turn
// ahead; band: the low cut, then the tone; wet = r where not said.
// [audio thread]
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/block.h"
#include "engine/read_stage.h"

namespace echo {

struct MultiHead {
  static constexpr const char* kName = "Multi-Head";
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kHeads,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
  // The wet signal's gain at full mix; the write limit of the line.
  static constexpr float kWetGain = 1.2f;
  static constexpr float kWriteLimit = 0.55f;

  // The twelve patterns: head j is silent for the pattern L whose bit is set
  // in kHeadOffMasks[j - 1].
  static constexpr int32_t kPatterns = 12;
  static constexpr int32_t kHeadOffMasks[4] = {0x96e, 0x2cd, 0x31b, 0x4b7};

  // The most heads any pattern plays.
  static constexpr int32_t mostActiveHeads() {
    int32_t most = 0;
    for (int32_t pattern = 0; pattern < kPatterns; ++pattern) {
      int32_t count = 0;
      for (int32_t j = 0; j < 4; ++j) count += ((kHeadOffMasks[j] >> pattern) & 1) == 0 ? 1 : 0;
      if (count > most) most = count;
    }
    return most;
  }

  static Corners corners(float /*k*/, float z) { return {std::fma(-5500.0f, z, 9000.0f), 60.0f}; }

  // Pattern L = min(trunc(12 k), 11); its heads ascending and sqrt(count).
  struct Shape {
    int32_t headCount;  // active heads, 1 .. 3
    float heads[3];     // their numbers j (1 .. 4), ascending
    float headNorm;     // sqrt(active heads)
  };
  static Shape shape(float k, float /*z*/, float /*sr*/) {
    Shape c{};
    int32_t pattern = static_cast<int32_t>(static_cast<float>(kPatterns) * k);
    if (pattern > kPatterns - 1) pattern = kPatterns - 1;
    int32_t count = 0;
    for (int32_t j = 0; j < 4; ++j) {
      if (((kHeadOffMasks[j] >> pattern) & 1) == 0) c.heads[count++] = static_cast<float>(j + 1);
    }
    c.headCount = count;
    c.headNorm = sqrtf(static_cast<float>(count));
    return c;
  }

  // The positions of the active heads at the delay D, in their order: head j
  // at j D / 4, at least 8 samples. Returns their count.
  [[gnu::always_inline]] static int32_t headPositions(float delaySamples, const Shape& c,
                                                      float (&position)[3]) {
    const float h = 0.25f * delaySamples;
    const int32_t count = c.headCount;
#pragma GCC unroll 3
    for (int32_t i = 0; i < count; ++i) {
      position[i] = c.heads[i] * h;
      if (position[i] < 8.0f) position[i] = 8.0f;
    }
    return count;
  }

  // The sum of the active heads, 0 plus each in turn; false as readAt when
  // a head cannot be read ahead. (At constant controls the voice pass reads
  // each head in a run of its own, the same sums: readAhead.)
  [[gnu::always_inline]] static bool readHeads(const VoiceLocal& v, int32_t writePos,
                                               float minPosition, float delaySamples,
                                               const Shape& c, float& out) {
    float position[3] = {};
    const int32_t count = headPositions(delaySamples, c, position);
    float sum = 0.0f;
    // Unrolled for the at most three heads: as a loop it costs the compiler
    // registers the read-ahead loop around it needs.
#pragma GCC unroll 3
    for (int32_t i = 0; i < count; ++i) {
      float head;
      if (!readAt(v, writePos, position[i], minPosition, head)) return false;
      sum += head;
    }
    out = sum;
    return true;
  }

  // The heads at constant controls: each head's reads in a run of its own
  // (readRun, or readRunBoth for both channels, Both), added to the column
  // in the heads' order after a 0, so each sum is the one readHeads makes
  // frame by frame. The count of frames read, as readAhead's.
  template <bool Both, class Chunk>
  [[gnu::always_inline]] static int32_t headRuns(const VoiceLocal& v, const VoiceLocal& other,
                                                 int32_t channel, const Chunk& cc,
                                                 FeedTable<>& table) {
    float position[3] = {};
    const int32_t heads = headPositions(cc.delaySamples[0], cc.shapes[cc.shapeIndex[0]], position);
    float nearest = static_cast<float>(cc.frames);
    for (int32_t h = 0; h < heads; ++h) {
      position[h] = limitPosition(position[h], 1.0f, v.maxReadPosition);
      if (position[h] < nearest) nearest = position[h];
    }
    const int32_t ahead = static_cast<int32_t>(nearest);
    for (int32_t i = 0; i < ahead; ++i) {
      if constexpr (Both) {
        table.read[i][0] = table.read[i][1] = 0.0f;
      } else {
        table.read[i][channel] = 0.0f;
      }
    }
    for (int32_t h = 0; h < heads; ++h) {
      if constexpr (Both) {
        readRunBoth<true>(v, other, position[h], ahead, table.read);
      } else {
        readRun<true>(v, position[h], ahead, table.read, channel);
      }
    }
    return ahead;
  }

  // The wet signal is the mix m = sum / sqrt(count); 1.05 m recirculates.
  template <class Band>
  [[gnu::always_inline]] static Pair feedback(const Shape& c, Pair read, NoState /*more*/,
                                              NoState& /*own*/, Band band, Pair& wet) {
    wet = read / splat<Pair>(c.headNorm);
    return softClip(band(1.05f * wet));
  }
};

static_assert(sizeof(MultiHead::Shape::heads) / sizeof(float) == MultiHead::mostActiveHeads(),
              "Shape::heads holds the most heads a pattern plays");

}  // namespace echo
