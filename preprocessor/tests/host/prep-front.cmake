# The preprocessor front of the tests (-E, -M and the usual options), built
# as a test program and never installed.
add_library(zor_prep_front STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/front.cc)
target_link_libraries(zor_prep_front PUBLIC zor_preprocessor)
add_executable(prep-front ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/prep-front.cc)
target_link_libraries(prep-front PRIVATE zor_prep_front)
# Its tests (tests/front.cc) run it.
zor_test_uses(front PROGRAMS prep-front)
