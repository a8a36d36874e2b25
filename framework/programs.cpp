// Factory programs: registration and selection.
#include <algorithm>
#include <cmath>

#include "framework/locks.h"
#include "framework/plugin.h"

namespace kiv {

void Plugin::addProgram(const char* name, const ProgramValue* values, size_t count) {
  // Dense plain values, every parameter at its default unless a pair names it;
  // a later pair for the same index wins. A pair naming no registered
  // parameter is ignored.
  std::vector<float> plain(params.size());
  for (size_t k = 0; k < params.size(); ++k) plain[k] = params[k].defaultValue;
  if (values != nullptr) {
    for (size_t i = 0; i < count; ++i) {
      const int32_t index = values[i].index;
      if (index >= 0 && static_cast<size_t>(index) < plain.size()) {
        plain[static_cast<size_t>(index)] = values[i].value;
      }
    }
  }
  programs.push_back(Program{name != nullptr ? name : "", std::move(plain)});
}

void Plugin::selectProgram(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= programs.size()) return;
  currentProgram = index;
  const uint32_t mask = lockMask();
  const Program& program = programs[static_cast<size_t>(index)];
  const size_t count = std::min(params.size(), program.values.size());
  for (size_t k = 0; k < count; ++k) {
    if (isLockedByMask(*this, mask, k)) continue;
    const float plain = program.values[k];
    if (std::isnan(plain)) continue;  // never stored: the parameter keeps its value
    const int32_t param = static_cast<int32_t>(k);
    const float old = paramValues[k]->load(std::memory_order_relaxed);
    storeCell(param, params[k].toNormalized(plain));
    const float now = paramValues[k]->load(std::memory_order_relaxed);
    // Only values that moved are reported; the hook above ran regardless.
    if (now != old) hostCall(kHostAutomate, param, 0, nullptr, now);
  }
  // The delay memory is cleared by the audio thread before its next block,
  // never here; the release store publishes every cell written above.
  resetPending.store(true, std::memory_order_release);
  hostCall(kHostUpdateDisplay, 0, 0, nullptr, 0.0f);
}

}  // namespace kiv
