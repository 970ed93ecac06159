# The built-in spec tables are generated at build time from specs.def by a
# small generator built for the build machine.  Its output goes to the build
# tree and is compiled into zor_driver.
add_executable(zor_specgen ${CMAKE_CURRENT_LIST_DIR}/specgen.cc)
set(ZOR_DRIVER_GEN_DIR ${CMAKE_BINARY_DIR}/generated/driver)
file(MAKE_DIRECTORY ${ZOR_DRIVER_GEN_DIR})
add_custom_command(
  OUTPUT ${ZOR_DRIVER_GEN_DIR}/spec-tables.h ${ZOR_DRIVER_GEN_DIR}/spec-tables.cc
  COMMAND zor_specgen ${CMAKE_CURRENT_SOURCE_DIR}/specs.def ${ZOR_DRIVER_GEN_DIR}
  DEPENDS zor_specgen ${CMAKE_CURRENT_SOURCE_DIR}/specs.def
  COMMENT "Generating the built-in spec tables"
  VERBATIM)
add_custom_target(zor_driver_generated DEPENDS
  ${ZOR_DRIVER_GEN_DIR}/spec-tables.h ${ZOR_DRIVER_GEN_DIR}/spec-tables.cc)
target_sources(zor_driver PRIVATE ${ZOR_DRIVER_GEN_DIR}/spec-tables.cc)
# "driver/spec-tables.h" resolves in the generated tree.
target_include_directories(zor_driver PUBLIC ${CMAKE_BINARY_DIR}/generated)
add_dependencies(zor_driver zor_driver_generated)
