// Compiler parameters: named integer tuning values set with
// "--param NAME=VALUE".  One registry of descriptions, built at start from
// the built-in table and then frozen; every option-value record carries
// its own array of current values and an array of explicitly-set marks.
#ifndef ZOR_OPTIONS_PARAMS_H
#define ZOR_OPTIONS_PARAMS_H

#include <cstddef>
#include <cstdint>

// One parameter.  A maximum takes effect only when it is above the minimum.
struct param_row {
  const char *name;
  std::int32_t default_value;
  std::int32_t min_value;
  std::int32_t max_value;
  const char *help;
};

// Registry positions of the built-in parameters.
enum param_index : std::size_t {
#define PARAM_ROW(ident, name, def, min, max, help) PARAM_##ident,
#include "options/params.def"
#undef PARAM_ROW
  PARAM_BUILTIN_COUNT
};

// The built-in rows followed by a row of zeros.
extern const param_row param_builtin_table[PARAM_BUILTIN_COUNT + 1];

// The registry.
extern param_row *param_table;
extern std::size_t param_count;
extern std::uint8_t param_frozen;

// Appends rows to the registry; only before it is frozen.
void add_params(const param_row *rows, std::size_t count);
// Registers the built-in rows, then lets the installed target (see
// options/target.h) change defaults.
void params_register_builtin();
void params_freeze();
std::size_t params_count();

// Sets a parameter by name within its bounds; reports an unknown name or a
// value out of bounds as an error and stores nothing then.
void set_param_value(const char *name, int value, int *values,
                     int *explicit_marks);
// Stores a value unless the command line set the parameter.
void param_set_if_unset(std::size_t index, int value, int *values,
                        const int *explicit_marks);
// Changes a default; only before the registry is frozen.
void set_default_param_value(std::size_t index, int value);
int param_get_default(std::size_t index);
// Fills a value array with the defaults; only after freezing.
void init_param_values(int *values);

#endif
