# Run as a test (tests/globals.cmake): no source of the libraries and
# programs includes a file under a tests/ folder, so that they build
# without their tests.  The sources checked are those of every top-level
# folder of SOURCE_DIR with a CMakeLists.txt, but tests/ and bench/, less
# the files under a tests/, fuzz/ or bench/ folder of theirs.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(bad "")
set(count 0)
foreach(folder ${folders})
  if(folder STREQUAL "tests" OR folder STREQUAL "bench" OR
     NOT EXISTS ${SOURCE_DIR}/${folder}/CMakeLists.txt)
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    if(source MATCHES "/(tests|fuzz|bench)/")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} includes
      REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?tests/")
    foreach(line ${includes})
      string(STRIP "${line}" line)
      string(APPEND bad "  ${source}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no library sources found under ${SOURCE_DIR}")
endif()
if(bad)
  message(FATAL_ERROR
    "library sources that include files of a tests/ folder:\n${bad}")
endif()
message(STATUS "${count} library sources include no test files")
