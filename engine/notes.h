// What the controls do, in a musician's words: the description of each of
// the nine parameters, and what Tweak and Tweez do on each model. One table
// that the constructor hands to the framework (ParamSpec::description and
// notes), so hosts that show descriptions, the LV2 Turtle, orvel9-render
// --list and the models' manual all read the same texts.
// [any thread]
#pragma once

#include <array>

#include "engine/models.h"
#include "engine/tables.h"

struct ModelNote {
  const char* name;   // the model's name, as in ModelTable
  const char* tweak;  // what Tweak does on it
  const char* tweez;  // what Tweez does on it
};

// In model order; a test holds the names to ModelTable.
inline constexpr std::array<ModelNote, kModelCount> kModelNotes = {{
    {"Tube Echo", "tube drive: clean at 0 %, warm and compressed at 100 %",
     "tone of the repeats, dark (1.8 kHz) to bright (8.8 kHz)"},
    {"Tape Echo", "wow and flutter depth, none at 0 % to +-7.5 ms at 100 %",
     "tape age: bright and clean at 0 %, darker, thinner and more driven at 100 %"},
    {"Multi-Head", "head pattern: twelve combinations of four playback heads",
     "tone of the repeats, bright (9 kHz) to dark (3.5 kHz)"},
    {"Sweep Echo", "sweep rate, 0.1 Hz to 4 Hz", "sweep depth, none to +-10 ms"},
    {"Analog", "low cut of the repeats, 30 Hz to 480 Hz",
     "tone of the repeats, dark (1.5 kHz) to bright (8 kHz)"},
    {"Analog Mod", "chorus rate, 0.1 Hz to 5 Hz", "chorus depth, none to +-4.5 ms"},
    {"Lo-Res", "bit depth of the repeats, 16 bits down to 4 bits",
     "sample-rate reduction: every sample at 0 %, each value held for 16 samples at 100 %"},
    {"Digital", "low cut of the repeats, 20 Hz to 800 Hz",
     "tone of the repeats, dark (2 kHz) to open (20 kHz)"},
    {"Digital Mod", "chorus rate, 0.1 Hz to 5 Hz", "chorus depth, none to +-4.5 ms"},
    {"Dual Delay", "second tap as a fraction of the delay: 1/4, 1/3, 1/2, 2/3, 3/4, 7/8, 1",
     "crossfeed: each tap on its own side at 0 %, both taps on both sides at 100 %"},
    {"Ping Pong", "stereo width of the repeats, centred at 0 % to hard left and right at 100 %",
     "tone of the repeats, dark (1.5 kHz) to bright (12 kHz)"},
    {"Pitch Echo", "interval per repeat, -12 to +12 semitones (none at 50 %)",
     "tone of the repeats, dark (1.8 kHz) to bright (10.8 kHz)"},
    {"Reverse", "tone of the reversed repeats, dark (1.5 kHz) to bright (12 kHz)",
     "forward blend: backwards only at 0 %, the same segment forwards as well at 100 %"},
    {"Ducked", "ducking depth: none at 0 %, the repeats pressed down by up to 24 dB at 100 %",
     "recovery after the playing stops, fast (95 ms) to slow (1 s)"},
    {"Auto-Vol", "swell time of the repeats, 50 ms to 1.55 s",
     "threshold above which the repeats drop out, -26 dBFS at 0 % to -50 dBFS at 100 %"},
}};

// What each of the nine parameters does, in parameter order.
inline constexpr std::array<const char*, kParamCount> kParamDescriptions = {{
    "The echo model: the character of the repeats, and what Tweak and Tweez do.",
    "On: the delay follows the host's tempo in the chosen division. Off: the delay is Time.",
    "The note length of the delay while Sync is on.",
    "The delay in milliseconds while Sync is off.",
    "Feedback: how many repeats you hear; near 100 % they sustain, held by a soft limiter.",
    "The model's first control.",
    "The model's second control.",
    "The level of the repeats against the dry signal, which stays at full level "
    "(on Reverse a crossfade from dry to wet).",
    "The level of the whole output.",
}};
