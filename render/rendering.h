// Rendering a signal through a session: the input, then the tail until the
// echoes have died away.
#pragma once

#include <string>

#include "render/audio.h"
#include "render/session.h"

namespace render {

// Progress on standard error, when it is a terminal.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  void input(int64_t done, int64_t total);
  void tail(double seconds);
  void done();

 private:
  bool enabled_;
};

// The echo delay the plug-in is set to, in seconds, read from its
// parameters "sync", "div" and "time" where it has them (the division's
// name read as a note length: "1/8", "1/8D", "1/4T"); 2 s for any other
// plug-in. It tells an automatic tail how long a quiet stretch must last.
double delaySeconds(host::Instance& plugin, const Descriptor& d, double tempo);

// Renders the input and then the tail: `tail` seconds, or with a negative
// tail until the output has stayed below -90 dBFS for the delay (at least
// 50 ms), 30 s at most.
Audio renderThrough(Session& session, const Audio& input, double tail, double delay,
                    Progress& progress);

}  // namespace render
