# Black-box tests with the real powerpc64 target tools (Debian's cross
# binutils and qemu-user, which .ci/run installs): the C driver with the
# real assembler and linker, the tool wrappers with the real archiver,
# symbol lister and indexer.  The stand-in linker plug-in is a shared object
# those tools load; it is built without the sanitizers, since it is loaded
# into programs that do not carry their run-time.
add_library(zor-standin-plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/harness/standin-plugin.cc)
set_target_properties(zor-standin-plugin PROPERTIES PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_options(zor-standin-plugin PRIVATE -fno-sanitize=all)
target_link_options(zor-standin-plugin PRIVATE -fno-sanitize=all)

include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)
zor_blackbox_test(real-tools SOURCES real-tools.cc
  PROGRAMS ${ZOR_PROGRAM_PREFIX}zor${ZOR_PROGRAM_SUFFIX} ${ZOR_PROGRAM_PREFIX}zor-ar${ZOR_PROGRAM_SUFFIX}
           ${ZOR_PROGRAM_PREFIX}zor-nm${ZOR_PROGRAM_SUFFIX} ${ZOR_PROGRAM_PREFIX}zor-ranlib${ZOR_PROGRAM_SUFFIX}
           zor-standin-plugin)
