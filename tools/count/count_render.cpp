// The program whose instructions tools/count-instructions.sh counts: it
// renders stereo white noise through one model of the plug-in as a host does
// (our own host, processReplacing, 48 kHz, blocks of 128 frames, every
// parameter at its default but the model), or through the bare delay line of
// baseline_line.c, for a given number of blocks. The count of a short render
// taken from that of a long one leaves the instructions of the blocks in
// between: loading, set-up and the signal's generation cancel out.
//
// A first argument --block N renders blocks of N frames (1 to 4096) instead
// of 128, so that the cost every block pays whatever its length can be told
// from the cost per frame.
//
//   orvel9_count [--block N] PLUGIN MODEL BLOCKS [SIGNAL]
//                                      model 0..14; prints the model's name.
//                                      SIGNAL: noise (the default); decay,
//                                      the noise for the first 94 blocks
//                                      (0.25 s) and silence after, so the
//                                      echoes decay into it; subnormal, the
//                                      noise scaled to +-1e-38
//   orvel9_count --baseline BLOCKS     the bare delay line
//   orvel9_count --baseline-loop BLOCKS  the same, the benchmark's loop form
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/vsthost.h"

extern "C" {
#include "tools/count/baseline_line.h"
}

namespace {

constexpr int32_t kDefaultBlock = 128;
constexpr int32_t kMaxBlock = 4096;
constexpr float kRate = 48000.0f;
// One second of noise, generated before the first block whatever the
// render's length, and read around in a ring.
constexpr size_t kNoiseFrames = 48000;

// Uniform white noise at half scale (-0.5 .. 0.5), from a fixed seed per
// channel.
std::vector<float> noise(uint32_t seed) {
  std::vector<float> s(kNoiseFrames);
  for (float& x : s) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
  }
  return s;
}

int usage() {
  std::fprintf(stderr,
               "usage: orvel9_count [--block N] PLUGIN MODEL BLOCKS [noise|decay|subnormal]\n"
               "       (MODEL: a model's name, as the \"model\" parameter shows it)\n"
               "       orvel9_count [--block N] --baseline|--baseline-loop BLOCKS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t block = kDefaultBlock;  // frames per block
  if (argc >= 3 && std::strcmp(argv[1], "--block") == 0) {
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n < 1 || n > kMaxBlock) return usage();
    block = static_cast<int32_t>(n);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) return usage();
  const bool loopForm = std::strcmp(argv[1], "--baseline-loop") == 0;
  const bool baseline = loopForm || std::strcmp(argv[1], "--baseline") == 0;
  if (!baseline && argc != 4 && argc != 5) return usage();
  const std::string signal = !baseline && argc == 5 ? argv[4] : "noise";
  if (signal != "noise" && signal != "decay" && signal != "subnormal") return usage();
  const long blocks = std::strtol(argv[baseline ? 2 : 3], nullptr, 10);
  if (blocks < 0) return usage();

  std::vector<float> in[2] = {noise(1), noise(2)};
  if (signal == "subnormal") {
    for (auto& channel : in) {
      for (float& x : channel) x *= 2.0e-38f;
    }
  }
  const std::vector<float> silence(block, 0.0f);
  // The decaying signal turns to silence after 0.25 s (94 blocks of 128).
  constexpr long kDecayStartFrame = 94 * kDefaultBlock;
  std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
  size_t offset = 0;
  auto nextBlock = [&](float** inputs) {
    if (offset + block > kNoiseFrames) offset = 0;
    inputs[0] = in[0].data() + offset;
    inputs[1] = in[1].data() + offset;
    offset += block;
  };

  if (baseline) {
    BaselineLine* line = baselineCreate(kRate);
    if (!line) return 1;
    for (long b = 0; b < blocks; ++b) {
      float* inputs[2];
      nextBlock(inputs);
      (loopForm ? baselineProcessChannelLoop : baselineProcess)(
          line, inputs[0], inputs[1], out[0].data(), out[1].data(), block);
    }
    baselineDestroy(line);
    return 0;
  }

  std::string error;
  auto lib = host::Library::open(argv[1], &error);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // A host that only plays: it answers the plug-in's requests without
  // recording them, so the loop below is what a host pays per block.
  host::HostConfig config;
  config.recordRequests = false;
  auto inst = host::Instance::create(lib, config, &error);
  if (!inst) {
    std::fprintf(stderr, "no instance: %s\n", error.c_str());
    return 1;
  }
  // With ORVEL9_COUNT_BASE set, the load address of every module goes to
  // standard error, so a profile of guest addresses can be laid on the
  // plug-in's disassembly.
  if (std::getenv("ORVEL9_COUNT_BASE")) {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
          std::fprintf(stderr, "module %s %llx\n", info->dlpi_name,
                       static_cast<unsigned long long>(info->dlpi_addr));
          return 0;
        },
        nullptr);
  }
  inst->setSampleRate(kRate);
  inst->setBlockSize(block);
  if (!inst->string2Parameter(0, argv[2])) {
    std::fprintf(stderr, "the plug-in has no model named '%s'\n", argv[2]);
    return usage();
  }
  std::printf("%s\n", inst->paramDisplay(0).c_str());
  // Decided once: the loop below is the host's share of every block's count.
  const bool decay = signal == "decay";
  inst->resume();
  float* outputs[2] = {out[0].data(), out[1].data()};
  for (long b = 0; b < blocks; ++b) {
    float* inputs[2];
    nextBlock(inputs);
    if (decay && b * block >= kDecayStartFrame) {
      inputs[0] = inputs[1] = const_cast<float*>(silence.data());
    }
    inst->processReplacing(inputs, outputs, block);
  }
  return 0;
}
