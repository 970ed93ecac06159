// Multilib selection and listing.
#include "driver/multilib.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/spec-tables.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/concat.h"
#include "support/filenames.h"

namespace {

// Turns the multilib spec texts and the current switches into the session's library directories,
// and prints the variants on offer. Switches are mapped to used words, defaults fill option groups
// where nothing was chosen, and entries are then tested against these words in text order. Both
// word lists are built once per session, on first need, as views into the spec texts. The texts
// and switches must therefore be final before the first query, and the texts must outlive the
// lists.
const char *text_or_empty(const char *text) { return text ? text : ""; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void make_default_words() {
  // A flag marks the work as done, because an empty list is also a valid result.
  if (session().search.defaults_made)
    return;
  session().search.defaults_made = true;
  const char *p =
      text_or_empty(session().specs.texts.spec_text_multilib_defaults);
  for (;;) {
    while (is_blank(*p))
      ++p;
    if (!*p)
      break;
    const char *start = p;
    while (*p && !is_blank(*p))
      ++p;
    session().search.default_words.emplace_back(
        start, static_cast<std::size_t>(p - start));
  }
}

bool in_list(const std::vector<std::string_view> &list, const char *text,
             std::size_t length) {
  for (std::string_view w : list)
    if (w == std::string_view(text, length))
      return true;
  return false;
}

void build_used_words() {
  const char *matches =
      text_or_empty(session().specs.texts.spec_text_multilib_matches);
  struct pair {
    std::string_view option, replacement;
  };
  std::vector<pair> pairs;
  const char *p = matches;
  // Reads "OPTION REPLACEMENT;" pairs. The semicolon after the last pair may be missing, but a
  // pair without a space, or with a second one, is fatal.
  while (*p) {
    const char *option = p;
    while (*p && *p != ' ')
      ++p;
    if (!*p)
      fatal_error("multilib spec %qs is invalid", matches);
    std::string_view opt(option, static_cast<std::size_t>(p - option));
    ++p;
    const char *replacement = p;
    while (*p && *p != ';') {
      if (*p == ' ')
        fatal_error("multilib spec %qs is invalid", matches);
      ++p;
    }
    pairs.push_back(
        {opt, std::string_view(replacement,
                               static_cast<std::size_t>(p - replacement))});
    if (*p == ';')
      ++p;
  }
  for (int i = 0; i < session().work.switch_count; ++i) {
    if (session().work.switches[i].flags & SWITCH_IGNORE)
      continue;
    // The first pair naming the switch wins; a switch without a pair adds no used word.
    for (const pair &pr : pairs)
      if (pr.option == session().work.switches[i].text) {
        session().search.used_words.push_back(pr.replacement);
        break;
      }
  }
  make_default_words();
  const char *options =
      text_or_empty(session().specs.texts.spec_text_multilib_options);
  // Adds a default only if its group has no used alternative. With options "m64/m32" and default
  // m64, a used m32 keeps m64 out; with neither used, m64 is added.
  for (std::string_view d : session().search.default_words) {
    // The group of multilib_options holding d as one of its alternatives.
    const char *q = options;
    const char *group = nullptr;
    while (*q && !group) {
      while (*q == ' ')
        ++q;
      const char *group_start = q;
      const char *alt = q;
      while (*q && *q != ' ') {
        const char *alt_end = alt;
        while (*alt_end && *alt_end != ' ' && *alt_end != '/')
          ++alt_end;
        if (std::string_view(alt, static_cast<std::size_t>(alt_end - alt)) == d)
          group = group_start;
        q = alt_end;
        if (*q == '/')
          alt = ++q;
      }
    }
    // A default outside every group stays unused, but multilib_select still accepts it through its
    // own default test.
    if (!group)
      continue;
    bool any_used = false;
    const char *alt = group;
    while (*alt && *alt != ' ' && !any_used) {
      const char *alt_end = alt;
      while (*alt_end && *alt_end != ' ' && *alt_end != '/')
        ++alt_end;
      // This queries the list still being built, so defaults added earlier count too: of two
      // defaults in one group, the first is added and the second is not.
      any_used =
          multilib_option_used(alt, static_cast<std::size_t>(alt_end - alt));
      alt = *alt_end == '/' ? alt_end + 1 : alt_end;
    }
    if (!any_used)
      session().search.used_words.push_back(d);
  }
}

// One parsed entry of the multilib or exclusions texts.
struct entry {
  std::string_view path; // empty for exclusions
  std::vector<std::string_view> args;
};

// Parses TEXT as entries "PATH ARG ... ;" (WITH_PATH) or "ARG ... ;".
// Returns false when it is malformed.
bool parse_entries(const char *text, bool with_path, std::vector<entry> *out) {
  const char *p = text;
  for (;;) {
    // Newlines are skipped only between entries; inside an entry they become part of a word.
    while (*p == '\n')
      ++p;
    if (!*p)
      return true;
    entry e;
    if (with_path) {
      const char *start = p;
      while (*p && *p != ' ' && *p != ';')
        ++p;
      if (*p != ' ')
        return false;
      e.path = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    for (;;) {
      while (*p == ' ')
        ++p;
      // Text that ends before the entry's semicolon is malformed. Entries already appended to OUT
      // stay there.
      if (!*p)
        return false;
      if (*p == ';') {
        ++p;
        break;
      }
      const char *start = p;
      while (*p && *p != ' ' && *p != ';')
        ++p;
      e.args.emplace_back(start, static_cast<std::size_t>(p - start));
    }
    out->push_back(std::move(e));
  }
}

std::string_view word_of(std::string_view arg) {
  return arg.substr(0, 1) == "!" ? arg.substr(1) : arg;
}

bool arg_holds(std::string_view arg) {
  std::string_view w = word_of(arg);
  bool used = multilib_option_used(w.data(), w.size());
  // Reading arg[0] needs a nonempty argument, which parse_entries ensures by storing words of at
  // least one character.
  return arg[0] == '!' ? !used : used;
}

// The views point into longer texts and have no terminator of their own, so a directory stored as
// a C string needs a copy, which the session's owned_texts records.
const char *keep(std::string_view text) {
  char *copy = substring_dup(text.data(), text.size());
  session().search.owned_texts.push_back(copy);
  return copy;
}

} // namespace

void multilib_texts_init() {
  char *multilib = cat_alloc(". !m64 !m32;", "64:../lib64 m64 !m32;",
                             "32:../lib !m64 m32;", nullptr);
  char *matches = cat_alloc("m64 m64;", "m32 m32;", nullptr);
  char *defaults = cat_alloc("m64", nullptr);
  driver_keep_text(multilib);
  driver_keep_text(matches);
  driver_keep_text(defaults);
  session().specs.texts.spec_text_multilib = multilib;
  session().specs.texts.spec_text_multilib_matches = matches;
  session().specs.texts.spec_text_multilib_exclusions = "";
  session().specs.texts.spec_text_multilib_reuse = "";
  session().specs.texts.spec_text_multilib_defaults = defaults;
}

int multilib_is_default_option(const char *text, std::size_t length) {
  make_default_words();
  return in_list(session().search.default_words, text, length);
}

int multilib_option_used(const char *text, std::size_t length) {
  if (!session().search.used_made) {
    // Set before the build because build_used_words calls back into this function; otherwise the
    // two would recurse without end.
    session().search.used_made = true;
    build_used_words();
  }
  return in_list(session().search.used_words, text, length);
}

void multilib_select() {
  make_default_words();

  const char *exclusions =
      text_or_empty(session().specs.texts.spec_text_multilib_exclusions);
  std::vector<entry> excluded;
  if (!parse_entries(exclusions, false, &excluded))
    fatal_error("multilib exclusions %qs is invalid", exclusions);
  // An exclusion whose arguments all hold ends the selection with the directories untouched. One
  // without arguments always matches.
  for (const entry &e : excluded) {
    bool all = true;
    for (std::string_view arg : e.args)
      if (!(all = arg_holds(arg)))
        break;
    if (all)
      return;
  }

  const char *multilib =
      text_or_empty(session().specs.texts.spec_text_multilib);
  const char *reuse =
      text_or_empty(session().specs.texts.spec_text_multilib_reuse);
  // Reuse entries are appended after the multilib ones, so they are tried last.
  std::vector<entry> entries;
  if (!parse_entries(multilib, true, &entries) ||
      (*reuse && !parse_entries(reuse, true, &entries)))
    fatal_error("multilib select %qs %qs is invalid", multilib, reuse);
  // The first acceptable entry fixes multilib_dir; the search goes on for an OS directory. With
  // the built-in texts and only m64 used, "." is accepted because m64 is a default, leaving
  // multilib_dir null, then "64:../lib64" holds outright and gives "../lib64".
  bool dir_chosen = false;
  for (const entry &e : entries) {
    bool ok = true, not_default = true;
    for (std::string_view arg : e.args) {
      ok = arg_holds(arg);
      if (!ok) {
        not_default = false;
        // A failed test on a default option is forgiven, negated or not, but the entry can then no
        // longer supply the OS directory.
        std::string_view w = word_of(arg);
        if (multilib_is_default_option(w.data(), w.size()))
          ok = true;
        else
          break;
      }
    }
    if (!ok)
      continue;
    std::size_t colon = e.path.find(':');
    if (!dir_chosen) {
      dir_chosen = true;
      if (e.path != ".")
        session().search.multilib_dir = keep(e.path.substr(0, colon));
    }
    // A path "a:b:c" gives OS directory b and multiarch directory c; an empty b becomes ".".
    if (not_default && colon != std::string_view::npos) {
      std::string_view rest = e.path.substr(colon + 1);
      std::size_t second = rest.find(':');
      std::string_view os = rest.substr(0, second);
      session().search.multilib_os_dir = os.empty() ? "." : keep(os);
      if (second != std::string_view::npos)
        session().search.multiarch_dir = keep(rest.substr(second + 1));
      break;
    }
  }
  // An OS directory of "." without a multilib directory says nothing and is dropped. A missing OS
  // directory shares the multilib pointer, with no second copy.
  if (!session().search.multilib_dir && session().search.multilib_os_dir &&
      std::strcmp(session().search.multilib_os_dir, ".") == 0)
    session().search.multilib_os_dir = nullptr;
  else if (session().search.multilib_dir && !session().search.multilib_os_dir)
    session().search.multilib_os_dir = session().search.multilib_dir;
}

// Lists variants from the texts and defaults, whatever switches are given. The built-in texts,
// with no extra words, print ".;" and "32;@m32"; the 64 entry is left out because m64 is a
// default.
void multilib_print_list(std::FILE *out) {
  make_default_words();
  const char *multilib =
      text_or_empty(session().specs.texts.spec_text_multilib);
  const char *exclusions =
      text_or_empty(session().specs.texts.spec_text_multilib_exclusions);
  std::vector<entry> entries, excluded;
  if (!parse_entries(multilib, true, &entries))
    fatal_error("multilib select %qs is invalid", multilib);
  if (!parse_entries(exclusions, false, &excluded))
    fatal_error("multilib exclusion %qs is invalid", exclusions);
  std::vector<std::string_view> extra;
  for (const char *p =
           text_or_empty(session().specs.texts.spec_text_multilib_extra);
       ;) {
    while (*p == ' ')
      ++p;
    if (!*p)
      break;
    const char *start = p;
    while (*p && *p != ' ')
      ++p;
    extra.emplace_back(start, static_cast<std::size_t>(p - start));
  }

  std::string_view last_path;
  bool have_last = false;
  for (const entry &e : entries) {
    // Skips paths such as ".:../lib", which name just an OS directory; ".::x" is kept.
    if (e.path.size() >= 2 && e.path[0] == '.' && e.path[1] == ':' &&
        (e.path.size() < 3 || e.path[2] != ':'))
      continue;
    bool is_excluded = false;
    for (const entry &x : excluded) {
      bool all = true;
      for (std::string_view arg : x.args) {
        // Here an exclusion argument is met by a default or by the same word in the entry, "!"
        // included, so "m32 !m64;" hides "32:../lib !m64 m32;".
        bool found = multilib_is_default_option(arg.data(), arg.size());
        for (std::string_view mine : e.args)
          found = found || mine == arg;
        if (!(all = found))
          break;
      }
      if (all) {
        is_excluded = true;
        break;
      }
    }
    if (is_excluded)
      continue;
    // Compares with the previous entry that got this far, so equal paths are merged only when no
    // other such entry lies between them.
    bool same =
        have_last && last_path.size() == e.path.size() &&
        path_name_ncompare(last_path.data(), e.path.data(), e.path.size()) == 0;
    // Recorded before the default test, so an entry hidden there also hides an equal path right
    // after it.
    last_path = e.path;
    have_last = true;
    if (same)
      continue;
    bool has_default = false;
    for (std::string_view arg : e.args)
      if (arg[0] != '!' && multilib_is_default_option(arg.data(), arg.size()))
        has_default = true;
    if (has_default)
      continue;
    std::string_view dir = e.path.substr(0, e.path.find(':'));
    std::fwrite(dir.data(), 1, dir.size(), out);
    std::fputc(';', out);
    for (std::string_view arg : e.args)
      if (arg[0] != '!')
        std::fprintf(out, "@%.*s", static_cast<int>(arg.size()), arg.data());
    // The extra words go on every printed line, even one without options of its own.
    for (std::string_view w : extra)
      std::fprintf(out, "@%.*s", static_cast<int>(w.size()), w.data());
    std::fputc('\n', out);
  }
}
