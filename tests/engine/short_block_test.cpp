// Short host blocks give the bits long ones give: every model, the same
// session (the same input, the same parameter changes at the same frames)
// rendered in blocks of 1, 2, 3 and 5 frames and in blocks of 128, must
// write the same bits in every output sample. The session holds its
// controls long enough for every smoother to settle, then moves them
// (automation: glides through many short blocks), switches the model away
// and back, and feeds an occasional non-finite or huge input sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/models.h"
#include "engine/orvel9.h"
#include "tests/engine/engine_rig.h"
#include "vst/fpmode.h"

namespace {

using enginetest::Rig;
using enginetest::Stereo;

constexpr double kRate = 16000.0;
// Parameter changes fall on multiples of this many frames, a whole number of
// blocks at every size rendered (1, 2, 3, 5 and 128).
constexpr size_t kSegmentFrames = 1920;
constexpr size_t kSegments = 24;

// The parameter changes at the start of segment `segment` of the session of
// model `model`: (index, normalized value) pairs. Segment 0 sets the
// controls, the next ones move some and hold others, one plays another
// model for a while. The session also resets, as a host's program change
// does: segments 8 and 22.
struct Change {
  int32_t index;
  float value;
};
std::vector<Change> changesAt(int32_t model, size_t segment) {
  const float modelValue = static_cast<float>(model) / static_cast<float>(kModelCount - 1);
  const float otherValue =
      static_cast<float>((model + 1) % kModelCount) / static_cast<float>(kModelCount - 1);
  // A fixed pattern of values, different per segment and model.
  auto value = [&](int32_t index) {
    const uint32_t h = (static_cast<uint32_t>(model) * 2654435761u) ^
                       (static_cast<uint32_t>(segment) * 40503u) ^
                       (static_cast<uint32_t>(index) * 97u);
    return static_cast<float>((h >> 4) % 1000u) / 999.0f;
  };
  switch (segment) {
    case 0:
      return {{kParamModel, modelValue}, {kParamSync, 0.0f},         {kParamTime, 0.05f},
              {kParamRepeats, 0.8f},     {kParamTweak, value(5)},   {kParamTweez, value(6)},
              {kParamMix, 0.6f}};
    case 6:  // the delay moves, long glides
      return {{kParamTime, 0.02f}};
    case 10:  // tweak and tweez move: the shape is made again
      return {{kParamTweak, value(5)}, {kParamTweez, value(6)}};
    case 14:  // another model, then back
      return {{kParamModel, otherValue}};
    case 15:
      return {{kParamModel, modelValue}};
    case 18:  // everything at once, often, through short blocks
    case 19:
    case 20:
      return {{kParamTime, value(3) * 0.2f},
              {kParamRepeats, value(4)},
              {kParamTweak, value(5)},
              {kParamTweez, value(6)},
              {kParamMix, value(7)},
              {kParamOutput, value(8)}};
    default:
      return {};
  }
}

// The session's input: noise with a NaN, an infinity and a huge sample here
// and there (in one channel at a time).
Stereo sessionInput() {
  const size_t frames = kSegmentFrames * kSegments;
  Stereo in = enginetest::dual(enginetest::noise(frames, 0.5f, 7));
  in.right = enginetest::noise(frames, 0.5f, 11);
  for (size_t i = 5000; i < frames; i += 9001) in.left[i] = std::numeric_limits<float>::quiet_NaN();
  for (size_t i = 7003; i < frames; i += 11003) in.right[i] = std::numeric_limits<float>::infinity();
  for (size_t i = 3001; i < frames; i += 7919) in.left[i] = 3.0e35f;
  return in;
}

// The session of model `model` in blocks of `blockSize` frames; `settled`
// counts the blocks that began with all five smoothers on their targets.
Stereo renderSession(int32_t model, int32_t blockSize, const Stereo& in, int32_t& settled) {
  Rig rig(kRate);
  for (const Change& c : changesAt(model, 0)) rig.fx->setParamNormalized(c.index, c.value);
  rig.start();
  Stereo out(in.frames());
  settled = 0;
  for (size_t pos = 0; pos < in.frames(); pos += static_cast<size_t>(blockSize)) {
    if (pos % kSegmentFrames == 0 && pos != 0) {
      const size_t segment = pos / kSegmentFrames;
      for (const Change& c : changesAt(model, segment)) {
        rig.fx->setParamNormalized(c.index, c.value);
      }
      if (segment == 8 || segment == 22) rig.fx->reset();
    }
    const Orvel9& e = *rig.fx;
    if (e.delayCurrent == e.delayTarget && e.feedbackCurrent == e.feedbackTarget &&
        e.mixCurrent == e.mixTarget && e.tweakCurrent == e.tweakTarget &&
        e.tweezCurrent == e.tweezTarget) {
      ++settled;
    }
    rig.processBlock(in.left.data() + pos, in.right.data() + pos, out.left.data() + pos,
                     out.right.data() + pos, blockSize);
  }
  return out;
}

// The first frame whose output bits differ, or -1.
int64_t firstDifference(const Stereo& a, const Stereo& b) {
  for (size_t i = 0; i < a.frames(); ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

TEST(ShortBlocks, EveryModelGivesTheBitsOfLongBlocks) {
  const kiv::vst::ScopedFlushToZero flushToZero;  // as the block driver runs the engine
  const Stereo in = sessionInput();
  static_assert(kSegmentFrames % (128 * 15) == 0, "a segment is whole blocks of every size");
  for (int32_t model = 0; model < kModelCount; ++model) {
    int32_t settledLong = 0;
    const Stereo expected = renderSession(model, 128, in, settledLong);
    for (const int32_t blockSize : {1, 2, 3, 5}) {
      int32_t settled = 0;
      const Stereo got = renderSession(model, blockSize, in, settled);
      const int64_t at = firstDifference(expected, got);
      EXPECT_EQ(at, -1) << ModelTable[model] << " in blocks of " << blockSize
                        << " frames differs first at frame " << at;
      // Much of the session runs at settled controls, the rest gliding.
      const int32_t blocks = static_cast<int32_t>(in.frames()) / blockSize;
      EXPECT_GT(settled, blocks / 3) << ModelTable[model] << ", blocks of " << blockSize;
      EXPECT_LT(settled, blocks - blocks / 5) << ModelTable[model] << ", blocks of " << blockSize;
    }
  }
}

// A prepare that sizes the left voice's memory and fails at the right one
// leaves the right voice's segments where they were, out of step with the
// left's fresh ones: "Reverse" then renders in short blocks what it renders
// in long ones (the short path takes one segment state for both channels
// only where they are in step). The right voice here is that of another
// instance, at the old rate, in the middle of a segment.
TEST(ShortBlocks, SegmentsOutOfStepGiveTheBitsOfLongBlocks) {
  const kiv::vst::ScopedFlushToZero flushToZero;
  const size_t frames = 3 * 3840;
  Stereo in = enginetest::dual(enginetest::noise(frames, 0.5f, 5));
  in.right = enginetest::noise(frames, 0.5f, 13);
  auto session = [&](int32_t blockSize) {
    Rig rig(kRate), old(kRate);
    for (Rig* r : {&rig, &old})
      r->model(kModelReverse).timeMs(150.0f).set(kParamRepeats, 70.0f).start();
    Stereo out(frames);
    for (size_t pos = 0; pos < frames; pos += static_cast<size_t>(blockSize)) {
      if (pos == 3840) {
        old.render(Stereo(in.frames()), 128);  // the old voice mid-segment
        rig.fx->prepare(0.75 * kRate, 512);
        std::swap(rig.fx->voices[1], old.fx->voices[1]);
      }
      rig.processBlock(in.left.data() + pos, in.right.data() + pos, out.left.data() + pos,
                       out.right.data() + pos, blockSize);
    }
    EXPECT_NE(rig.fx->voices[0].maxDelay, rig.fx->voices[1].maxDelay);
    return out;
  };
  const Stereo expected = session(128);
  for (const int32_t blockSize : {1, 3}) {
    const int64_t at = firstDifference(expected, session(blockSize));
    EXPECT_EQ(at, -1) << "blocks of " << blockSize << " frames differ first at frame " << at;
  }
}

// What the short blocks keep while their controls stand (the reads'
// positions, split, and the post stage's controls) is made again when the
// rate moves: the host announcing another rate without a prepare, then a
// prepare at a third (new memory), each once the controls had settled; and
// every model, its input pausing now and then, still gives the bits of long
// blocks, with its short blocks settled again before the next move.
TEST(ShortBlocks, WhatTheyKeepFollowsTheRateAndTheMemory) {
  const kiv::vst::ScopedFlushToZero flushToZero;
  constexpr size_t kPart = 15360;  // whole blocks of 1, 3 and 128 frames
  // Noise with a pause now and then, so the post stages that follow the
  // input both fall and rise.
  Stereo in = enginetest::dual(enginetest::noise(3 * kPart, 0.5f, 7));
  in.right = enginetest::noise(3 * kPart, 0.5f, 11);
  for (size_t i = 0; i < in.frames(); ++i) {
    if ((i / 5120) % 2 == 1) in.left[i] = in.right[i] = 0.0f;
  }
  auto render = [&](int32_t model, int32_t blockSize, int32_t& settledAtEnds) {
    Rig rig(kRate);
    for (const Change& c : changesAt(model, 0)) rig.fx->setParamNormalized(c.index, c.value);
    rig.fx->setParamNormalized(kParamTweez, 0.2f);  // a threshold the pauses fall below
    rig.start();
    const Orvel9& e = *rig.fx;
    Stereo out(3 * kPart);
    settledAtEnds = 0;
    for (size_t pos = 0; pos < out.frames(); pos += static_cast<size_t>(blockSize)) {
      if (pos == kPart) rig.blockRate = 22050.0;
      if (pos == 2 * kPart) {
        rig.fx->prepare(11025.0, 512);
        rig.blockRate = 11025.0;
      }
      const size_t next = pos + static_cast<size_t>(blockSize);
      if (next % kPart == 0 && e.delayCurrent == e.delayTarget &&
          e.tweakCurrent == e.tweakTarget && e.mixCurrent == e.mixTarget) {
        ++settledAtEnds;
      }
      rig.processBlock(in.left.data() + pos, in.right.data() + pos, out.left.data() + pos,
                       out.right.data() + pos, blockSize);
    }
    return out;
  };
  for (int32_t model = 0; model < kModelCount; ++model) {
    int32_t settled = 0;
    const Stereo expected = render(model, 128, settled);
    for (const int32_t blockSize : {1, 3}) {
      const Stereo got = render(model, blockSize, settled);
      const int64_t at = firstDifference(expected, got);
      EXPECT_EQ(at, -1) << ModelTable[model] << " in blocks of " << blockSize
                        << " frames differs first at frame " << at;
      EXPECT_EQ(settled, 3) << ModelTable[model] << ", blocks of " << blockSize;
    }
  }
}

// A glide of the delay ends on its target, to the bit, within 16 time
// constants (110 ms: each takes the distance down by e, and a move from 2.5 s
// to 40 ms at 16 kHz goes from 39 000 samples to the last step of 0.05 in
// about 13.5 of them), at low and high rates, for short and long moves up and
// down; from then on every block starts with the five controls settled, the
// way of the constant chunks and the short blocks. (In samples a float's
// spacing is far above the 1e-6 snap distance, and the glide's last steps
// round away to nothing before it comes that close.)
TEST(ShortBlocks, AGlideOfTheDelayEndsOnItsTarget) {
  const kiv::vst::ScopedFlushToZero flushToZero;
  struct Move {
    float fromMs, toMs;
  };
  const Move moves[] = {{50.0f, 22.0f}, {333.0f, 1200.0f}, {2500.0f, 40.0f}, {100.0f, 101.0f}};
  const Stereo in = enginetest::dual(enginetest::noise(64, 0.5f, 3));
  Stereo out(64);
  for (const double rate : {16000.0, 48000.0, 192000.0}) {
    const int64_t timeConstant = static_cast<int64_t>(0.11 * rate);
    for (const Move& m : moves) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(m.fromMs) + " ms to " +
                   std::to_string(m.toMs) + " ms");
      Rig rig(rate);
      rig.timeMs(m.fromMs).start();
      const Orvel9& e = *rig.fx;
      auto block = [&](int32_t n) {
        rig.processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(), n);
      };
      auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
      auto settled = [&] {
        return same(e.delayCurrent, e.delayTarget) && same(e.feedbackCurrent, e.feedbackTarget) &&
               same(e.mixCurrent, e.mixTarget) && same(e.tweakCurrent, e.tweakTarget) &&
               same(e.tweezCurrent, e.tweezTarget);
      };
      block(64);
      ASSERT_TRUE(settled());
      rig.timeMs(m.toMs);
      block(64);
      ASSERT_FALSE(settled());  // gliding
      int64_t frames = 64;
      while (!settled() && frames < 30 * timeConstant) {
        block(64);
        frames += 64;
      }
      EXPECT_TRUE(settled()) << e.delayCurrent << " against " << e.delayTarget;
      EXPECT_LE(frames, 16 * timeConstant);
      for (int32_t i = 0; i < 50; ++i) {
        block(3);
        ASSERT_TRUE(settled()) << "after " << i << " short blocks";
      }
    }
  }
}

}  // namespace
