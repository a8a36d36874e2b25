// The only file of the tool that names the effect.
#include "render/builtin.h"

#include <new>

#include "engine/orvel9.h"

namespace render {

std::unique_ptr<kiv::Plugin> makeBuiltInPlugin() {
  try {
    return std::make_unique<Orvel9>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace render
