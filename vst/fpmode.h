// The flush-to-zero guard of the block driver, under the binding's own name,
// for code that reads the mode as processReplacing sets it. The guard itself
// lives in the framework, beside the driver that sets it for every binding
// (framework/fpmode.h, framework/driver.h).
#pragma once

#include "framework/fpmode.h"

namespace kiv::vst {

using ScopedFlushToZero = kiv::ScopedFlushToZero;

}  // namespace kiv::vst
