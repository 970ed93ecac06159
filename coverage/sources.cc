// The table of source files named by notes files and their canonical names.
#include "coverage/sources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "coverage/session.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

int cov_compare_names(const cov_name_entry *a, const cov_name_entry *b) {
  return strcmp(a->name, b->name);
}

namespace {

// Position of name in the sorted map, or where it would go.
std::vector<cov_name_entry>::iterator map_position(cov_session *s,
                                                   const char *name) {
  std::vector<cov_name_entry> &map = s->name_map;
  cov_name_entry key{const_cast<char *>(name), 0};
  return std::lower_bound(map.begin(), map.end(), key,
                          [](const cov_name_entry &x, const cov_name_entry &y) {
                            return cov_compare_names(&x, &y) < 0;
                          });
}

bool map_find(cov_session *s, const char *name, uint32_t *index) {
  auto it = map_position(s, name);
  if (it == s->name_map.end() || strcmp(it->name, name) != 0)
    return false;
  *index = it->source_index;
  return true;
}

// Inserting at the sorted place keeps the map in the order a full sort
// after each new source gives, at the cost of one move per insertion.
void map_insert(cov_session *s, char *name, uint32_t index) {
  s->name_map.insert(map_position(s, name), cov_name_entry{name, index});
}

// The display name: the path without the source prefix and its '/'.
const char *display_name(const cov_options &opts, const char *path) {
  size_t n = opts.source_prefix_length;
  if (opts.source_prefix != nullptr && n != 0 &&
      strncmp(path, opts.source_prefix, n) == 0 && path[n] == '/')
    return path + n + 1;
  return path;
}

uint32_t new_source(cov_session *s, char *canonical) {
  cov_source row{};
  row.path = canonical;
  row.summary.name = display_name(s->opts, canonical);
  struct stat st;
  if (stat(canonical, &st) == 0)
    row.mtime = st.st_mtime;
  s->sources.push_back(std::move(row));
  return static_cast<uint32_t>(s->sources.size() - 1);
}

} // namespace

uint32_t cov_lookup_source(cov_session *s, const char *name) {
  if (name == nullptr)
    name = "<unknown>";
  uint32_t index;
  if (!map_find(s, name, &index)) {
    char *canonical = cov_canonical_path(name);
    bool differs = strcmp(canonical, name) != 0;
    if (map_find(s, canonical, &index)) {
      free(canonical);
    } else {
      index = new_source(s, canonical);
      map_insert(s, strdup_or_exit(canonical), index);
    }
    if (differs)
      map_insert(s, strdup_or_exit(name), index);
  }

  cov_source &row = s->sources[index];
  if (row.mtime > s->notes_mtime) {
    diag_notice(stderr, "%s:source file is newer than notes file '%s'\n", name,
                s->notes_name);
    if (!s->newer_message_shown) {
      diag_notice(stderr,
                  "(the message is only displayed one per source file)\n");
      s->newer_message_shown = true;
    }
    row.mtime = 0;
  }
  return index;
}

namespace {

// stat finds the object and it is no symbolic link.
bool foldable_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && lstat(path.c_str(), &st) == 0 &&
         !S_ISLNK(st.st_mode);
}

} // namespace

char *cov_canonical_path(const char *name) {
  std::string out;
  if (name[0] == '/')
    out = "/";
  // Where each component of out begins; components below floor can no
  // longer be folded (a ".." was kept after them).
  std::vector<size_t> starts;
  size_t floor = 0;
  const char *p = name;
  while (*p != 0) {
    while (*p == '/')
      p++;
    if (*p == 0)
      break;
    const char *end = strchr(p, '/');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    std::string_view component(p, len);
    p += len;
    if (component == ".")
      continue;
    if (component == ".." && starts.size() > floor && foldable_directory(out)) {
      size_t at = starts.back();
      starts.pop_back();
      out.resize(starts.empty() ? at : at - 1);
      continue;
    }
    if (!starts.empty())
      out += '/';
    starts.push_back(out.size());
    out.append(component);
    if (component == "..")
      floor = starts.size();
  }
  return strdup_or_exit(out.c_str());
}

void cov_free_sources(cov_session *s) {
  for (cov_source &row : s->sources) {
    free(row.lines);
    free(row.path);
  }
  s->sources.clear();
  for (cov_name_entry &entry : s->name_map)
    free(entry.name);
  s->name_map.clear();
}
