// The preprocessor reader: one prep_instance holds everything for one
// translation unit.  This unit makes and destroys readers, holds the
// language table and the builtin and named-operator tables, settles the
// settings that depend on each other, opens the main file and winds up.
#ifndef ZOR_PREPROCESSOR_READER_H
#define ZOR_PREPROCESSOR_READER_H

#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/preprocessor.h"

struct locmap_table;
struct prep_instance;

// One row of the language table.
struct prep_lang_row {
  std::uint8_t is_c99;
  std::uint8_t is_cxx;
  std::uint8_t ext_numbers;
  std::uint8_t ext_idents;
  std::uint8_t strict_std;
  std::uint8_t slash_comments;
  std::uint8_t digraphs;
  std::uint8_t u_literals;
  std::uint8_t raw_literals;
  std::uint8_t ud_literals;
};
extern const prep_lang_row prep_lang_table[PREP_LANG_COUNT];

struct prep_builtin_row {
  const char *name;
  std::uint16_t length;
  std::uint16_t kind;
  std::uint8_t always_warn;
};
extern const prep_builtin_row prep_builtin_table[10];

struct prep_operator_row {
  const char *name;
  std::uint16_t length;
  std::uint16_t kind;
};
extern const prep_operator_row prep_operator_table[11];

void prep_select_language(prep_instance *reader, std::uint32_t lang);
void prep_set_line_table(prep_instance *reader, locmap_table *line_table);
const char *prep_operator_name(unsigned kind);
void prep_install_builtins(prep_instance *reader);
void prep_scan_leading_line_markers(prep_instance *reader);

// Line-table access for the lexer: the location of the start of the
// highest line (0 without a table), the location of a column of that line,
// and the start of the next physical line with a column hint.
loc_id prep_highest_line(prep_instance *reader);
loc_id prep_column_location(prep_instance *reader, std::uint32_t column);
void prep_next_physical_line(prep_instance *reader, std::uint32_t hint);

#endif
