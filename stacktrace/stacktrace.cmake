# Fixture programs for the stack-trace tests: small C/C++ programs built
# with the machine's compilers in several DWARF flavours, which the
# symbolisation test reads and compares with an independent symboliser.
# Each also gets a copy without its symbol table (fixtures/nosym/), so that
# the symboliser's answers come from the DWARF alone.

set(_st_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(_st_fixture_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
set(_st_fixture_main_sources main.c chain.c shapes.cc mixes.cc)
set(_st_fixture_outputs)

find_program(ZOR_FIXTURE_CLANG NAMES clang clang-14)
find_program(ZOR_FIXTURE_CLANGXX NAMES clang++ clang++-14)

# zor_stacktrace_fixture(NAME C_COMPILER CXX_COMPILER SOURCES src...
#                        FLAGS flag... [DWARF5 src...]): one program from
# the sources, each compiled with the flags; the sources listed under
# DWARF5 get -gdwarf-5 after them.
function(zor_stacktrace_fixture name cc cxx)
  cmake_parse_arguments(F "" "" "SOURCES;FLAGS;DWARF5" ${ARGN})
  set(objects)
  foreach(src ${F_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    set(obj ${_st_fixture_dir}/${name}.${stem}.o)
    if(ext STREQUAL ".cc")
      set(compiler ${cxx})
    else()
      set(compiler ${cc})
    endif()
    set(extra)
    if(src IN_LIST F_DWARF5)
      set(extra -gdwarf-5)
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_fixture_dir}
      COMMAND ${compiler} ${F_FLAGS} ${extra} -fno-exceptions
              -c ${_st_fixture_src}/${src} -o ${obj}
      DEPENDS ${_st_fixture_src}/${src} ${_st_fixture_src}/chain.h
      COMMENT "Stack-trace fixture ${name}: ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(exe ${_st_fixture_dir}/${name})
  set(nosym ${_st_fixture_dir}/nosym/${name})
  add_custom_command(OUTPUT ${exe} ${nosym}
    COMMAND ${cxx} ${F_FLAGS} ${objects} -o ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_fixture_dir}/nosym
    COMMAND ${CMAKE_OBJCOPY} --strip-all --keep-section=.debug_*
            ${exe} ${nosym}
    DEPENDS ${objects} VERBATIM)
  set(_st_fixture_outputs ${_st_fixture_outputs} ${exe} ${nosym} PARENT_SCOPE)
endfunction()

set(_st_gcc ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
set(_st_clang ${ZOR_FIXTURE_CLANG} ${ZOR_FIXTURE_CLANGXX})
zor_stacktrace_fixture(gcc_dwarf2 ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-2)
zor_stacktrace_fixture(gcc_dwarf3 ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-3)
zor_stacktrace_fixture(gcc_dwarf4 ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O0 -gdwarf-4)
zor_stacktrace_fixture(gcc_dwarf64 ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-4 -gdwarf64)
zor_stacktrace_fixture(gcc_inline ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O2 -gdwarf-4)
zor_stacktrace_fixture(gcc_nested ${_st_gcc}
  SOURCES nested.cc FLAGS -O0 -gdwarf-4)
zor_stacktrace_fixture(gcc_nested_inline ${_st_gcc}
  SOURCES nested.cc FLAGS -O2 -gdwarf-4)
# The first unit and one more are DWARF 5, between DWARF 4 units.
zor_stacktrace_fixture(gcc_mixed_dwarf5 ${_st_gcc}
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-4
  DWARF5 main.c mixes.cc)
if(ZOR_FIXTURE_CLANG AND ZOR_FIXTURE_CLANGXX)
  zor_stacktrace_fixture(clang_dwarf2 ${_st_clang}
    SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-2)
  zor_stacktrace_fixture(clang_dwarf4 ${_st_clang}
    SOURCES ${_st_fixture_main_sources} FLAGS -O2 -gdwarf-4)
  zor_stacktrace_fixture(clang_ctors ${_st_clang}
    SOURCES ctors.cc FLAGS -O0 -gdwarf-4)
  zor_stacktrace_fixture(clang_ctors_inline ${_st_clang}
    SOURCES ctors.cc FLAGS -O2 -gdwarf-4)
endif()

add_custom_target(stacktrace_fixtures ALL DEPENDS ${_st_fixture_outputs})
zor_test_uses(symbolize PROGRAMS stacktrace_fixtures)
