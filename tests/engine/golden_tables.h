// The golden hashes of golden_test.cpp by model name: the per-model renders,
// and the sessions, each named by the model it starts on, then the session
// that moves through every model. The same tables hold for every build.
//
// After an intended change of the sound, print the tables with
//   ORVEL9_PRINT_GOLDEN=1 ./engine_host_test --gtest_filter='Golden.*'
// (on any one build; then confirm the other two agree) and paste them here.
// A model missing here fails the golden test and the model places test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace enginetest {

struct GoldenEntry {
  const char* model;
  uint64_t hash;
};

// Golden.EveryModelRendersTheReferenceOutput
inline constexpr GoldenEntry kGoldenRenders[] = {
    {"Tube Echo", 0x7a2a5934644df17dull},   {"Tape Echo", 0x9fd572503a1ef82aull},
    {"Multi-Head", 0x018804162035a628ull},  {"Sweep Echo", 0x1019c613202b8339ull},
    {"Analog", 0x7585347221bd0182ull},      {"Analog Mod", 0xab8f2fe732b8a1adull},
    {"Lo-Res", 0xcb0cf894af20fd71ull},      {"Digital", 0xb1e12102016e28cbull},
    {"Digital Mod", 0xe0976a84dafdf35eull}, {"Dual Delay", 0x9460b87885e93f5cull},
    {"Ping Pong", 0xa6b20ce6ee1c6a45ull},   {"Pitch Echo", 0x927fd23f1aef5931ull},
    {"Reverse", 0x542996d5ef9d9275ull},     {"Ducked", 0xd9e019ae53f71a37ull},
    {"Auto-Vol", 0x2eeddfb7b58dfd67ull},
};

// Golden.SessionsRenderTheReferenceOutput: the session starting on each model.
inline constexpr GoldenEntry kGoldenSessions[] = {
    {"Tube Echo", 0xcfcd411838b7c175ull},   {"Tape Echo", 0x2438c4a382eb705cull},
    {"Multi-Head", 0x06557f89a828c988ull},  {"Sweep Echo", 0x84205e8f051aa185ull},
    {"Analog", 0xcc04f243b7aeea62ull},      {"Analog Mod", 0xfa60529cef66f670ull},
    {"Lo-Res", 0xa7fcb1dfca80943aull},      {"Digital", 0x7e94d8897b2ba2feull},
    {"Digital Mod", 0x95cd56682395a321ull}, {"Dual Delay", 0xed04d1dfc95f0599ull},
    {"Ping Pong", 0x20368f3606451caaull},   {"Pitch Echo", 0x2fde78d45dac0da5ull},
    {"Reverse", 0xc6a3ccb7b658bcccull},     {"Ducked", 0x56167d283cbf988eull},
    {"Auto-Vol", 0x4d3d482cc590965aull},
};

// ... and the session that moves through the models, every 40th block.
inline constexpr uint64_t kGoldenSessionThroughEveryModel = 0xe151f6bb4cb23971ull;

// The hash the table holds for the model named, or null.
template <size_t N>
const uint64_t* goldenOf(const GoldenEntry (&table)[N], const char* model) {
  for (const GoldenEntry& e : table)
    if (std::strcmp(e.model, model) == 0) return &e.hash;
  return nullptr;
}

}  // namespace enginetest
