# Helpers that give every test, benchmark and fuzz target the same shape.

set(ENGINE_ROOT "${PROJECT_SOURCE_DIR}")

find_package(GTest REQUIRED)
include(GoogleTest)
find_package(benchmark QUIET)

# engine_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable, its tests discovered when ctest runs (so a build
# never has to start a sanitizer binary).
function(engine_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} engine_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# engine_add_benchmark(<name> SOURCES ... LIBS ...)
# Benchmarks build in every flavour but fuzz so they cannot rot; they are
# measured from the release flavour (Engine/Bench/run.sh).
function(engine_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ENGINE_FLAVOUR STREQUAL "fuzz" OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# engine_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir>)
# A libFuzzer target (LLVMFuzzerTestOneInput). In the fuzz flavour it links
# libFuzzer; in the other flavours a replay driver runs every file of the
# corpus folder once, as a ctest test.
function(engine_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  if(ENGINE_FLAVOUR STREQUAL "fuzz")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE engine_fuzz_replay)
    if(ARG_CORPUS)
      add_test(NAME fuzz.${name} COMMAND ${name} ${ARG_CORPUS})
    endif()
  endif()
endfunction()
