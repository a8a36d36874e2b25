// The factory programs as a user sees them: name and the complete plain
// values, written out independently of the engine's own registration.
#pragma once

namespace engine_test {

// The complete plain values of every factory program:
// model, sync, div, time, repeats, tweak, tweez, mix, output.
struct ProgramRow {
  const char* name;
  float values[9];
};
inline const ProgramRow kPrograms[16] = {
    {"Tape Echo", {1, 1, 9, 380, 35, 50, 50, 35, 0}},
    {"Tube Slap", {0, 1, 4, 120, 18, 45, 60, 30, 0}},
    {"Space Heads", {2, 1, 10, 520, 55, 75, 40, 40, 0}},
    {"Sweep Dream", {3, 1, 10, 450, 50, 25, 45, 35, 0}},
    {"Warm Analog", {4, 1, 5, 330, 40, 30, 35, 32, 0}},
    {"Chorus Echo", {5, 1, 9, 400, 42, 30, 40, 35, 0}},
    {"Crunch Echo", {6, 1, 8, 300, 45, 70, 30, 30, 0}},
    {"Clean Digital", {7, 1, 9, 360, 30, 20, 85, 30, 0}},
    {"Dotted Eighth", {7, 1, 9, 380, 38, 25, 80, 30, 0}},
    {"Clean Chorus Echo", {8, 1, 9, 380, 40, 28, 38, 32, 0}},
    {"Dual Taps", {9, 1, 10, 420, 40, 45, 90, 35, 0}},
    {"Ping Pong", {10, 1, 10, 380, 45, 100, 60, 32, 0}},
    {"Octave Up Echoes", {11, 1, 10, 500, 45, 100, 55, 35, 0}},
    {"Reverse Wash", {12, 1, 12, 700, 35, 60, 15, 45, 0}},
    {"Ducked Echo", {13, 1, 9, 400, 45, 75, 50, 40, 0}},
    {"Swell Echo", {14, 1, 10, 480, 50, 50, 40, 45, 0}},
};

}  // namespace engine_test
