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
    {"Tube Echo", 0x1b0eb5a6c69e382eull},   {"Tape Echo", 0xab4d915a08dc45feull},
    {"Multi-Head", 0x075c86aea7ec1bfaull},  {"Sweep Echo", 0x4451a90b5fe63a09ull},
    {"Analog", 0x5fe49f86291ceaa0ull},      {"Analog Mod", 0x3c1b0906b315c29bull},
    {"Lo-Res", 0x0959de27b8fa01d2ull},      {"Digital", 0x2aabcc4b46d06cdcull},
    {"Digital Mod", 0x26572fea28d25250ull}, {"Dual Delay", 0x4cb1e5c53b19a2dbull},
    {"Ping Pong", 0x4c8a3f10343143aaull},   {"Pitch Echo", 0xba15ac27b89d7051ull},
    {"Reverse", 0x1bd90a1f5848e0a6ull},     {"Ducked", 0x94f7b543985bee22ull},
    {"Auto-Vol", 0xab707e5427526576ull},
};

// Golden.SessionsRenderTheReferenceOutput: the session starting on each model.
inline constexpr GoldenEntry kGoldenSessions[] = {
    {"Tube Echo", 0xaf1d77d2cea392e6ull},   {"Tape Echo", 0x25077bc482030441ull},
    {"Multi-Head", 0xa8c13c9eee824cd6ull},  {"Sweep Echo", 0x602949d5b2b2a5f1ull},
    {"Analog", 0xccb7d2e2c4cf84f7ull},      {"Analog Mod", 0xa3bc7b826556a158ull},
    {"Lo-Res", 0x8ab14e580c2e7740ull},      {"Digital", 0x7048727cd437c354ull},
    {"Digital Mod", 0x9e737bb43b684016ull}, {"Dual Delay", 0x3fe78166cf827ef5ull},
    {"Ping Pong", 0x36f9769e66a74ce0ull},   {"Pitch Echo", 0xfedc8e87d81175b5ull},
    {"Reverse", 0xb6fc56feabda87c6ull},     {"Ducked", 0x8b5f9d54efd713a3ull},
    {"Auto-Vol", 0xc792c4f83d9a2445ull},
};

// ... and the session that moves through the models, every 40th block.
inline constexpr uint64_t kGoldenSessionThroughEveryModel = 0xc35625d8c8c6c664ull;

// The hash the table holds for the model named, or null.
template <size_t N>
const uint64_t* goldenOf(const GoldenEntry (&table)[N], const char* model) {
  for (const GoldenEntry& e : table)
    if (std::strcmp(e.model, model) == 0) return &e.hash;
  return nullptr;
}

}  // namespace enginetest
