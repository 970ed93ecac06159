# Stack-trace symbolisation benchmark: 10,000 addresses of a generated
# program with many functions and inlined calls are symbolised by a
# command-line symboliser on the library and by llvm-symbolizer, each as a
# whole process.

set(_st_bench_units 12)
set(_st_bench_functions 1500)
set(_st_bench_dir ${CMAKE_CURRENT_BINARY_DIR}/stacktrace_subject)
set(_st_bench_sources)
math(EXPR _st_last_unit "${_st_bench_units} - 1")
math(EXPR _st_last_function "${_st_bench_functions} - 1")
set(_st_main "extern volatile int sink;\nvolatile int sink;\n")
set(_st_main_body "")
foreach(u RANGE ${_st_last_unit})
  set(text "extern volatile int sink;\nnamespace unit${u} {\n")
  string(APPEND text "template <int N> struct step {\n"
    "  static inline __attribute__((always_inline)) int run(int x) {\n"
    "    return x * N + sink;\n  }\n};\n"
    "static inline __attribute__((always_inline)) int mix(int x) {\n"
    "  return (x ^ (x >> 3)) + step<3>::run(x);\n}\n")
  set(calls "")
  foreach(f RANGE ${_st_last_function})
    math(EXPR a "${f} % 7 + 1")
    math(EXPR b "${f} % 5 + 2")
    string(APPEND text "__attribute__((noinline)) int f${f}(int x) {\n"
      "  int r = step<${a}>::run(x) + mix(x + ${f});\n"
      "  if (r & 1)\n    r += step<${b}>::run(r) + mix(r);\n"
      "  sink = r;\n  return r;\n}\n")
    string(APPEND calls "  r += unit${u}::f${f}(r);\n")
  endforeach()
  string(APPEND text "}\nint entry${u}(int x) {\n  int r = x;\n${calls}  return r;\n}\n")
  set(file ${_st_bench_dir}/unit${u}.cc)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  list(APPEND _st_bench_sources ${file})
  string(APPEND _st_main "int entry${u}(int);\n")
  string(APPEND _st_main_body "  r += entry${u}(r);\n")
endforeach()
file(CONFIGURE OUTPUT ${_st_bench_dir}/main.cc CONTENT
  "${_st_main}int main(int argc, char **) {\n  int r = argc;\n${_st_main_body}  return r & 1;\n}\n"
  @ONLY)
list(APPEND _st_bench_sources ${_st_bench_dir}/main.cc)

add_executable(bench_stacktrace_subject ${_st_bench_sources})
target_compile_options(bench_stacktrace_subject PRIVATE -O2 -gdwarf-4)

add_executable(bench_stacktrace_symbolise
               ${CMAKE_CURRENT_SOURCE_DIR}/stacktrace-symbolise.cc)
target_link_libraries(bench_stacktrace_symbolise PRIVATE zor_stacktrace)

add_executable(bench_stacktrace ${CMAKE_CURRENT_SOURCE_DIR}/stacktrace.cc)
target_link_libraries(bench_stacktrace PRIVATE zor_stacktrace
                      benchmark::benchmark)
target_compile_definitions(bench_stacktrace PRIVATE
  ZOR_BENCH_SUBJECT="$<TARGET_FILE:bench_stacktrace_subject>"
  ZOR_BENCH_SYMBOLISE="$<TARGET_FILE:bench_stacktrace_symbolise>")
add_dependencies(bench_stacktrace bench_stacktrace_subject
                 bench_stacktrace_symbolise)
