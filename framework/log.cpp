// The one diagnostics line: "[plugin] " and the message on standard error.
#include <cstdarg>
#include <cstdio>

#include "framework/plugin.h"

namespace kiv {

// Not flushed: standard error is unbuffered. No lock of its own, so lines
// from two threads at once may interleave. [any thread; in practice the
// thread that constructs the plug-in]
void logWarning(const char* format, ...) {
  std::fwrite("[plugin] ", 1, 9, stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

}  // namespace kiv
