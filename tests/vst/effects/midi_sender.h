// A recording test effect that queues outgoing MIDI in every block: as many
// note-ons as its parameter 5 ("Events", 0..1100, default 3) says, on frames
// 0, 1, 2, ... held to the block, note number = event number modulo 128.
// Whether the driver hands them to the host depends on sendsMidi.
#pragma once

#include "effects/probe.h"

namespace probe {

class MidiSender : public Recorder {
 public:
  explicit MidiSender(bool sends) : Recorder({eventsParam()}) { sendsMidi = sends; }

  void process(kiv::ProcessBlock& block) override {
    Recorder::process(block);
    const auto count = static_cast<int32_t>(getParamPlain(kEventsParam));
    for (int32_t i = 0; i < count; ++i) {
      kiv::MidiEvent event{};
      event.frame = i < block.numFrames ? i : block.numFrames - 1;
      event.status = 0x90;
      event.data1 = static_cast<uint8_t>(i % 128);
      event.data2 = 100;
      event.size = 3;
      sendMidi(event);  // false once the queue is full
    }
  }

  static constexpr int32_t kEventsParam = 5;

 private:
  static kiv::ParamSpec eventsParam() {
    kiv::ParamSpec events;
    events.kind = kiv::ParamKind::Int;
    events.id = "events";
    events.name = "Events";
    events.min = 0.0f;
    events.max = 1100.0f;
    events.defaultValue = 3.0f;
    return events;
  }
};

}  // namespace probe
