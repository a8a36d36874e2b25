// Our own small VST 2.4 host: loads a plug-in library with dlopen, makes
// instances through VSTPluginMain and drives them exactly as a host would.
// Used by the tests, the command-line renderer and the benchmarks; it loads
// third-party VST 2.4 plug-ins too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vst/vst2.h"

namespace host {

// One request a plug-in made through the host callback, as recorded.
struct HostRequest {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  bool hasPtr;
  float opt;
};

// How the host answers. A test changes it before or between calls.
struct HostConfig {
  // Answer to audioMasterVersion. 0 means "no usable host".
  intptr_t version = vst2::kVstVersion;
  // Whether audioMasterGetTime answers with `time` or with null.
  bool provideTime = true;
  vst2::VstTimeInfo time = defaultTime();
  // Pass a null audioMaster to VSTPluginMain.
  bool nullCallback = false;
  // Whether the requests and the MIDI the plug-in sends are recorded
  // (requests(), sentMidi()). A host that only plays, like the instruction
  // counter, turns it off: the answers are the same.
  bool recordRequests = true;

  static vst2::VstTimeInfo defaultTime();  // 120 bpm, 4/4, playing, tempo valid
};

// A loaded plug-in library. Instances keep the library alive.
class Library {
 public:
  // Null with a one-line reason in `error` when the file cannot be opened or
  // has no VSTPluginMain.
  static std::shared_ptr<Library> open(const std::string& path, std::string* error);
  ~Library();
  vst2::EntryProc entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  Library() = default;
  void* handle_ = nullptr;
  vst2::EntryProc entry_ = nullptr;
  std::string path_;
};

// One plug-in instance.
class Instance {
 public:
  // Calls VSTPluginMain with this host's callback. Null when the plug-in
  // answers null or the record's magic is wrong (reason in `error`).
  static std::unique_ptr<Instance> create(std::shared_ptr<Library> library,
                                          const HostConfig& config = HostConfig(),
                                          std::string* error = nullptr);
  // Sends effClose if not yet closed.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  vst2::AEffect* effect() const { return effect_; }
  HostConfig& config() { return config_; }

  // Everything the plug-in asked of the host, in order (including the
  // audioMasterVersion request made during creation). Recording never
  // allocates: the lists keep what their capacity holds (kRecordCapacity
  // each from creation; a caller may reserve more, or clear them), and the
  // requests and events beyond it are only counted.
  std::vector<HostRequest>& requests() { return requests_; }
  // Requests with this opcode.
  std::vector<HostRequest> requestsOf(int32_t opcode) const;
  // Events the plug-in sent with audioMasterProcessEvents, copied.
  std::vector<vst2::VstMidiEvent>& sentMidi() { return sentMidi_; }
  // Requests and events that found their list full, since creation.
  size_t unrecorded() const { return unrecorded_; }
  static constexpr size_t kRecordCapacity = 4096;

  // Raw calls through the record.
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  void processReplacing(float** inputs, float** outputs, int32_t frames);

  // Conveniences over dispatch.
  void setSampleRate(float rate);
  void setBlockSize(int32_t frames);
  void resume();   // effMainsChanged 1
  void suspend();  // effMainsChanged 0
  void close();    // effClose; the record is gone afterwards
  std::string effectName();
  std::string vendorString();
  std::string paramName(int32_t index);
  std::string paramLabel(int32_t index);
  std::string paramDisplay(int32_t index);
  std::string programName();
  std::string programNameIndexed(int32_t index);
  bool string2Parameter(int32_t index, const std::string& text);
  // preset: the current program only (effGetChunk/effSetChunk index 1), as
  // for a program file; otherwise the whole bank (index 0).
  std::vector<uint8_t> getChunk(bool preset = false);
  bool setChunk(const std::vector<uint8_t>& chunk, bool preset = false);
  // Sends the events in one VstEvents list (effProcessEvents).
  intptr_t sendEvents(const std::vector<vst2::VstMidiEvent>& events);

  // Processes a stereo (or numInputs/numOutputs) buffer in blocks of
  // `blockSize`: in[c] and out[c] hold `frames` samples each. Separate input
  // and output buffers, as most hosts use.
  void processBuffers(const std::vector<std::vector<float>>& in,
                      std::vector<std::vector<float>>& out, int32_t blockSize);

  // The callback the plug-in was given; public for plug-ins that call back
  // during creation. It takes no lock and allocates nothing when the
  // plug-in calls back from inside one of this instance's calls into it
  // (every request of an audio block); only a call from another thread
  // looks the record up in the host's shared table.
  static intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);

 private:
  Instance() = default;
  static intptr_t callbackFromElsewhere(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt)
      __attribute__((noinline));
  intptr_t answer(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt);
  intptr_t answerOther(int32_t opcode, void* ptr) __attribute__((noinline));
  void record(const HostRequest& request) __attribute__((noinline));

  std::shared_ptr<Library> library_;
  vst2::AEffect* effect_ = nullptr;
  HostConfig config_;
  std::vector<HostRequest> requests_;
  std::vector<vst2::VstMidiEvent> sentMidi_;
  size_t unrecorded_ = 0;
  float sampleRate_ = 44100.0f;  // last effSetSampleRate, for audioMasterGetSampleRate
  int32_t blockSize_ = 128;      // last effSetBlockSize, for audioMasterGetBlockSize
  bool closed_ = false;
};

}  // namespace host
