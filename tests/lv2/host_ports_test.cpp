// The binding's own control ports after the atom port, through lilv: the
// tempo port against the VST 2.4 library at the same tempo, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rig.h"

namespace {

using namespace lv2test;

constexpr uint32_t kBlock = 256;
constexpr uint32_t kBlocks = 60;  // 0.32 s at 48 kHz: two echoes of a 1/8 at 150 bpm

struct Output {
  std::vector<float> left, right;
};

// A synced "Digital" at 1/8 with the tempo port connected to `bpm`; `each`
// runs before every block (block number, instance, the port's value, the
// events to send).
template <typename Hook>
Output renderWithTempoPort(float bpm, const Hook& each) {
  Lv2Instance a(48000.0);
  EXPECT_TRUE(a.ok());
  Output out;
  const std::vector<float> inL = testSignal(kBlock * kBlocks, 3);
  const std::vector<float> inR = testSignal(kBlock * kBlocks, 4);
  out.left.assign(inL.size(), 0.0f);
  out.right.assign(inR.size(), 0.0f);
  if (!a.ok()) return out;
  a.control(kModel) = 7.0f;
  a.control(kSync) = 1.0f;
  a.control(kDivision) = 7.0f;
  a.control(kMix) = 50.0f;
  float port = bpm;
  a.connectHostControl(kBpm, &port);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    each(b, a, port);
    const size_t at = static_cast<size_t>(b) * kBlock;
    a.run(&inL[at], &inR[at], &out.left[at], &out.right[at], kBlock);
  }
  return out;
}

// The VST 2.4 library with the host's tempo `tempoOf(block)`.
template <typename Tempo>
Output renderVst(const Tempo& tempoOf) {
  VstReference b(48000.0f);
  EXPECT_TRUE(b.ok());
  Output out;
  const std::vector<float> inL = testSignal(kBlock * kBlocks, 3);
  const std::vector<float> inR = testSignal(kBlock * kBlocks, 4);
  out.left.assign(inL.size(), 0.0f);
  out.right.assign(inR.size(), 0.0f);
  if (!b.ok()) return out;
  b.setPlain(kModel, 7.0f);
  b.setPlain(kSync, 1.0f);
  b.setPlain(kDivision, 7.0f);
  b.setPlain(kMix, 50.0f);
  b.setTempo(tempoOf(0));
  b.restart();
  for (uint32_t k = 0; k < kBlocks; ++k) {
    b.setTempo(tempoOf(k));
    const size_t at = static_cast<size_t>(k) * kBlock;
    b.run(&inL[at], &inR[at], &out.left[at], &out.right[at], kBlock);
  }
  return out;
}

void expectSame(const Output& lv2, const Output& vst, const std::string& what) {
  EXPECT_EQ(firstDifference(lv2.left, vst.left), -1) << what;
  EXPECT_EQ(firstDifference(lv2.right, vst.right), -1) << what;
}

const auto kNothing = [](uint32_t, Lv2Instance&, float&) {};

// Where no time position arrives, the port's value is the tempo, held to
// the port's range (20 to 300); a NaN leaves the fallback 120.
TEST(TempoPort, IsTheTempoWhereNoPositionArrives) {
  struct Case {
    float port;
    double tempo;
  };
  const Case cases[] = {{150.0f, 150.0},
                        {97.5f, 97.5},
                        {1000.0f, 300.0},
                        {5.0f, 20.0},
                        {std::numeric_limits<float>::quiet_NaN(), 120.0}};
  for (const Case& c : cases) {
    expectSame(renderWithTempoPort(c.port, kNothing), renderVst([&c](uint32_t) { return c.tempo; }),
               "port " + std::to_string(c.port));
  }
  // And the tempo is the port's, not the fallback: 150 and 120 differ.
  EXPECT_NE(firstDifference(renderWithTempoPort(150.0f, kNothing).left,
                            renderVst([](uint32_t) { return 120.0; }).left),
            -1);
}

// A position with a tempo, once it has arrived, takes precedence from its
// block on; later moves of the port change nothing. A position without a
// tempo leaves the port in charge.
TEST(TempoPort, APositionWithATempoTakesPrecedence) {
  const Output lv2 = renderWithTempoPort(150.0f, [](uint32_t b, Lv2Instance& a, float& port) {
    Sequence events(Bundle::get().urids());
    if (b == 10) {
      Position p;
      p.speed = 1.0;  // no tempo: the port still rules
      events.addPosition(0, p);
      a.setEvents(events);
    }
    if (b == 15) port = 130.0f;
    if (b == 25) {
      Position p;
      p.bpm = 100.0;
      events.addPosition(17, p);
      a.setEvents(events);
    }
    if (b == 40) port = 90.0f;
  });
  expectSame(lv2, renderVst([](uint32_t b) { return b < 15   ? 150.0
                                                    : b < 25 ? 130.0
                                                             : 100.0; }),
             "port 150, 130 from block 15, a position at 100 in block 25, port 90 in block 40");
}

}  // namespace
