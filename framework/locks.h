// Parameter locking shared by program selection and the state chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugin.h"

namespace kiv {

// True when parameter `index` keeps its value under the lock mask: the mask
// is not 0 and the parameter's lock byte shares a bit with it. A parameter
// beyond paramLockBits is never locked.
bool isLockedByMask(const Plugin& plugin, uint32_t mask, size_t index);

}  // namespace kiv
