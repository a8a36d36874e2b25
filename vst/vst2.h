// The VST 2.4 calling interface as this project speaks it: records, callback
// types, request numbers and flags, declared from the published interface.
// Shared by the plug-in binding and by our own host (host/). Plain C layout;
// the static assertions pin the sizes for both word sizes we build for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst2 {

// Defines the binary contract between a plug-in and its host, with nothing executed here. A host
// calls the entry point with its callback and gets back an AEffect, then reaches the plug-in
// through the function pointers in that record, while the plug-in sends requests the other way
// through the callback. Both directions share one shape: an opcode picks the meaning of index,
// value, ptr and opt, and ptr often carries one of the records below. Field order, widths and
// numbers must therefore stay exactly as they are, since separately built binaries rely on them.
struct AEffect;

// The host's callback and the plug-in's four entry points. On Linux every
// build uses the platform's ordinary C calling convention.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using EntryProc = AEffect* (*)(HostCallback audioMaster);

// Written as a number because C++ leaves the value of a multi-character literal to the
// implementation.
constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'

struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // deprecated accumulating call
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  // createEffect fills the counts once from the finished object, so they are a snapshot rather
  // than a live view.
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1;
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  // Holds the Plugin pointer as void*; pluginOf casts it back, so it must be stored as exactly
  // that pointer type.
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Pads the record to its fixed size: with 8-byte pointers the fields before it end at 136, and
  // 136 + 56 = 192.
  char future[56];
};

// AEffect::flags
constexpr int32_t effFlagsHasEditor = 1 << 0;
// With effFlagsProgramChunks this gives 0x10 | 0x20 = 0x30; an instrument adds 0x100 and reports
// 0x130.
constexpr int32_t effFlagsCanReplacing = 1 << 4;
constexpr int32_t effFlagsProgramChunks = 1 << 5;
constexpr int32_t effFlagsIsSynth = 1 << 8;
constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Requests the host sends to the plug-in's dispatcher.
enum EffectOpcode : int32_t {
  // The fixed int32_t underlying type lets an unlisted number from a host be converted to this
  // enum without undefined behaviour.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditDraw = 16,
  effEditMouse = 17,
  effEditKey = 18,
  effEditIdle = 19,
  effEditTop = 20,
  effEditSleep = 21,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effGetCurrentPosition = 36,
  effGetDestinationBuffer = 37,
  effOfflineNotify = 38,
  effOfflinePrepare = 39,
  effOfflineRun = 40,
  effProcessVarIo = 41,
  effSetSpeakerArrangement = 42,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetErrorText = 46,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  // The index chooses the exchange and value the request within it, so vendorSpecific answers 0
  // for an index it does not know.
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetIcon = 54,
  effSetViewPosition = 55,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Requests the plug-in sends to the host's callback.
enum HostOpcode : int32_t {
  audioMasterAutomate = 0,
  // createEffect sends this before any record exists, so the effect argument is null; an answer of
  // 0 ends loading.
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  // The request mask only asks; takeTransport goes by the flags of the returned record to decide
  // which fields to use.
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

constexpr int32_t kVstVersion = 2400;

struct VstTimeInfo {
  // Has no validity bit of its own among the flags below, and takeTransport copies it
  // unconditionally.
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};

// VstTimeInfo::flags
constexpr int32_t kVstTransportChanged = 1 << 0;
// The transport bits are states in themselves, whereas the Valid bits say whether other fields may
// be read.
constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstTransportCycleActive = 1 << 2;
constexpr int32_t kVstTransportRecording = 1 << 3;
constexpr int32_t kVstNanosValid = 1 << 8;
// Bits 9 to 13 make up kTimeRequestMask: 0x200 + 0x400 + 0x800 + 0x1000 + 0x2000 = 0x3E00.
constexpr int32_t kVstPpqPosValid = 1 << 9;
constexpr int32_t kVstTempoValid = 1 << 10;
constexpr int32_t kVstBarsValid = 1 << 11;
constexpr int32_t kVstCyclePosValid = 1 << 12;
constexpr int32_t kVstTimeSigValid = 1 << 13;
constexpr int32_t kVstSmpteValid = 1 << 14;
constexpr int32_t kVstClockValid = 1 << 15;

// A generic event header; the host hands over a list of pointers to these.
struct VstEvent {
  // A reader checks this first to learn the real record type. These four leading fields sit at the
  // same offsets in VstMidiEvent, which is what lets sendQueuedMidi pass its events as VstEvent
  // pointers.
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstSysExType = 6;

struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  // Where char is signed, a status of 0x90 reads as -112, so convert to an unsigned byte before
  // comparing or masking.
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// A list of events. The array is declared with two entries; real lists are
// allocated with room for numEvents pointers.
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  // Holds pointers, not events, so the pointed-to records must stay alive for the whole call.
  VstEvent* events[2];
};

struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  // Seven characters and the terminator: pinProperties cuts "Out10000" to "Out1000".
  char shortLabel[8];
  char future[48];
};

constexpr int32_t kVstPinIsActive = 1 << 0;
// Set on the first pin of a pair only: with three outputs, index 0 gets it, while 1 is odd and 2
// has no partner.
constexpr int32_t kVstPinIsStereo = 1 << 1;
constexpr int32_t kVstPinUseSpeaker = 1 << 2;

struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  // Meaningful only with kVstParameterUsesIntegerMinMax set; parameterProperties leaves the range
  // zero for Bool and Float.
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};

constexpr int32_t kVstParameterIsSwitch = 1 << 0;
constexpr int32_t kVstParameterUsesIntegerMinMax = 1 << 1;
constexpr int32_t kVstParameterUsesFloatStep = 1 << 2;
constexpr int32_t kVstParameterUsesIntStep = 1 << 3;

constexpr int32_t kPlugCategUnknown = 0;
constexpr int32_t kPlugCategEffect = 1;
constexpr int32_t kPlugCategSynth = 2;

constexpr int32_t kVstProcessPrecision32 = 0;
constexpr int32_t kVstProcessPrecision64 = 1;

static_assert(sizeof(void*) == 8 ? sizeof(AEffect) == 192 : sizeof(AEffect) == 144,
              "AEffect layout");
// Offsets are pinned besides the size because two swapped fields could leave the total unchanged.
static_assert(offsetof(AEffect, object) == (sizeof(void*) == 8 ? 96 : 64), "AEffect::object");
static_assert(offsetof(AEffect, uniqueID) == (sizeof(void*) == 8 ? 112 : 72), "AEffect::uniqueID");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties layout");
static_assert(sizeof(VstParameterProperties) == 152, "VstParameterProperties layout");
// With 8-byte pointers, four bytes of padding follow numEvents and the array starts at 16; with
// 4-byte pointers it starts at 8.
static_assert(offsetof(VstEvents, events) == sizeof(void*) * 2, "VstEvents layout");

}  // namespace vst2
