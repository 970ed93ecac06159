# Fixture programs for the stack-trace tests: one small C/C++ program built
# with the machine's compilers in several DWARF flavours, which the
# symbolisation test reads and compares with an independent symboliser.

set(_st_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(_st_fixture_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
set(_st_fixture_sources main.c chain.c shapes.cc mixes.cc)
set(_st_fixture_outputs)

find_program(ZOR_FIXTURE_CLANG NAMES clang clang-14)
find_program(ZOR_FIXTURE_CLANGXX NAMES clang++ clang++-14)

# zor_stacktrace_fixture(NAME C_COMPILER CXX_COMPILER FLAGS...)
function(zor_stacktrace_fixture name cc cxx)
  set(objects)
  foreach(src ${_st_fixture_sources})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    set(obj ${_st_fixture_dir}/${name}.${stem}.o)
    if(ext STREQUAL ".cc")
      set(compiler ${cxx})
    else()
      set(compiler ${cc})
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_fixture_dir}
      COMMAND ${compiler} ${ARGN} -fno-exceptions -c ${_st_fixture_src}/${src}
              -o ${obj}
      DEPENDS ${_st_fixture_src}/${src} ${_st_fixture_src}/chain.h
      COMMENT "Stack-trace fixture ${name}: ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  add_custom_command(OUTPUT ${_st_fixture_dir}/${name}
    COMMAND ${cxx} ${ARGN} ${objects} -o ${_st_fixture_dir}/${name}
    DEPENDS ${objects} VERBATIM)
  set(_st_fixture_outputs ${_st_fixture_outputs} ${_st_fixture_dir}/${name}
      PARENT_SCOPE)
endfunction()

zor_stacktrace_fixture(gcc_dwarf2 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                       -O1 -gdwarf-2)
zor_stacktrace_fixture(gcc_dwarf3 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                       -O1 -gdwarf-3)
zor_stacktrace_fixture(gcc_dwarf4 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                       -O0 -gdwarf-4)
zor_stacktrace_fixture(gcc_dwarf64 ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                       -O1 -gdwarf-4 -gdwarf64)
zor_stacktrace_fixture(gcc_inline ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
                       -O2 -gdwarf-4)
if(ZOR_FIXTURE_CLANG AND ZOR_FIXTURE_CLANGXX)
  zor_stacktrace_fixture(clang_dwarf2 ${ZOR_FIXTURE_CLANG}
                         ${ZOR_FIXTURE_CLANGXX} -O1 -gdwarf-2)
  zor_stacktrace_fixture(clang_dwarf4 ${ZOR_FIXTURE_CLANG}
                         ${ZOR_FIXTURE_CLANGXX} -O2 -gdwarf-4)
endif()

add_custom_target(stacktrace_fixtures ALL DEPENDS ${_st_fixture_outputs})
zor_test_uses(symbolize PROGRAMS stacktrace_fixtures)
