// The echo's fixed tables: note divisions and the numbers of the nine
// parameters (the models and their names are in models.h). Constant data shared by the constructor,
// the block setup and the tests; nothing here changes at run time.
#pragma once

#include <array>
#include <cstdint>

// Parameter numbers, in registration order: the index the host, the
// programs and the block setup use.
enum ParamIndex : int32_t {
  kParamModel = 0,
  kParamSync = 1,
  kParamDiv = 2,
  kParamTime = 3,
  kParamRepeats = 4,
  kParamTweak = 5,
  kParamTweez = 6,
  kParamMix = 7,
  kParamOutput = 8,
  kParamCount = 9,
};

// One note division: its display name and its length in quarter notes.
struct Division {
  const char* name;
  float beats;
};

// The triplet rows hold the five-digit decimals the sound was tuned with
// (0.08333, not 1/12), so synced delay times are exactly reproducible.
inline constexpr std::array<Division, 17> DivisionTable = {{
    {"1/64", 0.0625f},
    {"1/32T", 0.08333f},
    {"1/32", 0.125f},
    {"1/16T", 0.16667f},
    {"1/16", 0.25f},
    {"1/8T", 0.33333f},
    {"1/16D", 0.375f},
    {"1/8", 0.5f},
    {"1/4T", 0.66667f},
    {"1/8D", 0.75f},
    {"1/4", 1.0f},
    {"1/2T", 1.33333f},
    {"1/4D", 1.5f},
    {"1/2", 2.0f},
    {"1/2D", 3.0f},
    {"1/1", 4.0f},
    {"2/1", 8.0f},
}};
