# Helpers that give every test, benchmark and fuzz target the same shape.

set(ENGINE_ROOT "${PROJECT_SOURCE_DIR}")

# One precompiled header of the standard library that every engine library
# reuses: on two cores, parsing these headers again in each of several
# hundred files was a large share of a cold build.
add_library(engine_std_pch OBJECT "${ENGINE_ROOT}/cmake/StdPch.cpp")
target_precompile_headers(engine_std_pch PRIVATE
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <functional> <map> <memory> <mutex> <new> <set> <string>
  <string_view> <type_traits> <utility> <vector>)

find_package(GTest REQUIRED)
include(GoogleTest)
find_package(benchmark QUIET)

# Each test program is one ctest test by default: a sanitizer program costs
# about half a second of start-up and leak scan, paid once per program
# instead of once per test case, and the cases run in one process as they
# would for a developer. ENGINE_TEST_PER_CASE=ON registers every case on its
# own (discovered when ctest runs, so a build never starts a sanitizer
# binary), for checking that no case depends on one run before it.
option(ENGINE_TEST_PER_CASE "One ctest test per GoogleTest case" OFF)
# Test files per unity batch; 0 puts every file of a program in one batch,
# which shows any name two test files of a program both define.
set(ENGINE_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity batch")
# Source files per unity batch of an engine library (0: the whole library).
set(ENGINE_LIB_UNITY_BATCH 8 CACHE STRING "Library files per unity batch")

# Every test runs with a runtime folder of its own in the build tree,
# build/<flavour>/run/<test>: the engine's single-instance lock lives there
# ($XDG_RUNTIME_DIR), so no test of this run or of another checkout's takes a
# lock another one holds, however ctest is started. add_test is wrapped
# before any folder adds a test, so a test added anywhere gets its folder;
# ENVIRONMENT_MODIFICATION leaves the ENVIRONMENT property to the folder
# that adds the test.
function(engine_test_runtime_dir name out)
  string(MAKE_C_IDENTIFIER "${name}" leaf)
  set(dir "${CMAKE_BINARY_DIR}/run/${leaf}")
  file(MAKE_DIRECTORY "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# A GoogleTest program (engine_add_test's) runs through
# cmake/run_test_program.sh, however its test is added: one that ends before
# its last test ran fails, with a line that says so, whatever its exit code.
# A test that reaches an _exit(0) of the code under test (the engine's
# step-aside) would otherwise end the program with 0, the tests after it
# never run, and ctest would report it passed.
set(ENGINE_TEST_RUNNER /bin/sh "${ENGINE_ROOT}/cmake/run_test_program.sh")

function(add_test)
  # Each argument passed on as it came (a bracket argument keeps an empty
  # one or one holding a ';'); a test program that follows COMMAND gets the
  # runner before it.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  set(command FALSE)
  foreach(i RANGE ${last})
    set(arg "${ARGV${i}}")
    if(command AND TARGET "${arg}")
      get_target_property(gtest "${arg}" ENGINE_GTEST_PROGRAM)
      if(gtest)
        foreach(word IN LISTS ENGINE_TEST_RUNNER)
          string(APPEND call " [==[${word}]==]")
        endforeach()
        set(arg "$<TARGET_FILE:${arg}>")
      endif()
    endif()
    string(APPEND call " [==[${arg}]==]")
    set(command FALSE)
    if(arg STREQUAL "COMMAND")
      set(command TRUE)
    endif()
  endforeach()
  cmake_language(EVAL CODE "${call})")
  if(ARGV0 STREQUAL "NAME")
    set(name "${ARGV1}")
  else()
    set(name "${ARGV0}")
  endif()
  engine_test_runtime_dir("${name}" dir)
  set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${dir}")
endfunction()

# engine_add_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable.
function(engine_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES ENGINE_GTEST_PROGRAM TRUE)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} engine_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM engine_test_pch)
  # Test programs compile in batches: one front-end pass over the shared
  # headers serves several test files, which roughly a third of the test
  # build's time. Test files of one program must therefore not define the
  # same file-scope name twice.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${ENGINE_TEST_UNITY_BATCH})
  # In a batch every test file is an included file to the compiler, which
  # then warns about fixtures deriving from file-local classes.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(ENGINE_TEST_PER_CASE)
    # gtest_discover_tests runs the program, to list its cases and to run
    # each, through the target's launcher (one property or the other, by
    # CMake version).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ENGINE_TEST_RUNNER}"
                                             TEST_LAUNCHER "${ENGINE_TEST_RUNNER}")
    engine_test_runtime_dir("${name}" runtime_dir)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
                                    ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${runtime_dir}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endif()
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
# corpus folder once, as a ctest test. The test names the folder by a
# relative path, as a fuzzing run is given its corpus, so an input that
# leaves the working directory elsewhere loses the ones after it (the driver
# also says which input moved it); the path is a link in the build folder,
# so whatever a target writes by a relative name stays out of the sources.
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
      file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus)
      file(CREATE_LINK ${ARG_CORPUS} ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name} SYMBOLIC)
      add_test(NAME fuzz.${name} COMMAND ${name} corpus/${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endif()
endfunction()

# engine_add_library(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...]
#                    [FOLDERS ...])
# One library target of the engine. Its headers are included by their path
# below Engine/GameEngine/ (Engine/ for the platform layer), which the target
# exports. DEPS are the targets whose headers this one includes (what they
# carry comes along; restate nothing); PRIVATE_DEPS are linked but not
# passed on. A target without sources is header-only. FOLDERS (default: the
# folder of the calling CMakeLists.txt) are the folders its files live in;
# the layering test (Engine/Tests/layering) reads them and the links from
# the table engine_write_target_table writes.
function(engine_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;FOLDERS" ${ARGN})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${ENGINE_ROOT}/Engine/Platform")
    set(include_root "${ENGINE_ROOT}/Engine")
  else()
    set(include_root "${ENGINE_ROOT}/Engine/GameEngine")
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_precompile_headers(${name} REUSE_FROM engine_std_pch)
    # Like test programs, libraries compile in batches: the engine's own
    # headers are parsed once per batch instead of once per file. Files of
    # one library must therefore not define the same file-scope name twice.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${ENGINE_LIB_UNITY_BATCH})
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS .)
  endif()
  set(folders "")
  foreach(folder IN LISTS ARG_FOLDERS)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${ENGINE_ROOT}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
    list(APPEND folders "${folder}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ENGINE_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY ENGINE_LIBRARY_FOLDERS_${name} "${folders}")
  set_property(GLOBAL PROPERTY ENGINE_LIBRARY_DEPS_${name} "${ARG_DEPS};${ARG_PRIVATE_DEPS}")
endfunction()

# Writes every engine_add_library target with its folders and links, one a
# line (name, folders, links; tab-separated, lists with ';'), for the
# layering test.
function(engine_write_target_table path)
  get_property(names GLOBAL PROPERTY ENGINE_LIBRARIES)
  set(text "")
  foreach(name IN LISTS names)
    get_property(folders GLOBAL PROPERTY ENGINE_LIBRARY_FOLDERS_${name})
    get_property(deps GLOBAL PROPERTY ENGINE_LIBRARY_DEPS_${name})
    set(engine_deps "")
    foreach(dep IN LISTS deps)
      if(dep IN_LIST names)
        list(APPEND engine_deps ${dep})
      endif()
    endforeach()
    string(APPEND text "${name}\t${folders}\t${engine_deps}\n")
  endforeach()
  file(WRITE "${path}.new" "${text}")
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()

# engine_add_dlgtool_dialog(<target> <description> <folder>)
# A dialog (".dlog") that dlgtool writes from a text description into a
# folder of its own (<folder>/<description's stem>.dlog), made by the custom
# target <target>: the dialogs tests, fuzz targets and benchmarks load
# through the resource cache.
function(engine_add_dlgtool_dialog target description folder)
  get_filename_component(stem ${description} NAME_WE)
  add_custom_command(
    OUTPUT ${folder}/${stem}.dlog
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND dlgtool dialog ${description} ${folder}/${stem}.dlog
    DEPENDS dlgtool ${description}
    VERBATIM)
  add_custom_target(${target} DEPENDS ${folder}/${stem}.dlog)
endfunction()
