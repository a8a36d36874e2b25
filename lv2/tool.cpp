// orvel9-lv2-bundle OUTDIR MODULE: writes the bundle's Turtle files into
// OUTDIR for the module file name MODULE, from the plug-in object the entry
// point binds. Runs on the build machine at build time; the cross builds
// build it for the build machine from the same sources.
#include <cstdio>
#include <memory>
#include <string>

#include "lv2/binding.h"
#include "lv2/turtle.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR MODULE\n", argv[0]);
    return 2;
  }
  const kiv::lv2::Binding& binding = kiv::lv2::moduleBinding();
  std::unique_ptr<kiv::Plugin> plugin(binding.make());
  if (plugin == nullptr) {
    std::fprintf(stderr, "the plug-in object cannot be made\n");
    return 1;
  }
  const std::string dir = argv[1];
  const kiv::lv2::BundleText text =
      kiv::lv2::writeBundle(*plugin, binding.descriptor.URI, argv[2], binding.comment);
  const bool ok = writeFile(dir + "/manifest.ttl", text.manifest) &&
                  writeFile(dir + "/" + text.pluginFile, text.plugin) &&
                  writeFile(dir + "/presets.ttl", text.presets);
  return ok ? 0 : 1;
}
