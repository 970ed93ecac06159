// Growable vectors: a header of allocated and used counts followed by the
// elements in one heap block, grown by the one rule calculate_allocation.
#ifndef ZOR_SUPPORT_VEC_H
#define ZOR_SUPPORT_VEC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

struct vec_header {
  std::uint32_t allocated; // capacity in elements
  std::uint32_t used;      // elements in use, never above allocated
};

// The capacity a vector's block must have so that `reserve` more elements
// fit.  Only to be asked when the free room is too small (an assertion).
// Computes only; allocates nothing.
std::uint32_t calculate_allocation(const vec_header *header,
                                   std::uint32_t reserve, bool exact);

// Grows `header`'s block (null for a vector never given room) so that
// `reserve` more elements of `element_size` bytes fit, by the rule above.
// Returns the new block; a computed capacity of 0 frees the block and
// returns null.
vec_header *vec_reserve_block(vec_header *header, std::uint32_t reserve,
                              bool exact, std::size_t element_size);

// Memory statistics of vector allocations, by allocation site.  No program
// records them; they are kept for measuring.
struct vec_site_stats {
  const char *file;
  int line;
  const char *function;
  std::size_t allocations;
  std::size_t bytes;      // in use now
  std::size_t peak_bytes; // most ever in use at once
};

// Records an allocation of `size` bytes for the vector at `vector`, made at
// the given site.  Registering the same vector twice is an assertion.
void register_overhead(const void *vector, std::size_t size, const char *file,
                       int line, const char *function);
// Forgets the vector and takes its size off its site's bytes in use.
// Releasing a vector that was never registered is an assertion.
void release_overhead(const void *vector);
// The statistics of a site (the same file and function texts as
// registered), or null when nothing was registered there.
const vec_site_stats *vec_overhead_site(const char *file, int line,
                                        const char *function);

// Elements of a vector block.
inline void *vec_elements(vec_header *header) { return header + 1; }

// A growable vector of trivially copyable elements over one vec_header
// block.  Move-only; frees its block when destroyed.
template <typename T> class vec {
  static_assert(std::is_trivially_copyable_v<T>,
                "vector elements are moved with realloc");
  static_assert(alignof(T) <= 8 && sizeof(vec_header) == 8,
                "elements follow the 8-byte header directly");

public:
  vec() = default;
  vec(const vec &) = delete;
  vec &operator=(const vec &) = delete;
  vec(vec &&other) noexcept : header_(other.header_) {
    other.header_ = nullptr;
  }
  vec &operator=(vec &&other) noexcept {
    if (this != &other) {
      std::free(header_);
      header_ = other.header_;
      other.header_ = nullptr;
    }
    return *this;
  }
  ~vec() { std::free(header_); }

  std::uint32_t size() const { return header_ ? header_->used : 0; }
  std::uint32_t capacity() const { return header_ ? header_->allocated : 0; }
  bool empty() const { return size() == 0; }

  T *data() {
    return header_ ? static_cast<T *>(vec_elements(header_)) : nullptr;
  }
  const T *data() const {
    return header_ ? static_cast<const T *>(vec_elements(header_)) : nullptr;
  }
  T &operator[](std::uint32_t i) { return data()[i]; }
  const T &operator[](std::uint32_t i) const { return data()[i]; }
  T *begin() { return data(); }
  T *end() { return data() + size(); }
  const T *begin() const { return data(); }
  const T *end() const { return data() + size(); }
  T &back() { return data()[size() - 1]; }

  // Appends one element, growing by the rule when the vector is full.
  void push(const T &element) {
    if (!header_ || header_->used == header_->allocated)
      header_ = vec_reserve_block(header_, 1, false, sizeof(T));
    data()[header_->used++] = element;
  }

  // Makes room for `count` more elements (exactly that many when `exact`)
  // unless they already fit.
  void reserve(std::uint32_t count, bool exact) {
    if (count > capacity() - size())
      header_ = vec_reserve_block(header_, count, exact, sizeof(T));
  }

  // Drops the last element.
  void pop() {
    if (header_ && header_->used)
      header_->used--;
  }
  // Forgets every element, keeping the room.
  void clear() {
    if (header_)
      header_->used = 0;
  }
  // Sets the number of elements in use; never above the capacity.
  void truncate(std::uint32_t count) {
    if (header_ && count <= header_->used)
      header_->used = count;
  }

  // The block, for owners that keep the raw header; the vector lets go.
  vec_header *release() {
    vec_header *h = header_;
    header_ = nullptr;
    return h;
  }
  const vec_header *header() const { return header_; }

private:
  vec_header *header_ = nullptr;
};

#endif
