/*
 * Writes the text of --list and turns a bank's programs into the plain values that text shows.
 * run() in main.cpp may first replace d.programs with the result of bankPrograms; printList then
 * writes the parameter table, the programs and, when given a built-in object, the descriptions.
 * Values and parameters are matched by position: value k of a program belongs to d.params[k].
 */
#include "render/listing.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "render/settings.h"

namespace render {

// The instance keeps the last program's values afterwards, so whatever needs the earlier settings
// must run before this.
std::vector<ProgramInfo> bankPrograms(host::Instance& plugin, const Descriptor& d,
                                      const std::vector<fx::Program>& bank) {
  std::vector<ProgramInfo> programs;
  for (const auto& p : bank) {
    for (size_t i = 0; i < p.values.size(); ++i)
      plugin.setParameter(static_cast<int32_t>(i), p.values[i]);
    ProgramInfo info;
    info.name = p.name;
    // Asks for one value per descriptor parameter, whatever the length of p.values, so the result
    // lines up with d.params in printList.
    for (float v : plainValues(plugin, d.params.size())) info.values.push_back(v);
    programs.push_back(std::move(info));
  }
  return programs;
}

namespace {

// The controls' descriptions, then per choice of a parameter that others
// follow the meaning of each of them:
//   Tape Echo
//     tweak    wow and flutter depth ...
void printDescriptions(const kiv::Plugin& plugin) {
  std::printf("\nWhat the parameters do:\n");
  for (const kiv::ParamSpec& spec : plugin.params)
    std::printf("  %-9s %s\n", spec.id.c_str(), spec.description.c_str());
  // c is a parameter's index, the number its followers carry in notesFor; a parameter without
  // followers prints nothing here.
  for (size_t c = 0; c < plugin.params.size(); ++c) {
    std::vector<const kiv::ParamSpec*> followers;
    for (const kiv::ParamSpec& spec : plugin.params)
      if (spec.notesFor == static_cast<int32_t>(c)) followers.push_back(&spec);
    if (followers.empty()) continue;
    const kiv::ParamSpec& choice = plugin.params[c];
    std::string names;
    for (const kiv::ParamSpec* f : followers) names += (names.empty() ? "" : " and ") + f->name;
    std::printf("\n%s by %s:\n", names.c_str(), choice.name.c_str());
    // Note i of a follower belongs to choice i; a follower with fewer notes than there are choices
    // is left out for the rest.
    for (size_t i = 0; i < choice.choices.size(); ++i) {
      std::printf("  %s\n", choice.choices[i].c_str());
      for (const kiv::ParamSpec* f : followers)
        if (i < f->notes.size()) std::printf("    %-8s %s\n", f->id.c_str(), f->notes[i].c_str());
    }
  }
}

}  // namespace

void printList(const Descriptor& d, const kiv::Plugin* described) {
  std::printf("%s by %s\n\nParameters:\n", d.name.c_str(), d.vendor.c_str());
  std::printf("  %-3s %-9s %-10s %-5s %-22s %s\n", "#", "id", "name", "unit", "range", "default");
  for (const auto& p : d.params) {
    char range[64];
    snprintf(range, sizeof range, "%g .. %g", p.min, p.max);
    std::string def;
    // A choice parameter's default is an index: 2.0 with four choices prints choices[2]. A
    // negative or too large value falls through to the plain number.
    if (!p.choices.empty() && p.defaultValue >= 0 &&
        static_cast<size_t>(std::lround(p.defaultValue)) < p.choices.size())
      def = p.choices[static_cast<size_t>(std::lround(p.defaultValue))];
    else {
      char text[32];
      snprintf(text, sizeof text, "%g", p.defaultValue);
      def = text;
    }
    std::printf("  %-3d %-9s %-10s %-5s %-22s %s\n", p.index, p.id.c_str(), p.name.c_str(),
                p.unit.c_str(), range, def.c_str());
    if (!p.choices.empty()) {
      std::string c;
      for (const auto& name : p.choices) c += (c.empty() ? "" : ", ") + name;
      std::printf("        choices: %s\n", c.c_str());
    }
  }
  std::printf("\nPrograms:\n");
  for (size_t i = 0; i < d.programs.size(); ++i) {
    std::printf("  %-3zu %-20s", i, d.programs[i].name.c_str());
    for (size_t k = 0; k < d.programs[i].values.size(); ++k) {
      const double v = d.programs[i].values[k];
      // A program may hold more values than there are parameters; the extra ones have no id and
      // print as "?=value".
      const ParamInfo* p = k < d.params.size() ? &d.params[k] : nullptr;
      if (p && !p->choices.empty() && v >= 0 &&
          static_cast<size_t>(std::lround(v)) < p->choices.size())
        std::printf(" %s=%s", p->id.c_str(),
                    p->choices[static_cast<size_t>(std::lround(v))].c_str());
      else
        std::printf(" %s=%g", p ? p->id.c_str() : "?", v);
    }
    std::printf("\n");
  }
  if (described != nullptr) printDescriptions(*described);
}

}  // namespace render
