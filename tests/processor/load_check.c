/* A host reduced to loading: dlopen the plug-in and ask its entry point for
 * the plug-in, printing "record" or "null". `load_check PATH` calls a VST
 * 2.4 library's VSTPluginMain with a callback that answers the version
 * request; `load_check --lv2 PATH` calls an LV2 module's lv2_descriptor(0).
 * Compiled for the architecture's baseline, so it runs on the emulated
 * processors that lack what the plug-in's build needs. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef intptr_t (*HostCallback)(void* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);
typedef void* (*EntryProc)(HostCallback host);
typedef const void* (*DescriptorProc)(uint32_t index);

static intptr_t host(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                     float opt) {
  (void)effect, (void)index, (void)value, (void)ptr, (void)opt;
  return opcode == 1 ? 2400 : 0; /* audioMasterVersion */
}

int main(int argc, char** argv) {
  const int lv2 = argc == 3 && strcmp(argv[1], "--lv2") == 0;
  if (argc != 2 && !lv2) return 2;
  void* library = dlopen(argv[argc - 1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("cannot load: %s\n", dlerror());
    return 1;
  }
  const void* plugin = NULL;
  fflush(stdout);
  if (lv2) {
    DescriptorProc descriptor = (DescriptorProc)dlsym(library, "lv2_descriptor");
    if (!descriptor) return 1;
    plugin = descriptor(0);
  } else {
    EntryProc entry = (EntryProc)dlsym(library, "VSTPluginMain");
    if (!entry) return 1;
    plugin = entry(host);
  }
  printf("%s\n", plugin ? "record" : "null");
  return 0;
}
