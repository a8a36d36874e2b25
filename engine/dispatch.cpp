// The dispatch: the renderer of a model (renderBlockOf<M>, render_model.h),
// which the block setup keeps while the model stays, and its filter
// corners, both from tables made from the list of models (models.h), one
// entry per model by number.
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

Renderer rendererOf(int32_t model) { return kRenderers[static_cast<size_t>(model)]; }

Corners modelCorners(int32_t model, float k, float z) {
  return kCornerLaws[static_cast<size_t>(model)](k, z);
}

}  // namespace echo
