// The dispatch: one block of the selected model through its renderer
// (renderBlockOf<M>, render_model.h), and its filter corners, both from tables
// made from the list of models (models.h), one entry per model by number.
// The passes ask the models' traits (model.h) and call the models' hooks;
// they never test a model number.
// [audio thread]
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/model.h"
#include "engine/models.h"
#include "engine/render.h"
#include "engine/render_model.h"

namespace echo {

namespace {

using Renderer = void (*)(Orvel9&, const BlockIo&);
using CornerLaw = Corners (*)(float, float);

template <class... Ms>
constexpr std::array<Renderer, sizeof...(Ms)> renderersOf(ModelList<Ms...>) {
  return {&renderBlockOf<Ms>...};
}
template <class... Ms>
constexpr std::array<CornerLaw, sizeof...(Ms)> cornerLawsOf(ModelList<Ms...>) {
  return {&Ms::corners...};
}

// One entry per model, by number.
constexpr std::array<Renderer, kModelCount> kRenderers = renderersOf(Models{});
constexpr std::array<CornerLaw, kModelCount> kCornerLaws = cornerLawsOf(Models{});

}  // namespace

void renderBlock(Orvel9& e, const BlockIo& io, int32_t model) {
  kRenderers[static_cast<size_t>(model)](e, io);
}

Corners modelCorners(int32_t model, float k, float z) {
  return kCornerLaws[static_cast<size_t>(model)](k, z);
}

}  // namespace echo
