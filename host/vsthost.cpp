// Our own VST 2.4 host (see vsthost.h). It assumes nothing of a plug-in
// beyond the published calling conventions, so it drives third-party
// plug-ins as well as ours.
#include "host/vsthost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

namespace host {

namespace {

constexpr const char* kHostName = "orvel9-host";

// Which Instance owns which record. The host keeps its own table rather than
// writing into the record (some plug-ins use its `user` field themselves).
// Guarded by a mutex: instances are made and closed on several threads. The
// callback consults it only for a request made outside the host's own calls
// into the plug-in (a plug-in's thread of its own); every request made from
// inside one finds its instance through tCalling below, without the lock.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<const vst2::AEffect*, Instance*>> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void registerInstance(const vst2::AEffect* effect, Instance* owner) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.emplace_back(effect, owner);
}

void unregisterInstance(const Instance* owner) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(),
                                 [owner](const auto& e) { return e.second == owner; }),
                  r.entries.end());
}

Instance* findInstance(const vst2::AEffect* effect) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& e : r.entries) {
    if (e.first == effect) {
      return e.second;
    }
  }
  return nullptr;
}

// The instance whose VSTPluginMain is running on this thread: a plug-in
// calls back before the host knows its record (with a null effect, or with
// a record it has not returned yet).
thread_local Instance* tCreating = nullptr;

// The instance whose call into its plug-in (dispatch, setParameter,
// getParameter, processReplacing) is running on this thread, so that the
// requests the plug-in makes from inside it, on the audio thread every
// block, find their instance without a lock. Nested calls restore the outer
// one. Initial-exec: the host is a static library of programs, so the
// variable is one load from the thread pointer (the general model is a call
// into the C library per access on some builds).
__attribute__((tls_model("initial-exec"))) thread_local Instance* tCalling = nullptr;

class CallingScope {
 public:
  explicit CallingScope(Instance* instance) : previous_(tCalling) { tCalling = instance; }
  ~CallingScope() { tCalling = previous_; }
  CallingScope(const CallingScope&) = delete;
  CallingScope& operator=(const CallingScope&) = delete;

 private:
  Instance* previous_;
};

}  // namespace

vst2::VstTimeInfo HostConfig::defaultTime() {
  vst2::VstTimeInfo t{};
  t.sampleRate = 44100.0;
  t.tempo = 120.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstTimeSigValid;
  return t;
}

// --- Library ---

std::shared_ptr<Library> Library::open(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* why = dlerror();
      *error = "cannot open " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return nullptr;
  }
  void* entry = dlsym(handle, "VSTPluginMain");
  if (entry == nullptr) {
    entry = dlsym(handle, "main");  // the name older plug-ins export
  }
  if (entry == nullptr) {
    if (error != nullptr) {
      *error = path + " has no VSTPluginMain";
    }
    dlclose(handle);
    return nullptr;
  }
  std::shared_ptr<Library> library(new Library());
  library->handle_ = handle;
  library->entry_ = reinterpret_cast<vst2::EntryProc>(entry);
  library->path_ = path;
  return library;
}

Library::~Library() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

// --- Instance ---

std::unique_ptr<Instance> Instance::create(std::shared_ptr<Library> library,
                                           const HostConfig& config, std::string* error) {
  if (library == nullptr || library->entry() == nullptr) {
    if (error != nullptr) {
      *error = "no library";
    }
    return nullptr;
  }
  std::unique_ptr<Instance> instance(new Instance());
  instance->library_ = std::move(library);
  instance->config_ = config;
  // The room recording uses: it never allocates (see requests()).
  if (config.recordRequests) {
    instance->requests_.reserve(kRecordCapacity);
    instance->sentMidi_.reserve(kRecordCapacity);
  }

  Instance* previous = tCreating;
  tCreating = instance.get();
  vst2::AEffect* effect =
      instance->library_->entry()(config.nullCallback ? nullptr : &Instance::callback);
  tCreating = previous;

  if (effect == nullptr) {
    if (error != nullptr) {
      *error = "the plug-in made no instance";
    }
    return nullptr;
  }
  if (effect->magic != vst2::kEffectMagic) {
    // Not a record we can trust, so nothing is called through it.
    if (error != nullptr) {
      *error = "the plug-in's record has a wrong magic";
    }
    return nullptr;
  }
  instance->effect_ = effect;
  registerInstance(effect, instance.get());
  return instance;
}

Instance::~Instance() {
  close();
  unregisterInstance(this);
}

std::vector<HostRequest> Instance::requestsOf(int32_t opcode) const {
  std::vector<HostRequest> found;
  for (const HostRequest& r : requests_) {
    if (r.opcode == opcode) {
      found.push_back(r);
    }
  }
  return found;
}

intptr_t Instance::callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt) {
  Instance* calling = tCalling;
  if (calling != nullptr && calling->effect_ == effect && effect != nullptr) {
    return calling->answer(effect, opcode, index, value, ptr, opt);
  }
  return callbackFromElsewhere(effect, opcode, index, value, ptr, opt);
}

// Out of line, so that the callback's own path above stays a jump.
intptr_t Instance::callbackFromElsewhere(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt) {
  Instance* owner = effect != nullptr ? findInstance(effect) : nullptr;
  if (owner == nullptr) {
    owner = tCreating;
  }
  if (owner == nullptr) {
    // A call from a record this host does not know (already closed, or
    // made elsewhere): only the version question gets an answer.
    return opcode == vst2::audioMasterVersion ? vst2::kVstVersion : 0;
  }
  return owner->answer(effect, opcode, index, value, ptr, opt);
}

intptr_t Instance::answer(vst2::AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value,
                          void* ptr, float opt) {
  if (config_.recordRequests) {
    record(HostRequest{opcode, index, value, ptr != nullptr, opt});
  }
  if (opcode == vst2::audioMasterGetTime) {
    // The request of every block, answered here: the configuration's own
    // record, as a host hands out the one it fills for the block; the
    // plug-in reads it during the call.
    return config_.provideTime ? reinterpret_cast<intptr_t>(&config_.time) : 0;
  }
  return answerOther(opcode, ptr);
}

void Instance::record(const HostRequest& request) {
  if (requests_.size() < requests_.capacity()) {
    requests_.push_back(request);
  } else {
    ++unrecorded_;
  }
}

intptr_t Instance::answerOther(int32_t opcode, void* ptr) {
  switch (opcode) {
    case vst2::audioMasterVersion:
      return config_.version;
    case vst2::audioMasterProcessEvents: {
      const auto* list = static_cast<const vst2::VstEvents*>(ptr);
      if (list == nullptr) {
        return 0;
      }
      if (!config_.recordRequests) {
        return 1;
      }
      for (int32_t i = 0; i < list->numEvents; ++i) {
        const vst2::VstEvent* event = list->events[i];
        if (event != nullptr && event->type == vst2::kVstMidiType) {
          if (sentMidi_.size() < sentMidi_.capacity()) {
            vst2::VstMidiEvent copy;
            std::memcpy(&copy, event, sizeof copy);
            sentMidi_.push_back(copy);
          } else {
            ++unrecorded_;
          }
        }
      }
      return 1;
    }
    case vst2::audioMasterGetSampleRate:
      return static_cast<intptr_t>(sampleRate_);
    case vst2::audioMasterGetBlockSize:
      return blockSize_;
    case vst2::audioMasterGetVendorString:
    case vst2::audioMasterGetProductString:
      if (ptr != nullptr) {
        std::strcpy(static_cast<char*>(ptr), kHostName);  // the buffers hold 64 bytes
      }
      return 1;
    case vst2::audioMasterCanDo:
    default:
      return 0;
  }
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (effect_ == nullptr) {
    return 0;
  }
  CallingScope calling(this);
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32_t index, float value) {
  if (effect_ != nullptr) {
    CallingScope calling(this);
    effect_->setParameter(effect_, index, value);
  }
}

float Instance::getParameter(int32_t index) {
  if (effect_ == nullptr) {
    return 0.0f;
  }
  CallingScope calling(this);
  return effect_->getParameter(effect_, index);
}

void Instance::processReplacing(float** inputs, float** outputs, int32_t frames) {
  if (effect_ != nullptr && effect_->processReplacing != nullptr) {
    CallingScope calling(this);
    effect_->processReplacing(effect_, inputs, outputs, frames);
  }
}

void Instance::setSampleRate(float rate) {
  sampleRate_ = rate;
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

void Instance::setBlockSize(int32_t frames) {
  blockSize_ = frames;
  dispatch(vst2::effSetBlockSize, 0, frames);
}

void Instance::resume() { dispatch(vst2::effMainsChanged, 0, 1); }
void Instance::suspend() { dispatch(vst2::effMainsChanged, 0, 0); }

void Instance::close() {
  if (closed_ || effect_ == nullptr) {
    return;
  }
  dispatch(vst2::effClose);
  closed_ = true;
  effect_ = nullptr;
  unregisterInstance(this);
}

namespace {

// Text requests get a buffer far larger than any limit of the interface,
// because plug-ins do not always keep to them.
constexpr size_t kTextBuffer = 512;

}  // namespace

std::string Instance::effectName() {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetEffectName, 0, 0, text);
  return text;
}

std::string Instance::vendorString() {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetVendorString, 0, 0, text);
  return text;
}

std::string Instance::paramName(int32_t index) {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetParamName, index, 0, text);
  return text;
}

std::string Instance::paramLabel(int32_t index) {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetParamLabel, index, 0, text);
  return text;
}

std::string Instance::paramDisplay(int32_t index) {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetParamDisplay, index, 0, text);
  return text;
}

std::string Instance::programName() {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetProgramName, 0, 0, text);
  return text;
}

std::string Instance::programNameIndexed(int32_t index) {
  char text[kTextBuffer] = {};
  dispatch(vst2::effGetProgramNameIndexed, index, 0, text);
  return text;
}

bool Instance::string2Parameter(int32_t index, const std::string& text) {
  return dispatch(vst2::effString2Parameter, index, 0, const_cast<char*>(text.c_str())) != 0;
}

std::vector<uint8_t> Instance::getChunk(bool preset) {
  void* data = nullptr;
  const intptr_t size = dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
  if (size <= 0 || data == nullptr) {
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool Instance::setChunk(const std::vector<uint8_t>& chunk, bool preset) {
  // The host keeps its own copy; the plug-in must not rely on the memory
  // after the call.
  std::vector<uint8_t> copy = chunk;
  return dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(copy.size()),
                  copy.empty() ? nullptr : copy.data()) != 0;
}

intptr_t Instance::sendEvents(const std::vector<vst2::VstMidiEvent>& events) {
  // A VstEvents header followed by one pointer per event: the declared
  // array holds two, real lists as many as they need.
  std::vector<vst2::VstMidiEvent> copies = events;
  const size_t pointers = std::max<size_t>(copies.size(), 2);
  std::vector<void*> words(2 + pointers, nullptr);
  static_assert(offsetof(vst2::VstEvents, events) == 2 * sizeof(void*), "header is two words");
  auto* list = reinterpret_cast<vst2::VstEvents*>(words.data());
  list->numEvents = static_cast<int32_t>(copies.size());
  list->reserved = 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    list->events[i] = reinterpret_cast<vst2::VstEvent*>(&copies[i]);
  }
  return dispatch(vst2::effProcessEvents, 0, 0, list);
}

void Instance::processBuffers(const std::vector<std::vector<float>>& in,
                              std::vector<std::vector<float>>& out, int32_t blockSize) {
  if (effect_ == nullptr) {
    return;
  }
  size_t frames = 0;
  if (!in.empty()) {
    frames = in[0].size();
  } else if (!out.empty()) {
    frames = out[0].size();
  }
  const auto numInputs = static_cast<size_t>(std::max(effect_->numInputs, 0));
  const auto numOutputs = static_cast<size_t>(std::max(effect_->numOutputs, 0));

  // The plug-in gets its own copy of the input (a plug-in may write into
  // its inputs); channels the caller did not supply are silent.
  std::vector<std::vector<float>> input(numInputs, std::vector<float>(frames, 0.0f));
  for (size_t c = 0; c < numInputs && c < in.size(); ++c) {
    std::copy_n(in[c].begin(), std::min(frames, in[c].size()), input[c].begin());
  }
  out.assign(numOutputs, std::vector<float>(frames, 0.0f));

  const size_t step = blockSize > 0 ? static_cast<size_t>(blockSize) : std::max<size_t>(frames, 1);
  std::vector<float*> inPtrs(std::max<size_t>(numInputs, 1), nullptr);
  std::vector<float*> outPtrs(std::max<size_t>(numOutputs, 1), nullptr);
  for (size_t start = 0; start < frames; start += step) {
    const size_t n = std::min(step, frames - start);
    for (size_t c = 0; c < numInputs; ++c) {
      inPtrs[c] = input[c].data() + start;
    }
    for (size_t c = 0; c < numOutputs; ++c) {
      outPtrs[c] = out[c].data() + start;
    }
    processReplacing(inPtrs.data(), outPtrs.data(), static_cast<int32_t>(n));
  }
}

}  // namespace host
