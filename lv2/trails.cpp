// The designated bypass: the enabled port (lv2:enabled), switched by
// pedalboard hosts and by Ardour when the user bypasses the plug-in.
//
// Switched off, the output is the input, and the echoes already sounding
// ring out ("trails"): the engine goes on running, but the input it gets
// fades to nothing, so nothing new enters the delay lines, and the output is
//
//   out = engine(g·x) + (1 − g)·x,   g gliding from 1 to 0,
//
// where engine() is the whole block (process and the output gain). At g = 0
// that is x plus the engine's output for silence: the echoes as they decay
// after the input stops, at the wet level they had (mix, output level), and
// once they have died away x itself, bit for bit. During the glide the dry
// path moves from the effect's own dry level to unity and the input to the
// lines from full to nothing; switched on again, g glides back to 1 and new
// input enters the lines again, the echoes as they are. Fully enabled, run
// takes the plain block, untouched.
//
// The engine renders into scratch buffers, in runs of at most kTrailsFrames
// (LV2 announces no block size): the block driver gets the scratch buffers
// in place of the host's for each run, so it renders them with every step it
// takes for the host's (prepare, reset, flush-to-zero, the output gain).
#include <algorithm>
#include <cmath>

#include "lv2/instance.h"

namespace kiv::lv2 {

namespace {

// The dry part added to the engine's output. A zero on either side gives
// the other bit for bit (a signed zero included), so the input passes
// untouched once the echoes are silent, and the engine's output does while
// g is 1.
float mixTrails(float wet, float dry) {
  if (dry == 0.0f) return wet;
  if (wet == 0.0f) return dry;
  return wet + dry;
}

}  // namespace

// [host thread] The crossfade is kTrailsFadeSeconds at the host's rate
// (882 frames at 44.1 kHz, 960 at 48 kHz; a rate that is not a positive
// number gets 960).
void prepareTrails(Instance& instance) {
  Trails& t = instance.trails;
  const double rate = instance.plugin->sampleRate;
  const double frames = std::isfinite(rate) && rate > 0.0 ? std::round(rate * kTrailsFadeSeconds)
                                                          : 960.0;
  t.fadeFrames = static_cast<uint32_t>(std::clamp(frames, 1.0, 1.0e6));
  t.position = t.fadeFrames;
  const size_t inputs = instance.inputs.size();
  const size_t outputs = instance.outputs.size();
  t.scratch.assign((2 * inputs + outputs + 1) * kTrailsFrames, 0.0f);
  float* at = t.scratch.data();
  auto take = [&at]() {
    float* buffer = at;
    at += kTrailsFrames;
    return buffer;
  };
  t.dry.assign(inputs, nullptr);
  t.fed.assign(inputs, nullptr);
  t.wet.assign(outputs, nullptr);
  for (size_t c = 0; c < inputs; ++c) {
    t.dry[c] = take();
    t.fed[c] = take();
  }
  for (size_t c = 0; c < outputs; ++c) t.wet[c] = take();
  t.gains = take();
  t.hostInputs.assign(inputs, nullptr);
  t.hostOutputs.assign(outputs, nullptr);
}

// [audio thread] LV2's toggle: above 0 is on. A NaN changes nothing; a port
// never connected is on. After instantiate and activate the crossfade starts
// where the port says (the echo starts from silence: there is nothing to
// ring out).
bool trailsEngaged(Instance& instance) {
  Trails& t = instance.trails;
  if (t.port != nullptr) {
    const float value = *t.port;
    if (!std::isnan(value)) t.enabled = value > 0.0f;
  } else {
    t.enabled = true;
  }
  if (t.snap) {
    t.position = t.enabled ? t.fadeFrames : 0;
    t.snap = false;
  }
  return !t.fullyEnabled();
}

// [audio thread] Allocates nothing: every buffer was sized in instantiate.
// A null input reads as silence; a null output is not written (the engine
// still renders, so its echoes go on).
void runTrails(Instance& instance, int32_t frames) {
  Trails& t = instance.trails;
  const size_t inputs = instance.inputs.size();
  const size_t outputs = instance.outputs.size();
  std::copy(instance.inputs.begin(), instance.inputs.end(), t.hostInputs.begin());
  std::copy(instance.outputs.begin(), instance.outputs.end(), t.hostOutputs.begin());
  const float fade = static_cast<float>(t.fadeFrames);

  for (int32_t offset = 0; offset < frames;) {
    const int32_t n = std::min<int32_t>(frames - offset, static_cast<int32_t>(kTrailsFrames));
    // The gain of each frame: the glide moves one step per frame toward
    // the port's state, the first step in the run's first frame, and stays
    // at either end exactly.
    for (int32_t i = 0; i < n; ++i) {
      if (t.enabled && t.position < t.fadeFrames) {
        ++t.position;
      } else if (!t.enabled && t.position > 0) {
        --t.position;
      }
      t.gains[i] = static_cast<float>(t.position) / fade;
    }
    // The input is copied before the engine runs: a host processing in
    // place has it in the output buffers the result goes to.
    for (size_t c = 0; c < inputs; ++c) {
      const float* x = t.hostInputs[c];
      for (int32_t i = 0; i < n; ++i) {
        const float sample = x != nullptr ? x[offset + i] : 0.0f;
        const float g = t.gains[i];
        t.dry[c][i] = sample;
        t.fed[c][i] = g == 0.0f ? 0.0f : g * sample;
      }
      instance.inputs[c] = t.fed[c];
    }
    for (size_t c = 0; c < outputs; ++c) instance.outputs[c] = t.wet[c];
    runBlock(instance, n);

    // Output c gets input c, or the first input where there are fewer.
    for (size_t c = 0; c < outputs; ++c) {
      float* out = t.hostOutputs[c];
      if (out == nullptr) continue;
      const float* wet = t.wet[c];
      const float* dry = inputs == 0 ? nullptr : t.dry[std::min(c, inputs - 1)];
      for (int32_t i = 0; i < n; ++i) {
        const float dryGain = 1.0f - t.gains[i];
        const float x = dry != nullptr && dryGain != 0.0f ? dryGain * dry[i] : 0.0f;
        out[offset + i] = mixTrails(wet[i], x);
      }
    }
    offset += n;
  }
  std::copy(t.hostInputs.begin(), t.hostInputs.end(), instance.inputs.begin());
  std::copy(t.hostOutputs.begin(), t.hostOutputs.end(), instance.outputs.begin());
}

}  // namespace kiv::lv2
