// The cases of the behaviour tests that every model needs one of: the tone
// and low-cut loop of each model (behaviour_test.cpp), here so that the
// model places test can hold the table to the list of models.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/models.h"

namespace enginetest {

// One model at one setting and what its loop is at that setting.
struct Loop {
  int32_t model;
  float tweak, tweez;  // %
  double toneHz;       // the tone corner the setting gives
  double lowCutHz;     // the low-cut corner the setting gives
  double shapeGain;    // S
  double rate = 48000.0;
};

inline std::vector<Loop> toneAndLowCutLoops() {
  // Each model at settings that move its corners, where a knob moves them
  // (tweak and tweez apart, so a swap of the two shows): the corners the
  // formulas give at that setting, and the loop's gain at low level.
  // Modulation is kept out of the way (depth 0), and so are "Lo-Res"'s
  // coarse steps, "Pitch Echo"'s shifter, "Ducked"'s ducking and
  // "Auto-Vol"'s swell, so the filter alone shapes the repeats.
  return {
      {kModelTubeEcho, 0, 0, 1800.0, 60.0, 1.0},  // at tweak 0 the tube's slope at 0 is 1
      {kModelTubeEcho, 0, 100, 1800.0 + 7000.0, 60.0, 1.0},
      {kModelTapeEcho, 0, 0, 9000.0, 40.0, 1.1},  // the drive before the filter
      {kModelTapeEcho, 0, 60, 9000.0 - 6500.0 * 0.6, 40.0 + 200.0 * 0.6, 1.1 + 0.8 * 0.6},
      {kModelTapeEcho, 0, 100, 9000.0 - 6500.0, 40.0 + 200.0, 1.1 + 0.8},
      // Tweak 30 plays the fourth head alone, at the whole delay.
      {kModelMultiHead, 30, 0, 9000.0, 60.0, 1.05},
      {kModelMultiHead, 30, 100, 9000.0 - 5500.0, 60.0, 1.05},
      {kModelSweepEcho, 50, 0, 3500.0, 80.0, 1.0},
      {kModelAnalog, 0, 0, 1500.0, 30.0, 0.9 * 1.25},
      {kModelAnalog, 50, 40, 1500.0 + 6500.0 * 0.4, 30.0 * std::pow(2.0, 4.0 * 0.5), 0.9 * 1.25},
      {kModelAnalog, 100, 70, 1500.0 + 6500.0 * 0.7, 30.0 * 16.0, 0.9 * 1.25},
      {kModelAnalog, 20, 100, 1500.0 + 6500.0, 30.0 * std::pow(2.0, 4.0 * 0.2), 0.9 * 1.25},
      {kModelAnalogMod, 70, 0, 4200.0, 70.0, 0.9 * 1.25},
      {kModelLoRes, 0, 0, 9000.0, 40.0, 1.0},
      {kModelDigital, 0, 0, 2000.0, 20.0, 1.0},  // tweez 0: the tone's own corner
      {kModelDigital, 25, 75, 20000.0 * std::pow(0.1, 0.25), 20.0 * std::pow(40.0, 0.25), 1.0},
      {kModelDigital, 100, 40, 20000.0 * std::pow(0.1, 0.6), 20.0 * 40.0, 1.0},
      {kModelDigital, 0, 100, 20000.0, 20.0, 1.0},
      // At 32 kHz the 20 kHz tone corner is held at 0.45 of the rate.
      {kModelDigital, 100, 100, 20000.0, 20.0 * 40.0, 1.0, 32000.0},
      {kModelDigitalMod, 70, 0, 12000.0, 40.0, 1.0},
      {kModelDualDelay, 100, 50, 9000.0, 50.0, 1.0},  // tweak 100: both taps at the delay
      {kModelPingPong, 100, 0, 1500.0, 60.0, 1.0},
      {kModelPingPong, 100, 80, 1500.0 + 10500.0 * 0.8, 60.0, 1.0},
      {kModelPitchEcho, 50, 0, 1800.0, 60.0, 1.0},  // tweak 50: no interval
      {kModelPitchEcho, 50, 100, 1800.0 + 9000.0, 60.0, 1.0},
      {kModelReverse, 0, 0, 1500.0, 60.0, 1.0},  // the tone from tweak, not tweez
      {kModelReverse, 100, 0, 1500.0 + 10500.0, 60.0, 1.0},
      {kModelDucked, 0, 50, 10000.0, 50.0, 1.0},
      {kModelAutoVol, 0, 0, 8000.0, 50.0, 1.0},
  };
}

}  // namespace enginetest
