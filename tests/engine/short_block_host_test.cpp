// Short host blocks through the built plug-in and our host, as a host calls
// it (processReplacing, the block driver's flush-to-zero): every model
// renders the same second in blocks of 1 and 3 frames as in blocks of 128,
// bit for bit, its controls settled from the start, then moved halfway.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/models.h"
#include "host/vsthost.h"

namespace {

constexpr size_t kFrames = 48000;
constexpr size_t kHalf = 24000;

// Noise on both channels, different on each, made with integers only.
std::vector<std::vector<float>> noiseIn() {
  std::vector<std::vector<float>> in(2, std::vector<float>(kFrames));
  uint32_t seed = 99;
  for (size_t i = 0; i < kFrames; ++i) {
    for (auto& channel : in) {
      seed = seed * 1664525u + 1013904223u;
      channel[i] = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) /
                   static_cast<float>(1 << 24);
    }
  }
  return in;
}

std::vector<std::vector<float>> part(const std::vector<std::vector<float>>& in, size_t from,
                                     size_t to) {
  return {std::vector<float>(in[0].begin() + from, in[0].begin() + to),
          std::vector<float>(in[1].begin() + from, in[1].begin() + to)};
}

TEST(ShortBlocksThroughTheHost, EveryModelGivesTheBitsOfLongBlocks) {
  std::string error;
  auto library = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  const auto in = noiseIn();
  // The halves are rendered apart, so the change falls between blocks at
  // every size.
  const auto first = part(in, 0, kHalf), second = part(in, kHalf, kFrames);
  for (int32_t m = 0; m < kModelCount; ++m) {
    const float model = static_cast<float>(m) / static_cast<float>(kModelCount - 1);
    std::vector<std::vector<float>> expected[2];
    for (const int32_t blockSize : {128, 1, 3}) {
      auto fx = host::Instance::create(library, host::HostConfig(), &error);
      ASSERT_NE(fx, nullptr) << error;
      fx->setSampleRate(48000.0f);
      fx->setBlockSize(128);
      // Normalized values: model, sync off, div, time, repeats, tweak,
      // tweez, mix, output; set before the first block, which starts on them.
      const float start[9] = {model, 0.0f, 0.5f, 0.2f, 0.7f, 0.65f, 0.4f, 0.6f, 0.6f};
      for (int32_t k = 0; k < 9; ++k) fx->setParameter(k, start[k]);
      fx->resume();
      std::vector<std::vector<float>> out[2];
      fx->processBuffers(first, out[0], blockSize);
      // Halfway: tweak, tweez, repeats and mix glide to new values.
      const float moved[4][2] = {{4, 0.9f}, {5, 0.3f}, {6, 0.8f}, {7, 0.4f}};
      for (const auto& change : moved) fx->setParameter(static_cast<int32_t>(change[0]), change[1]);
      fx->processBuffers(second, out[1], blockSize);
      if (blockSize == 128) {
        expected[0] = out[0], expected[1] = out[1];
        continue;
      }
      for (int h = 0; h < 2; ++h) {
        for (int c = 0; c < 2; ++c) {
          EXPECT_EQ(std::memcmp(out[h][c].data(), expected[h][c].data(),
                                out[h][c].size() * sizeof(float)),
                    0)
              << ModelTable[m] << " in blocks of " << blockSize << ", half " << h << ", channel "
              << c;
        }
      }
    }
  }
}

}  // namespace
