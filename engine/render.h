// The block machinery's entry points for Orvel9::process: one block of a
// model, and a model's filter corners. Both are made from the list of
// models (models.h).
// [audio thread]
#pragma once

#include <cstdint>

#include "engine/model.h"

class Orvel9;

namespace echo {

// One block's buffers, as the block setup resolved them.
struct BlockIo {
  const float* in0;  // null reads as silence
  const float* in1;
  float* out0;  // null is not written
  float* out1;
  int32_t numFrames;
  float levelGain;
};

// Renders one block of a model into the outputs and moves the engine's
// state on. The voices have their memory (EchoVoice::ready).
using Renderer = void (*)(Orvel9& e, const BlockIo& io);

// The renderer of model `model`, 0 .. kModelCount - 1.
Renderer rendererOf(int32_t model);

// Tone and low-cut corners of model `model` (0 .. kModelCount - 1) at tweak
// k and tweez z.
Corners modelCorners(int32_t model, float k, float z);

}  // namespace echo
