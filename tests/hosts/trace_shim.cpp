// A pass-through VST 2.4 module for the real-host tests. A host loads it as
// if it were the plug-in; it loads the real plug-in, hands the host the real
// plug-in's own AEffect record with the four callbacks swapped for recording
// ones, and forwards every call both ways unchanged. Each call becomes one
// line in a log file, so a test can show which requests a host made, in
// which order and on which thread, and what the plug-in answered.
//
// Built by tests/hosts/run.sh with the system compiler (it is a test tool,
// not part of any build). Configuration, read once per process:
//   HOSTTRACE_PLUGIN  the plug-in to wrap (default: SHIM_TARGET at build time)
//   HOSTTRACE_LOG     the log file, appended to (default: SHIM_LOG)
//
// Log line: "<pid> <thread> <seq> <kind> <name> <details>", fields separated
// by tabs. <thread> is T1, T2, ... in order of first appearance within the
// process; <seq> is allocated when a call starts, so a request the plug-in
// sends to the host while it serves a dispatcher call sorts after that call.
// <kind> is "plug" (host to plug-in) or "host" (plug-in to host).
//
// The shim is a test tool: unlike the plug-in it keeps process-wide state.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "tests/hosts/trace_log.h"
#include "vst/vst2.h"

#ifndef SHIM_TARGET
#define SHIM_TARGET ""
#endif
#ifndef SHIM_LOG
#define SHIM_LOG "/tmp/hosttrace.log"
#endif

namespace {

using namespace vst2;

// The plug-in's original callbacks, saved before the record is patched, plus the host's own
// callback. Forwarding has to go through this copy: once patched, e->dispatcher is the shim's own
// dispatcher, and calling it from there would recurse without end.
struct Wrapped {
  DispatcherProc dispatcher;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  ProcessProc processReplacing;
  // Null when the host passed no callback to VSTPluginMain.
  HostCallback host;
};

struct Shim {
  // Guards effects only; the log has a mutex of its own for thread numbers.
  std::mutex lock;
  std::map<AEffect*, Wrapped> effects;  // open effects only
  TraceLog log;
  // Kept open for the life of the process, since entry and the saved callbacks point into it.
  void* library = nullptr;
  EntryProc entry = nullptr;
  // Set once a load was tried, whether or not it worked; entry tells whether it worked.
  bool loaded = false;
};

// Built on first use, so it does not depend on the order in which static objects are initialized
// when the host loads the module.
Shim& shim() {
  static Shim s;
  return s;
}

// The host callback of the creation in progress on this thread. A plug-in may call the host from
// inside its entry function, before its record is in the effects map, and hostCallback then has
// nothing else to go by. Being per thread, it keeps creations on two threads from seeing each
// other's host.
thread_local HostCallback creatingHost = nullptr;

// A variable that is set but empty counts as unset. The result points into the environment or at
// the fallback, so use it at once and do not free it.
const char* envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The caller passes a sequence number it took earlier, because a line is written after its call
// returns but must carry the call's starting position. Until loadTarget has opened the log, the
// descriptor is -1 and lines are dropped.
void logLine(long seq, const char* kind, const char* name, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  shim().log.vline(seq, kind, name, fmt, ap);
  va_end(ap);
}

long nextSeq() { return shim().log.nextSeq(); }

// The opcode is the index into the table, so the order of the names is the mapping: 0 gives
// effOpen, 23 gives effGetChunk. Inserting or removing a name in the middle would mislabel all
// later opcodes. Outside the table the result is null and the dispatcher prints the number
// instead.
const char* effName(int32_t op) {
  static const char* const names[] = {"effOpen",
                                      "effClose",
                                      "effSetProgram",
                                      "effGetProgram",
                                      "effSetProgramName",
                                      "effGetProgramName",
                                      "effGetParamLabel",
                                      "effGetParamDisplay",
                                      "effGetParamName",
                                      "effGetVu",
                                      "effSetSampleRate",
                                      "effSetBlockSize",
                                      "effMainsChanged",
                                      "effEditGetRect",
                                      "effEditOpen",
                                      "effEditClose",
                                      "effEditDraw",
                                      "effEditMouse",
                                      "effEditKey",
                                      "effEditIdle",
                                      "effEditTop",
                                      "effEditSleep",
                                      "effIdentify",
                                      "effGetChunk",
                                      "effSetChunk",
                                      "effProcessEvents",
                                      "effCanBeAutomated",
                                      "effString2Parameter",
                                      "effGetNumProgramCategories",
                                      "effGetProgramNameIndexed",
                                      "effCopyProgram",
                                      "effConnectInput",
                                      "effConnectOutput",
                                      "effGetInputProperties",
                                      "effGetOutputProperties",
                                      "effGetPlugCategory",
                                      "effGetCurrentPosition",
                                      "effGetDestinationBuffer",
                                      "effOfflineNotify",
                                      "effOfflinePrepare",
                                      "effOfflineRun",
                                      "effProcessVarIo",
                                      "effSetSpeakerArrangement",
                                      "effSetBlockSizeAndSampleRate",
                                      "effSetBypass",
                                      "effGetEffectName",
                                      "effGetErrorText",
                                      "effGetVendorString",
                                      "effGetProductString",
                                      "effGetVendorVersion",
                                      "effVendorSpecific",
                                      "effCanDo",
                                      "effGetTailSize",
                                      "effIdle",
                                      "effGetIcon",
                                      "effSetViewPosition",
                                      "effGetParameterProperties",
                                      "effKeysRequired",
                                      "effGetVstVersion",
                                      "effEditKeyDown",
                                      "effEditKeyUp",
                                      "effSetEditKnobMode",
                                      "effGetMidiProgramName",
                                      "effGetCurrentMidiProgram",
                                      "effGetMidiProgramCategory",
                                      "effHasMidiProgramsChanged",
                                      "effGetMidiKeyName",
                                      "effBeginSetProgram",
                                      "effEndSetProgram",
                                      "effGetSpeakerArrangement",
                                      "effShellGetNextPlugin",
                                      "effStartProcess",
                                      "effStopProcess",
                                      "effSetTotalSampleToProcess",
                                      "effSetPanLaw",
                                      "effBeginLoadBank",
                                      "effBeginLoadProgram",
                                      "effSetProcessPrecision",
                                      "effGetNumMidiInputChannels",
                                      "effGetNumMidiOutputChannels"};
  if (op >= 0 && op < static_cast<int32_t>(sizeof names / sizeof names[0])) return names[op];
  return nullptr;
}

// Matches on the constants from vst2.h, so unlike effName it does not depend on the order of the
// entries. An unlisted opcode gives null, and hostCallback logs it by number.
const char* hostName(int32_t op) {
  switch (op) {
    case audioMasterAutomate:
      return "audioMasterAutomate";
    case audioMasterVersion:
      return "audioMasterVersion";
    case audioMasterCurrentId:
      return "audioMasterCurrentId";
    case audioMasterIdle:
      return "audioMasterIdle";
    case audioMasterWantMidi:
      return "audioMasterWantMidi";
    case audioMasterGetTime:
      return "audioMasterGetTime";
    case audioMasterProcessEvents:
      return "audioMasterProcessEvents";
    case audioMasterIOChanged:
      return "audioMasterIOChanged";
    case audioMasterSizeWindow:
      return "audioMasterSizeWindow";
    case audioMasterGetSampleRate:
      return "audioMasterGetSampleRate";
    case audioMasterGetBlockSize:
      return "audioMasterGetBlockSize";
    case audioMasterGetCurrentProcessLevel:
      return "audioMasterGetCurrentProcessLevel";
    case audioMasterGetAutomationState:
      return "audioMasterGetAutomationState";
    case audioMasterGetVendorString:
      return "audioMasterGetVendorString";
    case audioMasterGetProductString:
      return "audioMasterGetProductString";
    case audioMasterGetVendorVersion:
      return "audioMasterGetVendorVersion";
    case audioMasterCanDo:
      return "audioMasterCanDo";
    case audioMasterUpdateDisplay:
      return "audioMasterUpdateDisplay";
    case audioMasterBeginEdit:
      return "audioMasterBeginEdit";
    case audioMasterEndEdit:
      return "audioMasterEndEdit";
    default:
      return nullptr;
  }
}

// Printable copy of a host or plug-in text of at most `limit` bytes.
std::string text(const void* p, size_t limit) {
  // A null pointer is logged as such, which keeps it apart from an empty text.
  if (!p) return "(null)";
  std::string out;
  const char* c = static_cast<const char*>(p);
  // Tests the limit before reading, so at most `limit` bytes are touched even without a NUL.
  // Control characters and bytes outside ASCII become '?', so a tab or newline in a name cannot
  // split a log line into extra fields or lines: "A", tab, "B" is logged as A?B.
  for (size_t i = 0; i < limit && c[i]; ++i)
    out += (c[i] >= 0x20 && c[i] < 0x7f && c[i] != '\t') ? c[i] : '?';
  return out;
}

// Copies the entry out so the lock is released before the caller forwards anything. Holding it
// during the forwarded call would deadlock: a plug-in that calls the host from inside a dispatcher
// call comes back through hostCallback, which takes the same non-recursive mutex on the same
// thread.
bool lookup(AEffect* e, Wrapped& out) {
  Shim& s = shim();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.effects.find(e);
  if (it == s.effects.end()) return false;
  out = it->second;
  return true;
}

// Stands in for the host towards the plug-in. A registered record selects its own host; a null or
// not yet registered one falls back to the creation running on this thread. If neither gives a
// host, the plug-in gets 0.
intptr_t hostCallback(AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  const long seq = nextSeq();
  HostCallback host = creatingHost;
  Wrapped w;
  if (e && lookup(e, w)) host = w.host;
  const intptr_t ret = host ? host(e, op, index, value, ptr, opt) : 0;
  const char* name = hostName(op);
  // Declared outside the if because name may point into it until the line is logged. The longest
  // result, with an 11-character negative number, is 23 characters and fits.
  char unknown[32];
  if (!name) {
    std::snprintf(unknown, sizeof unknown, "audioMaster#%d", op);
    name = unknown;
  }
  // Here the return value is really a pointer to the host's time record, so its fields are logged.
  // They are printed whatever flags says; check flags in the log before relying on tempo or
  // positions.
  if (op == audioMasterGetTime) {
    const VstTimeInfo* t = reinterpret_cast<const VstTimeInfo*>(ret);
    if (t)
      logLine(seq, "host", name,
              "mask=0x%lx -> samplePos=%.0f rate=%.0f ppq=%.6g tempo=%.6g bar=%.6g sig=%d/%d "
              "flags=0x%x",
              static_cast<long>(value), t->samplePos, t->sampleRate, t->ppqPos, t->tempo,
              t->barStartPos, t->timeSigNumerator, t->timeSigDenominator, t->flags);
    else
      logLine(seq, "host", name, "mask=0x%lx -> null", static_cast<long>(value));
  } else if (op == audioMasterAutomate) {
    logLine(seq, "host", name, "index=%d value=%.9g -> %ld", index, static_cast<double>(opt),
            static_cast<long>(ret));
  } else if (op == audioMasterCanDo) {
    logLine(seq, "host", name, "'%s' -> %ld", text(ptr, 64).c_str(), static_cast<long>(ret));
  } else {
    // The creation note depends on a null record only. A plug-in that already passes its record
    // while its entry function runs is logged without the note.
    logLine(seq, "host", name, "index=%d value=%ld ptr=%s opt=%g -> %ld%s", index,
            static_cast<long>(value), ptr ? "set" : "null", static_cast<double>(opt),
            static_cast<long>(ret), e ? "" : " (during creation)");
  }
  return ret;
}

intptr_t dispatcher(AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
  const long seq = nextSeq();
  Wrapped w;
  const char* name = effName(op);
  char unknown[32];
  if (!name) {
    std::snprintf(unknown, sizeof unknown, "eff#%d", op);
    name = unknown;
  }
  // The record may already be freed here, so only its address is printed and nothing is read
  // through e.
  if (!lookup(e, w)) {
    logLine(seq, "plug", name, "CALL ON A CLOSED OR UNKNOWN EFFECT %p (not forwarded)",
            static_cast<void*>(e));
    return 0;
  }
  // Inputs that the plug-in may overwrite or free are taken before the call.
  std::string in;
  if (op == effCanDo || op == effString2Parameter) in = "'" + text(ptr, 64) + "' ";
  // Removed before forwarding, since the plug-in may free the record while closing. Another thread
  // could then create an effect at the same address, and erasing afterwards would delete the new
  // entry. The call below still works because w is a copy, and the lock ends with this block.
  if (op == effClose) {
    Shim& s = shim();
    std::lock_guard<std::mutex> g(s.lock);
    s.effects.erase(e);
  }
  const intptr_t ret = w.dispatcher(e, op, index, value, ptr, opt);
  const long r = static_cast<long>(ret);
  switch (op) {
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
      // These requests have the plug-in fill the caller's buffer, so the text is read after the
      // call.
      logLine(seq, "plug", name, "index=%d -> %ld '%s'", index, r, text(ptr, 65).c_str());
      break;
    case effGetChunk: {
      // For this request ptr is the address of a pointer that the plug-in sets to its own buffer,
      // and the return value is the size. The first four bytes are shown only if the size covers
      // them, and a zero byte among them ends the text early.
      const unsigned char* data = ptr ? *static_cast<unsigned char**>(ptr) : nullptr;
      logLine(seq, "plug", name, "index=%d -> %ld bytes%s%s", index, r,
              data && r >= 4 ? " magic=" : "", data && r >= 4 ? text(data, 4).c_str() : "");
      break;
    }
    case effSetChunk:
      logLine(seq, "plug", name, "index=%d bytes=%ld -> %ld", index, static_cast<long>(value), r);
      break;
    case effGetParameterProperties:
    case effGetInputProperties:
    case effGetOutputProperties:
      logLine(seq, "plug", name, "index=%d -> %ld", index, r);
      break;
    case effProcessEvents: {
      const VstEvents* ev = static_cast<const VstEvents*>(ptr);
      // A null event list is logged as -1, distinct from a list with 0 events.
      logLine(seq, "plug", name, "events=%d -> %ld", ev ? ev->numEvents : -1, r);
      break;
    }
    case effSetSampleRate:
      logLine(seq, "plug", name, "rate=%g -> %ld", static_cast<double>(opt), r);
      break;
    case effVendorSpecific:
      // Hexadecimal keeps four-character codes recognizable: 0x4b497673 rather than 1263105651.
      logLine(seq, "plug", name, "index=0x%x value=%ld -> %ld", static_cast<unsigned>(index),
              static_cast<long>(value), r);
      break;
    default:
      // Only effCanDo and effString2Parameter fill the prefix, and both end up here; for other
      // opcodes it is empty.
      logLine(seq, "plug", name, "%sindex=%d value=%ld ptr=%s opt=%g -> %ld", in.c_str(), index,
              static_cast<long>(value), ptr ? "set" : "null", static_cast<double>(opt), r);
  }
  return ret;
}

void setParameter(AEffect* e, int32_t index, float value) {
  const long seq = nextSeq();
  Wrapped w;
  if (!lookup(e, w)) {
    logLine(seq, "plug", "setParameter", "CALL ON A CLOSED OR UNKNOWN EFFECT (not forwarded)");
    return;
  }
  w.setParameter(e, index, value);
  // Nine significant digits identify a float exactly, so 0.1f appears as 0.100000001 and two
  // nearby values stay distinguishable.
  logLine(seq, "plug", "setParameter", "index=%d value=%.9g", index, static_cast<double>(value));
}

float getParameter(AEffect* e, int32_t index) {
  const long seq = nextSeq();
  Wrapped w;
  if (!lookup(e, w)) {
    logLine(seq, "plug", "getParameter", "CALL ON A CLOSED OR UNKNOWN EFFECT (not forwarded)");
    return 0.0f;
  }
  const float v = w.getParameter(e, index);
  logLine(seq, "plug", "getParameter", "index=%d -> %.9g", index, static_cast<double>(v));
  return v;
}

void processReplacing(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  const long seq = nextSeq();
  Wrapped w;
  if (!lookup(e, w)) {
    logLine(seq, "plug", "processReplacing", "CALL ON A CLOSED OR UNKNOWN EFFECT (not forwarded)");
    return;
  }
  // In place when an output channel is one of the input channels.
  bool inPlace = false;
  // Compares each output with all inputs, so a crossed pair such as outputs[0] == inputs[1] counts
  // too. Only equal start addresses are found, not partly overlapping buffers, and null channels
  // do not match.
  if (inputs && outputs)
    for (int32_t o = 0; o < e->numOutputs; ++o)
      for (int32_t i = 0; i < e->numInputs; ++i)
        if (outputs[o] && outputs[o] == inputs[i]) inPlace = true;
  w.processReplacing(e, inputs, outputs, frames);
  logLine(seq, "plug", "processReplacing", "frames=%d inplace=%d inputs=%s", frames,
          inPlace ? 1 : 0, inputs ? "set" : "null");
}

// Runs its work once per process. A failed attempt is remembered as well: later creations return
// false at once, without a retry or another load line.
bool loadTarget() {
  Shim& s = shim();
  if (s.loaded) return s.entry != nullptr;
  s.loaded = true;
  // Opened before the plug-in is loaded, so that a failure to load can itself be logged.
  s.log.fd =
      open(envOr("HOSTTRACE_LOG", SHIM_LOG), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const char* target = envOr("HOSTTRACE_PLUGIN", SHIM_TARGET);
  // RTLD_NOW makes unresolved symbols fail here, with a reason in the log, instead of in the
  // middle of a later call. RTLD_LOCAL keeps the plug-in's VSTPluginMain from mixing with the
  // shim's function of the same name.
  s.library = dlopen(target, RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    logLine(nextSeq(), "shim", "load", "cannot open %s: %s", target, dlerror());
    return false;
  }
  s.entry = reinterpret_cast<EntryProc>(dlsym(s.library, "VSTPluginMain"));
  if (!s.entry) logLine(nextSeq(), "shim", "load", "%s has no VSTPluginMain", target);
  return s.entry != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback audioMaster) {
  const long seq = nextSeq();
  AEffect* e = nullptr;
  // On failure the number taken above stays unused, leaving a gap in the log next to the load
  // line.
  if (!loadTarget()) return nullptr;
  creatingHost = audioMaster;
  // A host that passes no callback is shown to the plug-in as just that, not hidden behind the
  // shim's.
  e = shim().entry(audioMaster ? hostCallback : nullptr);
  // Cleared so that a later call with an unknown record is not sent to a host from a finished
  // creation.
  creatingHost = nullptr;
  if (e) {
    // Must be filled before the callbacks below are replaced, or it would save the shim's own
    // functions.
    Wrapped w{e->dispatcher, e->setParameter, e->getParameter, e->processReplacing, audioMaster};
    {
      std::lock_guard<std::mutex> g(shim().lock);
      // Registered before the swap, so the first call through a replaced callback finds its entry.
      // Assignment also replaces an old entry left at a reused address.
      shim().effects[e] = w;
    }
    e->dispatcher = dispatcher;
    e->setParameter = setParameter;
    e->getParameter = getParameter;
    // A missing callback stays null, so the host still sees that the plug-in does not offer it.
    if (e->processReplacing) e->processReplacing = processReplacing;
  }
  logLine(
      seq, "plug", "VSTPluginMain",
      e ? "-> record magic=0x%x id=0x%x params=%d programs=%d in=%d out=%d flags=0x%x" : "-> null",
      e ? e->magic : 0, e ? e->uniqueID : 0, e ? e->numParams : 0, e ? e->numPrograms : 0,
      e ? e->numInputs : 0, e ? e->numOutputs : 0, e ? e->flags : 0);
  return e;
}
