// The fast line search for the next byte that line cleaning looks at.
#include "preprocessor/line-search.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 16-byte searcher where SSE2 is there (prep_line_search_sse2 is the
// portable one otherwise).
prep_line_search_fn prep_line_search_impl = prep_line_search_sse2;

const unsigned char *prep_line_search_portable(const unsigned char *start) {
  const unsigned char *p = start;
  for (;;) {
    unsigned char c = *p;
    if (c == '?' || c == '\\' || c == '\n' || c == '\r') {
      return p;
    }
    ++p;
  }
}

#if defined(__SSE2__)
// Reads whole aligned 16-byte blocks: such a read never crosses a page
// boundary and stays inside an allocation that starts aligned and ends at
// least 15 bytes past the line-end byte (the sanitizer build checks this).  The
// bytes of the first block before START are masked off.
const unsigned char *prep_line_search_sse2(const unsigned char *start) {
  const __m128i question = _mm_set1_epi8('?');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i carriage = _mm_set1_epi8('\r');
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
  const unsigned misalign = static_cast<unsigned>(address & 15);
  const __m128i *block = reinterpret_cast<const __m128i *>(address - misalign);
  unsigned mask = 0xffffu << misalign;
  for (;;) {
    __m128i data = _mm_load_si128(block);
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(data, question),
                                             _mm_cmpeq_epi8(data, backslash)),
                                _mm_or_si128(_mm_cmpeq_epi8(data, newline),
                                             _mm_cmpeq_epi8(data, carriage)));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(hits)) & mask;
    if (found != 0) {
      return reinterpret_cast<const unsigned char *>(block) +
             __builtin_ctz(found);
    }
    mask = 0xffffu;
    ++block;
  }
}
#else
const unsigned char *prep_line_search_sse2(const unsigned char *start) {
  return prep_line_search_portable(start);
}
#endif

void prep_select_line_search() {
#if defined(__SSE2__)
  prep_line_search_impl = prep_line_search_sse2;
#else
  prep_line_search_impl = prep_line_search_portable;
#endif
}
