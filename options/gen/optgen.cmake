# The option table is generated at build time from options.def by a small
# generator built for the build machine.  Its output goes to the build tree
# and is compiled into zor_options.
add_executable(zor_optgen ${CMAKE_CURRENT_SOURCE_DIR}/gen/optgen.cc)
set(ZOR_OPTIONS_GEN_DIR ${CMAKE_BINARY_DIR}/generated/options)
file(MAKE_DIRECTORY ${ZOR_OPTIONS_GEN_DIR})
add_custom_command(
  OUTPUT ${ZOR_OPTIONS_GEN_DIR}/options.h ${ZOR_OPTIONS_GEN_DIR}/options.cc
  COMMAND zor_optgen ${CMAKE_CURRENT_SOURCE_DIR}/options.def ${ZOR_OPTIONS_GEN_DIR}
  DEPENDS zor_optgen ${CMAKE_CURRENT_SOURCE_DIR}/options.def
  COMMENT "Generating the option table"
  VERBATIM)
add_custom_target(zor_options_generated DEPENDS
  ${ZOR_OPTIONS_GEN_DIR}/options.h ${ZOR_OPTIONS_GEN_DIR}/options.cc)
target_sources(zor_options PRIVATE ${ZOR_OPTIONS_GEN_DIR}/options.cc)
# "options/options.h" resolves in the generated tree.
target_include_directories(zor_options PUBLIC ${CMAKE_BINARY_DIR}/generated)
add_dependencies(zor_options zor_options_generated)
# The generator's own test (tests/optgen.cc) runs it.
zor_test_uses(optgen PROGRAMS zor_optgen)
