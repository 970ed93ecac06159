# Lexing throughput of the preprocessor over a generated 20 MB C file, with
# each line searcher.
add_executable(bench_preprocessor_lex ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-lex.cc)
target_link_libraries(bench_preprocessor_lex PRIVATE zor_preprocessor benchmark::benchmark)
