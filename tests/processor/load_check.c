/* A host reduced to loading: dlopen the plug-in, call VSTPluginMain with a
 * callback that answers the version request, print "record" or "null".
 * Compiled for the architecture's baseline, so it runs on the emulated
 * processors that lack what the plug-in's build needs. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef intptr_t (*HostCallback)(void* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);
typedef void* (*EntryProc)(HostCallback host);

static intptr_t host(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                     float opt) {
  (void)effect, (void)index, (void)value, (void)ptr, (void)opt;
  return opcode == 1 ? 2400 : 0; /* audioMasterVersion */
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("cannot load: %s\n", dlerror());
    return 1;
  }
  EntryProc entry = (EntryProc)dlsym(library, "VSTPluginMain");
  if (!entry) return 1;
  fflush(stdout);
  void* effect = entry(host);
  printf("%s\n", effect ? "record" : "null");
  return 0;
}
