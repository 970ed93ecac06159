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

# zor_gtests(PREFIX lib...): one GoogleTest executable per tests/*.cc in the
# calling directory, named PREFIX_<file>_test, linked with the libraries.
# Shared test helpers live in tests/*.h or tests/common/ and are not
# picked up here.
function(zor_gtests prefix)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(target ${prefix}_${n}_test)
    add_executable(${target} ${t})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      ZOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      ZOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "ZOR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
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
# a libFuzzer target built with clang (address and undefined-behaviour
# sanitizers on) from the given sources, and a test that fuzzes it for a few
# seconds, starting from the seed inputs in SEEDS when given.  Where clang or
# its fuzzer runtime is missing, the test reports itself skipped.  INCLUDES
# adds include directories (such as the tree of generated headers).
function(zor_fuzz_target name)
  cmake_parse_arguments(Z "" "SECONDS;SEEDS" "SOURCES;ARGS;INCLUDES" ${ARGN})
  if(NOT Z_SECONDS)
    set(Z_SECONDS 3)
  endif()
  find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
  if(ZOR_CLANGXX AND NOT DEFINED CACHE{ZOR_LIBFUZZER_USABLE})
    # clang may be installed without its fuzzer runtime: probe once.
    set(probe ${CMAKE_BINARY_DIR}/libfuzzer_probe.cc)
    file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
      "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }\n")
    execute_process(
      COMMAND ${ZOR_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}
              -o ${CMAKE_BINARY_DIR}/libfuzzer_probe
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(ZOR_LIBFUZZER_USABLE TRUE CACHE INTERNAL "clang can build libFuzzer targets")
    else()
      set(ZOR_LIBFUZZER_USABLE FALSE CACHE INTERNAL "clang can build libFuzzer targets")
    endif()
  endif()
  if(NOT ZOR_CLANGXX OR NOT ZOR_LIBFUZZER_USABLE)
    add_test(NAME ${name}
      COMMAND sh -c "echo 'fuzzing skipped: no clang with libFuzzer'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/*.h)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(include_flags)
  foreach(dir ${Z_INCLUDES})
    list(APPEND include_flags -I${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -gdwarf-4 -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -I${CMAKE_SOURCE_DIR} ${include_flags}
      ${Z_SOURCES} -o ${out}
    DEPENDS ${Z_SOURCES} ${headers}
    COMMENT "Building the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${out})
  set(corpus)
  if(Z_SEEDS)
    # New inputs go to a corpus directory in the build tree, the seeds are
    # only read.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    list(APPEND corpus ${Z_SEEDS})
  endif()
  add_test(NAME ${name}
    COMMAND ${out} -max_total_time=${Z_SECONDS} -seed=1 ${Z_ARGS}
      -print_final_stats=0 ${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
