# Flags shared by every target of every build. The arithmetic must be the
# same on all three builds: no contraction of a*b+c behind our back (the code
# writes std::fma where a fused step is meant), no fast-math.
set(ORVEL9_ARCH_FLAGS "")
# ORVEL9_BASELINE_FLAGS take these back (the later option wins) for the few
# files that must run on any processor of the architecture: the code that
# checks, before anything else runs, that the processor has what
# ORVEL9_ARCH_FLAGS assume (framework/processor.h).
set(ORVEL9_BASELINE_FLAGS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  # std::fma must be one instruction, not a library call. -mfma also
  # allows AVX encodings anywhere.
  set(ORVEL9_ARCH_FLAGS -mfma)
  set(ORVEL9_BASELINE_FLAGS -mno-avx -mno-fma)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(ORVEL9_ARCH_FLAGS -mfpu=neon-vfpv4 -mfloat-abi=hard)
  set(ORVEL9_BASELINE_FLAGS -mfpu=vfpv3-d16)  # Debian armhf's baseline
endif()

set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")

add_compile_options(
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra
  ${ORVEL9_ARCH_FLAGS})

if(ORVEL9_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Everything that ends up in the plug-in is compiled with hidden visibility;
# the version script then keeps VSTPluginMain alone in the dynamic table.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
