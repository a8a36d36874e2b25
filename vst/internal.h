// Pieces of the binding that its files share and the host never sees.
#pragma once

#include <cstdint>

#include "framework/driver.h"
#include "framework/plugin.h"
#include "vst/binding.h"
#include "vst/vst2.h"

namespace kiv::vst {

// --- host requests (host_requests.cpp) ---

// The object's hostForwarder: casts the stored audioMaster back to the host's
// own signature and calls it with the effect record. Plugin::hostCall calls it
// only when audioMaster and effect are both set. [any thread]
intptr_t forwardToHost(Plugin& plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                       float opt);

// The request mask of audioMasterGetTime (0x3E00): every field the block
// record carries.
constexpr intptr_t kTimeRequestMask = vst2::kVstPpqPosValid | vst2::kVstTempoValid |
                                      vst2::kVstBarsValid | vst2::kVstCyclePosValid |
                                      vst2::kVstTimeSigValid;
static_assert(kTimeRequestMask == 0x3E00, "time request mask");

// Writes every transport field of `block` from the host's answer to
// audioMasterGetTime: a field the answer does not give (its flag clear)
// takes ProcessBlock's default (120 bpm, 4/4, positions 0), and a null
// answer gives the defaults throughout (setNoTransport). The answer is read
// at once; it need only stay valid for the request. Its sample rate is not
// used: effSetSampleRate is the authority.
// (Inline: the block driver runs it every block.) [audio thread]
inline void takeTransport(const vst2::VstTimeInfo* time, ProcessBlock& block) {
  if (time == nullptr) {
    setNoTransport(block);
    return;
  }
  const int32_t flags = time->flags;
  const auto flagOf = [flags](int32_t bit) -> uint8_t { return (flags & bit) != 0 ? 1 : 0; };
  block.hasTimeInfo = 1;
  block.isPlaying = flagOf(vst2::kVstTransportPlaying);
  block.isRecording = flagOf(vst2::kVstTransportRecording);
  block.isCycleActive = flagOf(vst2::kVstTransportCycleActive);
  block.tempoValid = flagOf(vst2::kVstTempoValid);
  block.ppqPosValid = flagOf(vst2::kVstPpqPosValid);
  block.tempo = (flags & vst2::kVstTempoValid) != 0 ? time->tempo : 120.0;
  block.ppqPos = (flags & vst2::kVstPpqPosValid) != 0 ? time->ppqPos : 0.0;
  block.barStartPos = (flags & vst2::kVstBarsValid) != 0 ? time->barStartPos : 0.0;
  const bool cycle = (flags & vst2::kVstCyclePosValid) != 0;
  block.cycleStartPos = cycle ? time->cycleStartPos : 0.0;
  block.cycleEndPos = cycle ? time->cycleEndPos : 0.0;
  block.samplePos = time->samplePos;
  const bool meter = (flags & vst2::kVstTimeSigValid) != 0;
  block.timeSigNumerator = meter ? time->timeSigNumerator : 4;
  block.timeSigDenominator = meter ? time->timeSigDenominator : 4;
}

// Hands the events the effect queued during process() to the host in one
// audioMasterProcessEvents call, through the record's send area. Sends only
// when the effect declares sendsMidi and a host is present; empties the
// output queue either way. The driver calls it only when the queue holds
// events. [audio thread]
void sendQueuedMidi(Plugin& plugin, EffectRecord* record);

// --- dispatcher helpers (properties.cpp, vendor.cpp) ---

// effCanDo: 1, -1 or 0 for a capability text (null gives 0). [host thread]
intptr_t canDo(const Plugin& plugin, const char* text);

// effGetInputProperties / effGetOutputProperties; 1 when filled. [host thread]
intptr_t pinProperties(const Plugin& plugin, bool output, int32_t index, void* ptr);

// effGetParameterProperties; 1 when filled. [host thread]
intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr);

// effVendorSpecific, routed by its index. [host thread]
intptr_t vendorSpecific(Plugin& plugin, int32_t index, intptr_t value, void* ptr);

// The MPE settings record of the 'MPEs' exchange: 64 bytes of little-endian
// 32-bit signed integers. Member channels are zero-based.
struct MpeSettings {
  int32_t recordSize;  // set by the caller; below 64 is refused
  int32_t supported;
  int32_t enabled;
  int32_t upperZone;  // 1: upper zone (master channel 16); else lower zone
  int32_t firstMemberChannel;
  int32_t lastMemberChannel;
  int32_t pitchBendRange;  // semitones
  int32_t reserved[9];
};
static_assert(sizeof(MpeSettings) == 64, "MpeSettings is 64 bytes");

constexpr int32_t kMpeGet = 1;
constexpr int32_t kMpeSet = 2;

// The 'MPEs' exchange: request kMpeGet or kMpeSet with the record at `ptr`
// (any alignment). Answers 1 when done, 0 when refused. [host thread]
int32_t mpeExchange(Plugin& plugin, intptr_t request, void* ptr);

}  // namespace kiv::vst
