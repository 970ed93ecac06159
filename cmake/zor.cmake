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

# zor_fuzz_target(NAME SOURCES src... [ARGS arg...] [SECONDS n]): a libFuzzer
# target built with clang (address and undefined-behaviour sanitizers on) from
# the given sources, and a test that runs it for a few seconds.  Nothing is
# built when clang++ is not installed.
function(zor_fuzz_target name)
  cmake_parse_arguments(Z "" "SECONDS" "SOURCES;ARGS" ${ARGN})
  find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
  if(NOT ZOR_CLANGXX)
    return()
  endif()
  if(NOT Z_SECONDS)
    set(Z_SECONDS 3)
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/*.h)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
      ${Z_SOURCES} -o ${out}
    DEPENDS ${Z_SOURCES} ${headers}
    COMMENT "Building the fuzz target ${name} with clang")
  add_custom_target(${name} ALL DEPENDS ${out})
  add_test(NAME ${name}
    COMMAND ${out} -max_total_time=${Z_SECONDS} -seed=1 ${Z_ARGS}
      -print_final_stats=0)
endfunction()
