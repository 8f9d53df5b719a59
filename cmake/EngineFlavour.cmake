# Compiler flags shared by every target, chosen by ENGINE_FLAVOUR.
#
# -ffp-contract=off and no -ffast-math / -march=native: several engine results
# are exact single-precision values (packed quaternions, colour bytes, script
# numbers) that fused or reordered arithmetic would change.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(ENGINE_CCACHE ccache)
if(ENGINE_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${ENGINE_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${ENGINE_CCACHE}")
endif()

# The code is warning-free in every flavour and every flavour keeps it so: a
# warning only one compiler or one optimisation level shows (clang in the
# fuzz flavour, -O2's flow analysis in the release one) fails that build too.
set(ENGINE_COMMON_FLAGS -Wall -Wextra -Werror -ffp-contract=off -fno-strict-aliasing)
set(ENGINE_SANITIZE OFF)

# The undefined-behaviour checks of the sanitizer flavours. GCC's "undefined"
# leaves out float-cast-overflow (a float converted to an integer that cannot
# hold it; clang's includes it): named here for both. Every report stops the
# program, so a finding fails its test and a fuzzer keeps the input.
set(ENGINE_UBSAN -fsanitize=undefined,float-cast-overflow
    -fno-sanitize-recover=undefined,float-cast-overflow)

if(ENGINE_FLAVOUR STREQUAL "test")
  # Line tables (-g1) are all the sanitizer reports need, and they halve the
  # objects and the compile time of a cold build against full -g.
  list(APPEND ENGINE_COMMON_FLAGS -O1 -g1 -fno-omit-frame-pointer -fsanitize=address ${ENGINE_UBSAN})
  # Test programs start once per test case; a position-dependent executable
  # skips the run-time relocations a position-independent one applies first
  # (over a million in the largest).
  set(ENGINE_LINK_FLAGS -fsanitize=address ${ENGINE_UBSAN} -no-pie)
  set(ENGINE_SANITIZE ON)
elseif(ENGINE_FLAVOUR STREQUAL "release")
  list(APPEND ENGINE_COMMON_FLAGS -O2 -g)
  set(ENGINE_LINK_FLAGS "")
elseif(ENGINE_FLAVOUR STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz flavour needs clang (CXX=clang++ CC=clang)")
  endif()
  list(APPEND ENGINE_COMMON_FLAGS -O1 -g -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link ${ENGINE_UBSAN})
  set(ENGINE_LINK_FLAGS -fsanitize=address ${ENGINE_UBSAN})
  set(ENGINE_SANITIZE ON)
else()
  message(FATAL_ERROR "Unknown ENGINE_FLAVOUR '${ENGINE_FLAVOUR}'")
endif()

# lld links the large sanitizer test programs in a third of the time the
# default linker takes.
find_program(ENGINE_LLD ld.lld)
if(ENGINE_LLD)
  list(APPEND ENGINE_LINK_FLAGS -fuse-ld=lld)
endif()

add_compile_options(${ENGINE_COMMON_FLAGS})
add_link_options(${ENGINE_LINK_FLAGS})
if(ENGINE_SANITIZE)
  add_compile_definitions(ENGINE_SANITIZE=1)
endif()

# Debian's python3, not whatever shim is first on PATH: tests use its
# packaged modules (zlib, hashlib, numpy).
if(EXISTS /usr/bin/python3)
  set(ENGINE_PYTHON3 /usr/bin/python3 CACHE FILEPATH "python3 used by tests")
else()
  find_program(ENGINE_PYTHON3 python3 REQUIRED)
endif()
