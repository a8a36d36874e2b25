// --demo: the built-in phrase through every factory program, with an
// overview picture and a table of levels.
#pragma once

#include <string>

#include "render/options.h"

namespace render {

// Exit status: 0, or 1 with the reason on standard error.
int runDemo(const Options& o, const std::string& pluginPath);

}  // namespace render
