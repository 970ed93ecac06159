# Shared build helpers.

# zor_library(NAME [DEPS lib...]): a static library from every *.cc in the
# calling directory.  Each component is one header and source pair there.
function(zor_library name)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(Z_DEPS)
    if(srcs)
      target_link_libraries(${name} PUBLIC ${Z_DEPS})
    else()
      target_link_libraries(${name} INTERFACE ${Z_DEPS})
    endif()
  endif()
endfunction()

# The name of the calling directory relative to the source root
# ("support", "tests/harness"): the prefix of its tests' CTest names.
function(zor_directory_name out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel STREQUAL "")
    set(rel top)
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# zor_test_compile_options(TARGET): test code is compiled without
# optimisation in every build type: the code under test keeps the build's
# flags, and GoogleTest's expansions compile several times faster at -O0.
# The test-support library and its precompiled headers get the same
# options as the test programs that reuse them.
function(zor_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# zor_gtest_program(TARGET SOURCES src... [LIBS lib...] [PROGRAMS target...]
#                   [TIMEOUT seconds]): a GoogleTest executable linked with
# the test-support library (tests/support/) and GoogleTest's precompiled
# headers, built after the PROGRAMS it runs.  Its tests are registered as
# "<directory>/<Suite>.<Test>", parameterised ones with their generated
# names (never gtest's printed values).
function(zor_gtest_program target)
  cmake_parse_arguments(Z "" "TIMEOUT" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  zor_directory_name(dir)
  add_executable(${target} ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE ${Z_LIBS} zor_test_support
                        GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM zor_test_support)
  zor_test_compile_options(${target})
  target_compile_definitions(${target} PRIVATE
    ZOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(Z_PROGRAMS)
    add_dependencies(${target} ${Z_PROGRAMS})
  endif()
  set(properties ENVIRONMENT "ZOR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(Z_TIMEOUT)
    list(APPEND properties TIMEOUT ${Z_TIMEOUT})
  endif()
  # These programs' cases change the process's environment (TMPDIR and the
  # temporary directory chosen once per process) for the cases after them:
  # each case keeps a process of its own.
  set(process_per_case support_pex_test support_tempfile_test)
  if(ZOR_TEST_PER_PROGRAM AND NOT target IN_LIST process_per_case)
    # One CTest test runs all the program's tests in one process, which
    # prints only the cases that fail.
    add_test(NAME ${dir}/${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${dir}/${target} PROPERTIES
      ENVIRONMENT "ZOR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 1500)
    return()
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${dir}/"
    NO_PRETTY_VALUES NO_PRETTY_TYPES DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

# zor_gtests(PREFIX lib...): one GoogleTest executable per tests/*.cc in the
# calling directory, named PREFIX_<file>_test, linked with the libraries
# (see zor_gtest_program).  Shared test helpers live in tests/*.h (or in the
# test-support library) and are not picked up here.
function(zor_gtests prefix)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    zor_gtest_program(${prefix}_${n}_test SOURCES ${t} LIBS ${ARGN})
  endforeach()
  set(ZOR_GTEST_PREFIX ${prefix} PARENT_SCOPE)
endfunction()

# zor_test_uses(FILE [PROGRAMS target...] [LIBS lib...]): the test program
# of tests/FILE.cc in the calling directory (made by zor_gtests) runs these
# programs, so they are built first, and links these further libraries.
function(zor_test_uses name)
  cmake_parse_arguments(Z "" "" "PROGRAMS;LIBS" ${ARGN})
  set(target ${ZOR_GTEST_PREFIX}_${name}_test)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zor_test_uses: no test program ${target}")
  endif()
  if(Z_PROGRAMS)
    add_dependencies(${target} ${Z_PROGRAMS})
  endif()
  if(Z_LIBS)
    target_link_libraries(${target} PRIVATE ${Z_LIBS})
  endif()
endfunction()

# Every directory may carry extra build fragments (*.cmake) owned by one
# component each, so that components do not edit a shared list.
macro(zor_include_fragments)
  file(GLOB _zor_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _zor_fragments)
  foreach(f ${_zor_fragments})
    include(${f})
  endforeach()
endmacro()

# zor_fuzz_target(NAME SOURCES src... [ARGS arg...] [SECONDS n] [SEEDS dir]
#                 [INCLUDES dir...]):
# a libFuzzer target NAME (the build target is NAME_build) compiled from the
# given sources with the address and undefined-behaviour sanitizers and the
# fuzzer's coverage instrumentation, and a test that fuzzes it for a few
# seconds, starting from the seed inputs in SEEDS when given, with a TMPDIR
# of its own that must be empty afterwards.  The test is named
# "<directory>/NAME" with a leading "<directory>_" dropped from NAME.
# INCLUDES adds include directories (such as the tree of generated headers).
# Where clang's fuzzer run-time is missing, the test reports itself skipped.
# With ZOR_FUZZ off there is neither target nor test: the targets always
# carry the sanitizers, so a second, sanitized build of the tree would only
# build and run them again.
# The compile options of every fuzz target's objects: -O1 after the build
# type's flags (quick enough to fuzz, easy to debug), the sanitizers and
# the fuzzer's coverage instrumentation.
function(_zor_fuzz_compile_options target)
  target_compile_options(${target} PRIVATE -O1
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
endfunction()

function(_zor_fuzz_pass_on_dependencies)
  get_property(targets GLOBAL PROPERTY ZOR_FUZZ_TARGETS)
  foreach(target ${targets})
    get_target_property(deps ${target} MANUALLY_ADDED_DEPENDENCIES)
    get_target_property(libs ${target} ZOR_FUZZ_OBJECT_LIBRARIES)
    if(deps AND libs)
      foreach(lib ${libs})
        add_dependencies(${lib} ${deps})
      endforeach()
    endif()
  endforeach()
endfunction()

function(zor_fuzz_target name)
  if(NOT ZOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(Z "" "SECONDS;SEEDS" "SOURCES;ARGS;INCLUDES" ${ARGN})
  if(NOT Z_SECONDS)
    set(Z_SECONDS 3)
  endif()
  zor_directory_name(dir)
  string(REPLACE "/" "_" dir_word ${dir})
  string(REGEX REPLACE "^${dir_word}_" "" short ${name})
  set(test_name ${dir}/${short})
  set(fuzz_flags -fsanitize=fuzzer,address,undefined)
  if(NOT DEFINED CACHE{ZOR_LIBFUZZER_USABLE})
    # clang may be installed without its fuzzer run-time: probe once.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS ${fuzz_flags})
    set(CMAKE_REQUIRED_LINK_OPTIONS ${fuzz_flags})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }
]] ZOR_LIBFUZZER_USABLE)
  endif()
  if(NOT ZOR_LIBFUZZER_USABLE)
    add_test(NAME ${test_name}
      COMMAND sh -c "echo 'fuzzing skipped: no libFuzzer run-time for clang'; exit 77")
    set_tests_properties(${test_name} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  set(target ${name}_build)
  # The fuzzer's entry point (the sources in a fuzz/ directory) is the
  # target's own; every other source is compiled once, in an object library
  # of its own shared by all the fuzz targets that use it.
  set(own)
  set(shared)
  foreach(src ${Z_SOURCES})
    get_filename_component(src_dir ${src} DIRECTORY)
    get_filename_component(src_dir ${src_dir} NAME)
    if(src_dir STREQUAL "fuzz")
      list(APPEND own ${src})
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER ${rel} word)
    string(MD5 hash ${src})
    string(SUBSTRING ${hash} 0 8 hash)
    set(lib zor_fuzz_${word}_${hash})
    if(NOT TARGET ${lib})
      add_library(${lib} OBJECT ${src})
      _zor_fuzz_compile_options(${lib})
    endif()
    if(Z_INCLUDES)
      target_include_directories(${lib} PRIVATE ${Z_INCLUDES})
    endif()
    list(APPEND shared ${lib})
    list(APPEND own $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_executable(${target} ${own})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ZOR_FUZZ_OBJECT_LIBRARIES "${shared}")
  _zor_fuzz_compile_options(${target})
  target_link_options(${target} PRIVATE ${fuzz_flags})
  if(Z_INCLUDES)
    target_include_directories(${target} PRIVATE ${Z_INCLUDES})
  endif()
  # What the target is made to wait for (generated sources and headers, by
  # add_dependencies after this call) its shared objects wait for too: see
  # _zor_fuzz_pass_on_dependencies, run once at the end of the configuration.
  set_property(GLOBAL APPEND PROPERTY ZOR_FUZZ_TARGETS ${target})
  get_property(scheduled GLOBAL PROPERTY ZOR_FUZZ_DEPENDENCIES_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY ZOR_FUZZ_DEPENDENCIES_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
      CALL _zor_fuzz_pass_on_dependencies)
  endif()
  set(corpus)
  if(Z_SEEDS)
    # New inputs go to a corpus directory in the build tree, the seeds are
    # only read.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    list(APPEND corpus ${Z_SEEDS})
  endif()
  add_test(NAME ${test_name}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/private-tmpdir.sh
      $<TARGET_FILE:${target}> -max_total_time=${Z_SECONDS} -seed=1
      -create_missing_dirs=1 ${Z_ARGS} -print_final_stats=0 ${corpus})
  # COST: the fuzz runs are among the longest tests, started first.
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 120 COST ${Z_SECONDS})
endfunction()
