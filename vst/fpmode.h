// The flush-to-zero guard of the block driver, under the binding's own name.
// The guard itself lives in the framework, so that every binding's driver
// sets the same mode (framework/fpmode.h).
#pragma once

#include "framework/fpmode.h"

namespace kiv::vst {

using ScopedFlushToZero = kiv::ScopedFlushToZero;

}  // namespace kiv::vst
