# Every test name is prefixed with its directory and stable across builds.
add_test(NAME tests/test_names_are_stable
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/check-test-names.cmake)
