// The table of source files named by notes files, with its sorted name map
// of canonical names and the spellings met, and canonical file names.
#ifndef ZOR_COVERAGE_SOURCES_H
#define ZOR_COVERAGE_SOURCES_H

#include <cstdint>

#include "coverage/records.h"

struct cov_session;

// The session's source index of a name met in a notes file (none counts as
// "<unknown>"); a new row is added for a new canonical name.
uint32_t cov_lookup_source(cov_session *s, const char *name);

// The order of the name map: strcmp of the two rows' names.
int cov_compare_names(const cov_name_entry *a, const cov_name_entry *b);

// The canonical form of a file name, never longer than the name: "." and
// repeated '/' dropped, "dir/.." folded away while dir exists and is no
// symbolic link.  The caller owns the result.
char *cov_canonical_path(const char *name);

// Frees the name map's names, the map, the line arrays and the table.
void cov_free_sources(cov_session *s);

#endif
