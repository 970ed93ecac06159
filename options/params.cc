// The compiler-parameter registry.
#include "options/params.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/target.h"
#include "support/alloc.h"
#include "support/assert.h"

// Keeps one growable table of parameter rows that goes through two phases. While it is open,
// add_params appends rows and set_default_param_value edits defaults; params_freeze then closes
// it, and from there on value arrays can be filled and changed. Those arrays belong to the callers
// and run parallel to the table, so an index means the same parameter in both.
const param_row param_builtin_table[PARAM_BUILTIN_COUNT + 1] = {
#define PARAM_ROW(ident, name, def, min, max, help) {name, def, min, max, help},
#include "options/params.def"
#undef PARAM_ROW
    {nullptr, 0, 0, 0, nullptr},
};

param_row *param_table;
std::size_t param_count;
std::uint8_t param_frozen;

void add_params(const param_row *rows, std::size_t count) {
  zor_assert(!param_frozen);
  // Both counts are bounded by real tables; the product cannot wrap, but
  // keep the check so a caller's garbage count fails loudly instead.
  zor_assert(count <= (SIZE_MAX / sizeof(param_row)) - param_count);
  // The block may move when it grows, so a row pointer taken before this call must not be used
  // after it.
  param_table = static_cast<param_row *>(
      realloc_or_exit(param_table, (param_count + count) * sizeof(param_row)));
  std::memcpy(param_table + param_count, rows, count * sizeof(param_row));
  param_count += count;
}

void params_register_builtin() {
  add_params(param_builtin_table, PARAM_BUILTIN_COUNT);
  // The target changes defaults by position, so the rows must already be registered or the index
  // assertion fails.
  opt_target().default_params();
}

void params_freeze() { param_frozen = 1; }

std::size_t params_count() { return param_count; }

// Stores a value that passed its checks, marking it explicit when asked.
static void set_param_value_internal(std::size_t index, int value, int *values,
                                     int *explicit_marks, bool mark) {
  zor_assert(param_frozen);
  values[index] = value;
  if (mark)
    explicit_marks[index] = 1;
}

void set_param_value(const char *name, int value, int *values,
                     int *explicit_marks) {
  // Callers filter -1, the mark of an invalid number, before.
  zor_assert(value != -1);
  for (std::size_t i = 0; i < param_count; i++) {
    const param_row &row = param_table[i];
    if (std::strcmp(row.name, name) != 0)
      continue;
    // The upper bound counts only when it exceeds the minimum: with bounds 0 and 0, a value of
    // 5000 is stored, while -5 is refused.
    if (value < row.min_value) {
      diag_error("minimum value of parameter %qs is %u", row.name,
                 static_cast<unsigned>(row.min_value));
    } else if (row.min_value < row.max_value && value > row.max_value) {
      diag_error("maximum value of parameter %qs is %u", row.name,
                 static_cast<unsigned>(row.max_value));
    } else {
      set_param_value_internal(i, value, values, explicit_marks, true);
    }
    return;
  }
  diag_error("invalid parameter %qs", name);
}

// Leaves the mark clear, so a later call for the same index can still replace the value.
void param_set_if_unset(std::size_t index, int value, int *values,
                        const int *explicit_marks) {
  zor_assert(index < param_count);
  if (explicit_marks[index] == 0)
    set_param_value_internal(index, value, values, nullptr, false);
}

void set_default_param_value(std::size_t index, int value) {
  zor_assert(!param_frozen);
  zor_assert(index < param_count);
  param_table[index].default_value = value;
}

int param_get_default(std::size_t index) {
  zor_assert(index < param_count);
  return param_table[index].default_value;
}

void init_param_values(int *values) {
  zor_assert(param_frozen);
  for (std::size_t i = 0; i < param_count; i++)
    values[i] = param_table[i].default_value;
}
