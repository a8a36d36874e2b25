// Pictures of a render: the envelope of the input and of the output over
// time, so the echo pattern of a setting shows at a glance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "render/audio.h"

namespace render {

// One picture: input (grey) above, output (colour) below, on one time axis.
bool plotRender(const std::string& path, const Audio& input, const Audio& output,
                const std::string& title, std::string& error);

// Many renders of one input, one row each (the demo's overview).
bool plotOverview(const std::string& path, const Audio& input,
                  const std::vector<std::pair<std::string, Audio>>& outputs, std::string& error);

}  // namespace render
