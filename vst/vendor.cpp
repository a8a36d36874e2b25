// effVendorSpecific: the descriptor request ('KIvs') and the MPE settings
// exchange ('MPEs'). Any other index answers 0.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vst/binding.h"
#include "vst/internal.h"

namespace kiv::vst {

namespace {

// The plain value of a role parameter rounded to the nearest integer, halves
// away from zero; 0 for a role the effect does not assign.
int64_t roundedPlain(const Plugin& plugin, int32_t index) {
  if (index < 0 || index >= plugin.numParams()) {
    return 0;
  }
  // Held to a range lround can represent; role ranges are small anyway.
  const float plain = std::clamp(plugin.getParamPlain(index), -1.0e9f, 1.0e9f);
  return std::lround(plain);
}

// setParamPlainAndNotify for an assigned role; it writes and tells the host
// only when the plain value changes.
void writeRole(Plugin& plugin, int32_t index, int64_t plain) {
  if (index >= 0 && index < plugin.numParams()) {
    plugin.setParamPlainAndNotify(index, static_cast<float>(plain));
  }
}

void getMpe(const Plugin& plugin, MpeSettings& record) {
  const bool enabled = plugin.getParamPlain(plugin.mpeEnabledParam) >= 0.5f;
  const bool upper = roundedPlain(plugin, plugin.mpeZoneParam) == 1;
  const int64_t channels =
      std::clamp<int64_t>(roundedPlain(plugin, plugin.mpeChannelsParam), 1, 15);
  const int64_t bend = roundedPlain(plugin, plugin.mpeBendRangeParam);

  const int32_t size = record.recordSize;  // the caller's; left as it was
  std::memset(&record, 0, sizeof record);
  record.recordSize = size;
  record.supported = 1;
  record.enabled = enabled ? 1 : 0;
  record.upperZone = upper ? 1 : 0;
  // Zero-based member channels: the lower zone's master is channel 0 and
  // its members follow it; the upper zone's master is 15 and its members
  // lie just below.
  record.firstMemberChannel = upper ? static_cast<int32_t>(15 - channels) : 1;
  record.lastMemberChannel = upper ? 14 : static_cast<int32_t>(channels);
  record.pitchBendRange = static_cast<int32_t>(std::clamp<int64_t>(bend, INT32_MIN, INT32_MAX));
}

void setMpe(Plugin& plugin, const MpeSettings& record) {
  const bool enabled = record.enabled != 0;
  const bool upper = record.upperZone == 1;
  // 64-bit arithmetic: the host's channel numbers are not trusted.
  const int64_t members =
      upper ? 15 - int64_t{record.firstMemberChannel} : int64_t{record.lastMemberChannel};
  const int64_t channels = std::clamp<int64_t>(members, 1, 15);
  const int64_t bend = std::clamp<int64_t>(record.pitchBendRange, 0, 96);

  writeRole(plugin, plugin.mpeEnabledParam, enabled ? 1 : 0);
  writeRole(plugin, plugin.mpeZoneParam, upper ? 1 : 0);
  writeRole(plugin, plugin.mpeChannelsParam, channels);
  writeRole(plugin, plugin.mpeBendRangeParam, bend);
  // The lock switch follows the enabled state, so loading a program or a
  // chunk keeps the MPE parameters while MPE is on.
  writeRole(plugin, plugin.lockParamA, enabled ? 1 : 0);
}

}  // namespace

// [host thread]
int32_t mpeExchange(Plugin& plugin, intptr_t request, void* ptr) {
  if (ptr == nullptr || plugin.mpeEnabledParam < 0 ||
      plugin.mpeEnabledParam >= plugin.numParams() || (request != kMpeGet && request != kMpeSet)) {
    return 0;
  }
  MpeSettings record;
  std::memcpy(&record, ptr, sizeof record.recordSize);  // read the size before the rest
  if (record.recordSize < static_cast<int32_t>(sizeof(MpeSettings))) {
    return 0;
  }
  std::memcpy(&record, ptr, sizeof record);
  if (request == kMpeGet) {
    getMpe(plugin, record);
    std::memcpy(ptr, &record, sizeof record);
  } else {
    setMpe(plugin, record);
  }
  return 1;
}

// [host thread] The answers are 32-bit results, sign-extended.
intptr_t vendorSpecific(Plugin& plugin, int32_t index, intptr_t value, void* ptr) {
  switch (index) {
    case kMpeRequestIndex:
      return mpeExchange(plugin, value, ptr);
    case kDescriptorRequestIndex: {
      // A request type that does not fit 32 bits is no request type.
      const int64_t type = value;
      if (type < INT32_MIN || type > INT32_MAX) {
        return 0;
      }
      return plugin.descriptorRequest(static_cast<int32_t>(type), ptr);
    }
    default:
      return 0;
  }
}

}  // namespace kiv::vst
