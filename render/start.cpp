// orvel9-render's main, compiled for the architecture's baseline like the
// plug-in's entry point (framework/processor.h): on a processor without what the
// build needs it says so instead of stopping with an illegal instruction.
#include <cstdio>

#include "framework/processor.h"

int renderMain(int argc, char** argv);

int main(int argc, char** argv) {
  const char* build = "";
  if (const char* missing = kiv::missingProcessorFeatures(&build)) {
    std::fprintf(stderr, "orvel9-render: the %s build needs %s, which this processor lacks\n",
                 build, missing);
    return 1;
  }
  return renderMain(argc, argv);
}
