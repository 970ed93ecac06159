// Path-prefix translation.
#include "driver/relocate.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/session.h"
#include "driver/specs.h"
#include "options/rs6000.h"
#include "support/alloc.h"
#include "support/concat.h"

namespace {

// Upper bound on the expansions of one text; every key of a chain is
// distinct, so only a very long chain of distinct variables reaches it.
constexpr int max_key_expansions = 32;
} // namespace

void path_set_standard_prefix(const char *text, std::size_t length) {
  if (session().search.standard_prefix_owned)
    std::free(const_cast<char *>(session().search.path_standard_prefix));
  session().search.path_standard_prefix = substring_dup(text, length);
  session().search.standard_prefix_owned = true;
}

char *path_expand_key(char *text) {
  // Keys seen so far, with their kind character, so that a value referring
  // back to its own key cannot expand for ever.
  std::vector<std::string_view> seen;
  std::vector<char *> names;
  int expansions = 0;
  while (text[0] == '@' || text[0] == '$') {
    char kind = text[0];
    const char *slash = std::strchr(text + 1, '/');
    std::size_t name_length = slash
                                  ? static_cast<std::size_t>(slash - (text + 1))
                                  : std::strlen(text + 1);
    char *name =
        substring_dup(text, name_length + 1); // kind character included
    names.push_back(name);
    const char *rest = text + 1 + name_length;
    bool repeated = expansions >= max_key_expansions;
    for (std::string_view s : seen)
      if (s == name)
        repeated = true;
    seen.emplace_back(name);
    ++expansions;

    const char *value = nullptr;
    if (kind == '@') {
      if (!repeated) {
        char *variable = cat_alloc(name + 1, "_ROOT", nullptr);
        value = std::getenv(variable);
        std::free(variable);
      }
      if (!value)
        value = session().search.path_standard_prefix
                    ? session().search.path_standard_prefix
                    : "/usr";
      // The standard prefix itself must not restart the chain.
      if (repeated && (value[0] == '@' || value[0] == '$'))
        value = "/usr";
    } else {
      if (!repeated)
        value = std::getenv(name + 1);
      if (!value)
        value = "/usr";
    }
    char *expanded = cat_alloc(value, rest, nullptr);
    std::free(text);
    text = expanded;
  }
  for (char *name : names)
    std::free(name);
  return text;
}

char *path_relocate(const char *path, const char *key) {
  char *text;
  std::size_t prefix_length =
      std::strlen(session().search.path_standard_prefix);
  if (key &&
      std::strncmp(path, session().search.path_standard_prefix,
                   prefix_length) == 0 &&
      (path[prefix_length] == '\0' || path[prefix_length] == '/')) {
    const char *rest = path + prefix_length;
    if (key[0] == '$')
      text = cat_alloc(key, rest, nullptr);
    else
      text = cat_alloc("@", key, rest, nullptr);
    text = path_expand_key(text);
  } else {
    text = strdup_or_exit(path);
  }

  // Remove dir/../ pieces from the left while dir does not exist.
  char *p = text;
  for (;;) {
    char *dots = std::strstr(p, "/../");
    if (!dots)
      break;
    char *candidate = dots + 1; // the ".."
    if (!ppc_target_hooks.always_collapse_dotdot) {
      *dots = '\0';
      bool exists = text[0] != '\0' && access(text, X_OK) == 0;
      *dots = '/';
      if (exists)
        break;
    }
    // Locate the component before the "..", skipping a run of '/' and any
    // component that begins with '.'.
    char *end = dots; // one past the component's last character
    char *start;
    for (;;) {
      while (end > text && end[-1] == '/')
        --end;
      start = end;
      while (start > text && start[-1] != '/')
        --start;
      if (start == end)
        break; // reached the start
      if (start[0] != '.')
        break;
      end = start;
    }
    if (start == end || (start == text && start[0] == '.')) {
      if (text[0] == '.' || text[0] == '/')
        return text;
    }
    if (start == end)
      return text;
    // Remove the component, everything up to and including "../", and any
    // '/' that directly follow.
    char *after = candidate + 3;
    while (*after == '/')
      ++after;
    std::memmove(start, after, std::strlen(after) + 1);
    p = start > text ? start - 1 : text;
  }
  return text;
}
