# The driver, preprocessor and coverage libraries define no writable
# variable beyond their session records and the listed hooks.
find_program(ZOR_LLVM_OBJDUMP NAMES llvm-objdump-14 llvm-objdump REQUIRED)
add_test(NAME tests/writable_globals_are_listed
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZOR_LLVM_OBJDUMP}
          "-DARCHIVES=$<TARGET_FILE:zor_driver>;$<TARGET_FILE:zor_driver_hooks>;$<TARGET_FILE:zor_preprocessor>;$<TARGET_FILE:zor_prep_front>;$<TARGET_FILE:zor_coverage>"
          -P ${CMAKE_SOURCE_DIR}/cmake/check-globals.cmake)
# No library or program source includes a file of a tests/ folder.
add_test(NAME tests/libraries_include_no_test_files
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/check-library-includes.cmake)
