// The echo models, in the order of their numbers: the value of the "model"
// parameter, saved in states and named by the factory programs, is a
// model's position in this list. Everything that makes a model's sound is in
// its own header under engine/models/; its traits (model.h) tell the block
// machinery which passes it takes. The count, the names, the dispatch and
// every "which models..." question come from this list.
//
// Adding a model: write its header (a struct with kName, kTraits and the
// hooks its traits call for), include it here and append it to Models.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "engine/models/analog.h"
#include "engine/models/auto_vol.h"
#include "engine/models/digital.h"
#include "engine/models/dual_delay.h"
#include "engine/models/ducked.h"
#include "engine/models/lo_res.h"
#include "engine/models/multi_head.h"
#include "engine/models/ping_pong.h"
#include "engine/models/pitch_echo.h"
#include "engine/models/reverse.h"
#include "engine/models/sweep_echo.h"
#include "engine/models/tape_echo.h"
#include "engine/models/tube_echo.h"

namespace echo {

template <class... Ms>
struct ModelList {
  static constexpr int32_t kSize = sizeof...(Ms);
};

using Models =
    ModelList<TubeEcho, TapeEcho, MultiHead, SweepEcho, Analog, AnalogMod, LoRes, Digital,
              DigitalMod, DualDelay, PingPong, PitchEcho, Reverse, Ducked, AutoVol>;

// Every model of the list has traits the passes serve (model.h).
template <class... Ms>
constexpr bool servedAll(ModelList<Ms...>) {
  return (kTraitsServed<Ms> && ...);
}
static_assert(servedAll(Models{}), "every model's traits are served");

// The number of model M: its position in the list.
template <class M, class... Ms>
constexpr int32_t numberIn(ModelList<Ms...>) {
  int32_t number = 0;
  const bool found = ((std::is_same_v<M, Ms> ? true : (++number, false)) || ...);
  return found ? number : -1;
}
template <class M>
inline constexpr int32_t kModelNumber = numberIn<M>(Models{});

template <class... Ms>
constexpr std::array<const char*, sizeof...(Ms)> namesOf(ModelList<Ms...>) {
  return {Ms::kName...};
}

}  // namespace echo

inline constexpr int32_t kModelCount = echo::Models::kSize;

// The models' names, by number: the choices of the "model" parameter.
inline constexpr std::array<const char*, kModelCount> ModelTable = echo::namesOf(echo::Models{});

// The numbers by name, for the factory programs and the tests.
enum ModelIndex : int32_t {
  kModelTubeEcho = echo::kModelNumber<echo::TubeEcho>,
  kModelTapeEcho = echo::kModelNumber<echo::TapeEcho>,
  kModelMultiHead = echo::kModelNumber<echo::MultiHead>,
  kModelSweepEcho = echo::kModelNumber<echo::SweepEcho>,
  kModelAnalog = echo::kModelNumber<echo::Analog>,
  kModelAnalogMod = echo::kModelNumber<echo::AnalogMod>,
  kModelLoRes = echo::kModelNumber<echo::LoRes>,
  kModelDigital = echo::kModelNumber<echo::Digital>,
  kModelDigitalMod = echo::kModelNumber<echo::DigitalMod>,
  kModelDualDelay = echo::kModelNumber<echo::DualDelay>,
  kModelPingPong = echo::kModelNumber<echo::PingPong>,
  kModelPitchEcho = echo::kModelNumber<echo::PitchEcho>,
  kModelReverse = echo::kModelNumber<echo::Reverse>,
  kModelDucked = echo::kModelNumber<echo::Ducked>,
  kModelAutoVol = echo::kModelNumber<echo::AutoVol>,
};
