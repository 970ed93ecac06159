# Fixture programs for the stack-trace tests, built by the project's
# compilers (clang and clang++), which the symbolisation test reads and
# compares with an independent symboliser:
# - C and C++ programs compiled in several DWARF flavours;
# - programs written by hand as assembly with their own debug sections
#   (asm_*.S, preprocessed and assembled by clang), for the shapes of DWARF
#   that clang does not write but that the reader must keep reading: each
#   says in its opening comment what it builds and which fault it guards.
# Each also gets a copy without its symbol table (fixtures/nosym/), so that
# the symboliser's answers come from the DWARF alone.

set(_st_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(_st_fixture_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
set(_st_fixture_main_sources main.c chain.c shapes.cc mixes.cc)
set(_st_fixture_outputs)

# zor_stacktrace_fixture(NAME SOURCES src... [FLAGS flag...]
#                        [DWARF5 src...]): one program from the sources,
# each compiled with the flags; the sources listed under DWARF5 get
# -gdwarf-5 after them.  Assembly sources (.S) get no flags but the
# directory of the fixture sources, which their line tables name.
function(zor_stacktrace_fixture name)
  cmake_parse_arguments(F "" "" "SOURCES;FLAGS;DWARF5" ${ARGN})
  set(objects)
  foreach(src ${F_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    set(obj ${_st_fixture_dir}/${name}.${stem}.o)
    if(ext STREQUAL ".S")
      set(command ${CMAKE_C_COMPILER} -DFIXTURE_DIR="${_st_fixture_src}")
      set(depends ${_st_fixture_src}/dwarf_asm.h)
    else()
      if(ext STREQUAL ".cc")
        set(command ${CMAKE_CXX_COMPILER})
      else()
        set(command ${CMAKE_C_COMPILER})
      endif()
      list(APPEND command ${F_FLAGS} -fno-exceptions)
      if(src IN_LIST F_DWARF5)
        list(APPEND command -gdwarf-5)
      endif()
      set(depends ${_st_fixture_src}/chain.h)
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_fixture_dir}
      COMMAND ${command} -c ${_st_fixture_src}/${src} -o ${obj}
      DEPENDS ${_st_fixture_src}/${src} ${depends}
      COMMENT "Stack-trace fixture ${name}: ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(exe ${_st_fixture_dir}/${name})
  set(nosym ${_st_fixture_dir}/nosym/${name})
  add_custom_command(OUTPUT ${exe} ${nosym}
    COMMAND ${CMAKE_CXX_COMPILER} ${F_FLAGS} ${objects} -o ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_fixture_dir}/nosym
    COMMAND ${CMAKE_OBJCOPY} --strip-all --keep-section=.debug_*
            ${exe} ${nosym}
    DEPENDS ${objects} VERBATIM)
  set(_st_fixture_outputs ${_st_fixture_outputs} ${exe} ${nosym} PARENT_SCOPE)
endfunction()

zor_stacktrace_fixture(dwarf2
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-2)
zor_stacktrace_fixture(dwarf3
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-3)
zor_stacktrace_fixture(dwarf4
  SOURCES ${_st_fixture_main_sources} FLAGS -O0 -gdwarf-4)
zor_stacktrace_fixture(dwarf64
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-4 -gdwarf64)
zor_stacktrace_fixture(inline
  SOURCES ${_st_fixture_main_sources} FLAGS -O2 -gdwarf-4)
zor_stacktrace_fixture(nested SOURCES nested.cc FLAGS -O0 -gdwarf-4)
zor_stacktrace_fixture(nested_inline SOURCES nested.cc FLAGS -O2 -gdwarf-4)
# The first unit and one more are DWARF 5, between DWARF 4 units.
zor_stacktrace_fixture(mixed_dwarf5
  SOURCES ${_st_fixture_main_sources} FLAGS -O1 -gdwarf-4
  DWARF5 main.c mixes.cc)
zor_stacktrace_fixture(ctors SOURCES ctors.cc FLAGS -O0 -gdwarf-4)
zor_stacktrace_fixture(ctors_inline SOURCES ctors.cc FLAGS -O2 -gdwarf-4)
foreach(shape nested spec_chain no_linkage dwarf64 split_inline)
  zor_stacktrace_fixture(asm_${shape} SOURCES asm_${shape}.S)
endforeach()

add_custom_target(stacktrace_fixtures ALL DEPENDS ${_st_fixture_outputs})
zor_test_uses(symbolize PROGRAMS stacktrace_fixtures)
