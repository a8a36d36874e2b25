// The plug-in object every effect of the framework derives from.
//
// The framework knows nothing of VST and nothing of any particular effect: it
// holds the identity, the parameter store, the programs, the state chunk, the
// JSON descriptor and the fixed-size MIDI queues. A binding (vst/) turns host
// calls into calls on this object; an effect (engine/) overrides the virtual
// operations.
//
// Thread tags: [audio thread] prepare/reset/process; [host thread] texts,
// chunks, programs and the descriptor; [any thread] parameter reads and writes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class ParamKind : int32_t { Float = 0, Int = 1, Bool = 2, Choice = 3 };

// The text name the JSON descriptor writes for a kind ("float" for anything
// outside Int..Choice).
const char* paramKindName(ParamKind kind);

// Describes one parameter. A plain copyable value; none of the operations
// changes the record. Plain values are in the parameter's own unit,
// normalized values in 0..1.
struct ParamSpec {
  ParamKind kind = ParamKind::Float;
  std::string id;
  std::string name;
  std::string unit;
  float min = 0.0f;
  float max = 1.0f;
  float defaultValue = 0.0f;
  float skew = 1.0f;
  bool logScale = false;
  int32_t decimals = 2;
  bool automatable = true;
  std::vector<std::string> choices;
  // What the control does, in words a user reads beside it (a host's
  // tooltip, a manual). Empty: the name says it all. Not part of the state
  // or of the JSON descriptor.
  std::string description;
  // What the control does under each choice of another parameter, where
  // that differs with the choice: notesFor is the index of that Choice
  // parameter (-1: none) and notes[i] the meaning while it holds choice i.
  int32_t notesFor = -1;
  std::vector<std::string> notes;

  // Allocation-free; safe on the audio thread.
  float toPlain(float normalized) const;
  // Always within 0..1; allocation-free.
  float toNormalized(float plain) const;
  // Display text, independent of the process locale. [host thread]
  std::string formatValue(float plain) const;
  // Reads a typed text as a plain value; false on failure (including NaN).
  // Independent of the process locale. [host thread]
  bool parseValue(const char* text, float& plain) const;
};

// The description of parameter `index` with its notes, one per line under
// it, each led by the name of its choice ("Tape Echo: ..."): the text a
// host shows beside the control. Empty for an invalid index. [host thread]
std::string describeParam(const std::vector<ParamSpec>& params, int32_t index);

// A Choice parameter; `choices` is taken over (left empty).
ParamSpec makeChoiceParam(const char* id, const char* name, std::vector<std::string>& choices,
                          int32_t defaultIndex);

// One pair handed to addProgram: a parameter index and a plain value.
struct ProgramValue {
  int32_t index;
  float value;
};

struct Program {
  std::string name;
  std::vector<float> values;  // plain value of parameter k at element k
};

// One short MIDI message of the plug-in's queues.
struct MidiEvent {
  int32_t frame;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t size;
};
static_assert(sizeof(MidiEvent) == 8, "MidiEvent is 8 bytes");

constexpr int32_t kMidiQueueSize = 1024;

// Everything process() gets for one block; built on the driver's stack, each
// field written once, by the driver (startBlock the buffers, then the rate)
// or by each binding's fill (the events and the transport; setNoTransport
// writes the transport's defaults), framework/driver.h: a field added here
// is added there.
struct ProcessBlock {
  float** inputs = nullptr;   // may be null; a null channel reads as silence
  float** outputs = nullptr;  // a null channel is not written
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t numFrames = 0;
  const MidiEvent* events = nullptr;
  int32_t numEvents = 0;
  double sampleRate = 44100.0;
  uint8_t hasTimeInfo = 0;
  uint8_t isPlaying = 0;
  uint8_t isRecording = 0;
  uint8_t isCycleActive = 0;
  uint8_t tempoValid = 0;
  uint8_t ppqPosValid = 0;
  double tempo = 120.0;
  double ppqPos = 0.0;
  double barStartPos = 0.0;
  double cycleStartPos = 0.0;
  double cycleEndPos = 0.0;
  double samplePos = 0.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
};

// The host's callback, as the object stores it. The framework never calls it
// itself: the binding installs a forwarder that casts it back to the host's
// real signature and passes the effect record along.
using HostCallback = intptr_t (*)(void* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
class Plugin;
using HostForwarder = intptr_t (*)(Plugin& plugin, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt);

// Host request numbers the framework itself sends.
constexpr int32_t kHostAutomate = 0;
constexpr int32_t kHostUpdateDisplay = 42;

// Four-character codes of the vendor-specific requests.
constexpr int32_t kDescriptorRequestIndex = 0x4B497673;  // 'KIvs'
constexpr int32_t kMpeRequestIndex = 0x4D504573;         // 'MPEs'

class Plugin {
 public:
  Plugin();
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // --- virtual operations, in slot order after the two destructors ---
  // [audio thread, or the resume path while audio is stopped]
  virtual void prepare(double sampleRate, int32_t maxBlockSize);
  // [audio thread, or the resume path while audio is stopped]
  virtual void reset();
  // [audio thread]
  virtual void process(ProcessBlock& block) = 0;
  // [audio thread] gain the driver applies after process(); 1.0 leaves the
  // output untouched. Not asked at all while outputGainIsOne is set.
  virtual float outputGain();
  // [thread of the write] called after every stored write with the plain value.
  virtual void onParamChanged(int32_t index, float plain);
  // [host thread] appends the effect's own state to the chunk.
  virtual void saveExtraState(std::vector<uint8_t>& out);
  // [host thread] reads what saveExtraState wrote; size >= 1.
  virtual void loadExtraState(const uint8_t* data, uint32_t size);
  // [host thread] may replace a display text; false = use formatValue.
  virtual bool formatParamOverride(int32_t index, std::string& text, float plain);

  // --- parameters ---
  int32_t addParameter(const ParamSpec& spec);
  int32_t numParams() const { return static_cast<int32_t>(params.size()); }
  // [any thread] 0 for an invalid index.
  float getParamNormalized(int32_t index) const;
  // [any thread] callers pass a valid index.
  float getParamPlain(int32_t index) const;
  // [any thread] the three writes: each ignores an invalid index and a NaN.
  void setParamNormalized(int32_t index, float normalized);
  void setParamPlain(int32_t index, float plain);
  void setParamPlainAndNotify(int32_t index, float plain);
  // [host thread] callers pass a valid index.
  std::string paramDisplayText(int32_t index);

  // --- programs ---
  // Only during construction, after every parameter is registered.
  void addProgram(const char* name, const ProgramValue* values, size_t count);
  // [host thread]
  void selectProgram(int32_t index);

  // --- state chunk, little-endian on every build --- [host thread]
  struct ChunkView {
    const uint8_t* data;
    size_t size;
  };
  ChunkView getChunk();
  bool setChunk(const uint8_t* data, size_t size);

  // --- vendor request 'KIvs': 1 JSON text, 2 set all, 3 get all --- [host thread]
  int32_t descriptorRequest(int32_t type, void* data);

  // --- host requests --- Sent only when audioMaster, effect and the
  // binding's forwarder are all set; answers 0 otherwise.
  // (Inline: the block driver's transport request goes through it.)
  intptr_t hostCall(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // The forwarder is the binding's: it knows the host's real signature.
    if (audioMaster == nullptr || effect == nullptr || hostForwarder == nullptr) return 0;
    return hostForwarder(*this, opcode, index, value, ptr, opt);
  }

  // --- identity and layout ---
  void* effect = nullptr;  // the binding's host-facing record
  HostCallback audioMaster = nullptr;
  HostForwarder hostForwarder = nullptr;
  // The effect's identity, set by its constructor; the framework's
  // defaults name nothing.
  const char* name = "";
  const char* vendor = "";
  int32_t uniqueId = 0;
  int32_t version = 1000;
  bool isInstrument = false;
  int32_t numInputs = 2;
  int32_t numOutputs = 2;
  bool receivesMidi = false;
  bool sendsMidi = false;
  int32_t initialDelay = 0;
  int32_t tailSize = 0;
  // How many leading output channels process() writes in full, every frame
  // of every one the host connects, whatever the block holds: the driver
  // clears only the channels after them before process(). 0: all.
  int32_t outputsFilled = 0;
  // Set by an effect whose outputGain() answers 1.0 on every block: the
  // driver then neither asks it nor scales.
  bool outputGainIsOne = false;

  // --- parameter store: params[k] is described, paramValues[k] its cell ---
  std::vector<ParamSpec> params;
  // One separately allocated cell per parameter, owned by the object; a
  // cell's address never changes. Normalized values, read and written with
  // relaxed ordering: a reader sees the old or the new value, never a tear.
  // Written only by the object's own writes (the three above, programs,
  // chunks), which all end in one store that counts them in paramWrites.
  std::vector<std::atomic<float>*> paramValues;
  std::vector<Program> programs;

  int32_t lockParamA = -1;
  int32_t mpeEnabledParam = -1;
  int32_t mpeZoneParam = -1;
  int32_t mpeChannelsParam = -1;
  int32_t mpeBendRangeParam = -1;
  int32_t lockParamB = -1;
  std::vector<uint8_t> paramLockBits;

  int32_t currentProgram = 0;

  // How many writes the cells (paramValues) have taken: every stored write
  // bumps it, with release ordering, after its cell. An effect that reads it
  // with acquire ordering once per block and finds it where it was has no
  // cell to read again: each write before the value read is visible, and a
  // later one moves it for the next block. (It wraps; equal after 2^32
  // writes between two reads is taken for no write.) Here, in the room
  // before the next field, so that the object keeps its size.
  std::atomic<uint32_t> paramWrites{0};

  // --- audio configuration (plain fields: changed only while processing is
  // stopped, or by the driver itself) ---
  double sampleRate = 44100.0;
  int32_t maxBlockSize = 128;
  bool prepared = false;
  // Set with release ordering by program selection, chunk loads and the
  // set-all-values request, after every cell is written; the driver takes it
  // with one acquire-release exchange.
  std::atomic<bool> resetPending{false};

  std::vector<uint8_t> chunkBuffer;
  std::string jsonText;

  MidiEvent midiIn[kMidiQueueSize] = {};
  int32_t numMidiIn = 0;
  // (Before its queue, beside the other count: every block writes both, and
  // so near the object's start each is one instruction to reach.)
  int32_t numMidiOut = 0;
  MidiEvent midiOut[kMidiQueueSize] = {};

  // [audio thread, inside process] queues an outgoing event; false when the
  // queue is full (the event is dropped).
  bool sendMidi(const MidiEvent& event);

 private:
  uint32_t lockMask() const;
  void storeCell(int32_t index, float normalized);
};

static_assert(std::atomic<float>::is_always_lock_free, "parameter cells must be lock-free");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the write count must be lock-free");

// One "[plugin] " line on standard error.
void logWarning(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace kiv
