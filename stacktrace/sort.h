// A stable in-place sort for the library's arrays.  The library may not
// allocate from the C library's heap, which std::stable_sort does for its
// buffer; this merge sort merges by rotation and needs no buffer.
#ifndef ZOR_STACKTRACE_SORT_H
#define ZOR_STACKTRACE_SORT_H

#include <algorithm>
#include <cstddef>
#include <utility>

namespace stackwalk_sort_detail {

template <typename T, typename Less>
void insertion_sort(T *v, std::size_t a, std::size_t b, Less less) {
  for (std::size_t i = a + 1; i < b; ++i)
    for (std::size_t j = i; j > a && less(v[j], v[j - 1]); --j)
      std::swap(v[j], v[j - 1]);
}

// Merges the sorted runs [a, m) and [m, b) in place, keeping equal elements
// in their order (the symmetric merge by rotation).
template <typename T, typename Less>
void sym_merge(T *v, std::size_t a, std::size_t m, std::size_t b, Less less) {
  if (m - a == 1) {
    std::size_t i = m, j = b;
    while (i < j) {
      std::size_t h = i + (j - i) / 2;
      if (less(v[h], v[a]))
        i = h + 1;
      else
        j = h;
    }
    for (std::size_t k = a; k + 1 < i; ++k)
      std::swap(v[k], v[k + 1]);
    return;
  }
  if (b - m == 1) {
    std::size_t i = a, j = m;
    while (i < j) {
      std::size_t h = i + (j - i) / 2;
      if (!less(v[m], v[h]))
        i = h + 1;
      else
        j = h;
    }
    for (std::size_t k = m; k > i; --k)
      std::swap(v[k], v[k - 1]);
    return;
  }
  std::size_t mid = a + (b - a) / 2;
  std::size_t n = mid + m;
  std::size_t start, r;
  if (m > mid) {
    start = n - b;
    r = mid;
  } else {
    start = a;
    r = m;
  }
  std::size_t p = n - 1;
  while (start < r) {
    std::size_t c = start + (r - start) / 2;
    if (!less(v[p - c], v[c]))
      start = c + 1;
    else
      r = c;
  }
  std::size_t end = n - start;
  if (start < m && m < end)
    std::rotate(v + start, v + m, v + end);
  if (a < start && start < mid)
    sym_merge(v, a, start, mid, less);
  if (mid < end && end < b)
    sym_merge(v, mid, end, b, less);
}

} // namespace stackwalk_sort_detail

// Sorts v[0, n) by less, keeping equal elements in their order.
template <typename T, typename Less>
void stackwalk_stable_sort(T *v, std::size_t n, Less less) {
  using namespace stackwalk_sort_detail;
  constexpr std::size_t block = 20;
  std::size_t a = 0;
  for (; n - a > block; a += block)
    insertion_sort(v, a, a + block, less);
  insertion_sort(v, a, n, less);
  for (std::size_t size = block; size < n; size *= 2) {
    std::size_t lo = 0;
    for (; n - lo > 2 * size; lo += 2 * size)
      sym_merge(v, lo, lo + size, lo + 2 * size, less);
    if (n - lo > size)
      sym_merge(v, lo, lo + size, n, less);
  }
}

#endif
