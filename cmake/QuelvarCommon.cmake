# Settings that every Quelvar build shares: the main build and the fuzzers' build.
# QUELVAR_ROOT is the source tree's root; it is the one include root, so every header is
# included by its path from there ("engine/tokens.h").

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Every result must match the control to the last bit: one IEEE step at a time,
# no fused multiply-add, no fast-math reassociation.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# The sanitizers of the checked builds (the sanitizer test run and the fuzzers).
set(QUELVAR_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)

option(QUELVAR_WERROR "Treat compiler warnings as errors" OFF)
if(QUELVAR_WERROR)
  add_compile_options(-Werror)
endif()

include_directories(${QUELVAR_ROOT})

# The version, known to CMake from project(), for every program that prints it
# ("quelvar/version.h"; the fuzzers' build has no version and no such header).
if(PROJECT_VERSION)
  set(QUELVAR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
  configure_file(${QUELVAR_ROOT}/cmake/version.h.in ${QUELVAR_GENERATED_DIR}/quelvar/version.h
    @ONLY)
  include_directories(${QUELVAR_GENERATED_DIR})
endif()
