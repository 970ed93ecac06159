// The fast line search: finds the first byte that line cleaning must look
// at ("?", "\\", "\n" or "\r").  The text must end in a line-end byte and,
// for the 16-byte searcher, its allocation must start on a 16-byte boundary
// and extend at least 15 bytes past that byte.
#ifndef ZOR_PREPROCESSOR_LINE_SEARCH_H
#define ZOR_PREPROCESSOR_LINE_SEARCH_H

typedef const unsigned char *(*prep_line_search_fn)(const unsigned char *start);

// The searcher in use: a replaceable hook, the best one for the machine
// unless a test or benchmark replaces it; prep_select_line_search puts
// that one back.
extern prep_line_search_fn prep_line_search_impl;

void prep_select_line_search();
inline const unsigned char *prep_line_search(const unsigned char *start) {
  return prep_line_search_impl(start);
}

// The two searchers, for tests and benchmarks: 16 bytes at a time with
// SSE2 (the portable one where SSE2 is not available), and byte by byte.
const unsigned char *prep_line_search_sse2(const unsigned char *start);
const unsigned char *prep_line_search_portable(const unsigned char *start);

#endif
