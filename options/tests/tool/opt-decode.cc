// Test tool: decodes a command line against the option table with a chosen
// class mask and prints the decoded options, one line each; optionally
// applies them through a handler set whose handlers and callbacks print
// what reaches them.
//
// Usage: opt-decode [-m MASK] [-a] [-u] -- PROGRAM WORD...
//   -m MASK  comma-separated class and language names (driver, common,
//            target, warning, optimization, params, C, C++, ...) or a
//            number; default driver
//   -a       apply each option that is not an input with read_cmdline_option
//   -u       the unknown-option callback asks for the error
//
// Line format:
//   NAME value=V errors=E arg=[A] canonical=[W]... orig=[T] [warn=[W]]
// with NAME the row text or UNKNOWN, IGNORE, PROGRAM_NAME, INPUT_FILE, an
// absent text written as -, and E the error names joined by '|' or 0.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "options/opts-common.h"
#include "support/alloc.h"

namespace {

// Turns a command line into printed text so that other tests can compare it. The words before "--"
// choose the class mask and the mode; the rest are decoded and written to standard output, one
// line per entry. With -a each entry goes on to read_cmdline_option, whose callbacks and handlers
// write to standard error and change nothing themselves. The flag below is file-wide because the
// unknown-option callback receives the decoded option and nothing else.
bool ask_for_unknown_error = false;

// A null text prints as -, an empty one as [], so the two stay distinct.
void print_text(std::FILE *out, const char *label, const char *text) {
  if (text)
    std::fprintf(out, " %s=[%s]", label, text);
  else
    std::fprintf(out, " %s=-", label);
}

// Row indexes lie below opt_count; the special values are tested by equality after that.
const char *index_name(std::size_t index) {
  if (index < opt_count)
    return opt_table[index].text;
  if (index == OPT_SPECIAL_UNKNOWN)
    return "UNKNOWN";
  if (index == OPT_SPECIAL_IGNORE)
    return "IGNORE";
  if (index == OPT_SPECIAL_PROGRAM_NAME)
    return "PROGRAM_NAME";
  if (index == OPT_SPECIAL_INPUT_FILE)
    return "INPUT_FILE";
  return "?";
}

// Names come out in the order of the table, not of their bit values: a disabled and negative
// option gives DISABLED|NEGATIVE.
std::string error_names(std::int32_t errors) {
  static const struct {
    std::int32_t bit;
    const char *name;
  } names[] = {
      {OPT_ERR_DISABLED, "DISABLED"},     {OPT_ERR_MISSING_ARG, "MISSING_ARG"},
      {OPT_ERR_WRONG_LANG, "WRONG_LANG"}, {OPT_ERR_UINT_ARG, "UINT_ARG"},
      {OPT_ERR_ENUM_ARG, "ENUM_ARG"},     {OPT_ERR_NEGATIVE, "NEGATIVE"}};
  if (!errors)
    return "0";
  std::string out;
  for (const auto &n : names)
    if (errors & n.bit) {
      if (!out.empty())
        out += '|';
      out += n.name;
    }
  return out;
}

void print_decoded(std::FILE *out, const opt_decoded &d) {
  std::fprintf(out, "%s value=%d errors=%s", index_name(d.index), d.value,
               error_names(d.errors).c_str());
  print_text(out, "arg", d.arg);
  std::fputs(" canonical=", out);
  // A null canonical word prints as [-], which keeps the number of brackets equal to
  // canonical_count.
  for (std::size_t i = 0; i < d.canonical_count; ++i)
    std::fprintf(out, "[%s]", d.canonical[i] ? d.canonical[i] : "-");
  print_text(out, "orig", d.orig_text);
  if (d.warn_msg)
    print_text(out, "warn", d.warn_msg);
  std::fputc('\n', out);
}

// The return value tells the caller whether to report the error itself.
bool unknown_cb(const opt_decoded *d) {
  std::fprintf(stderr, "unknown option callback: %s\n", d->arg);
  return ask_for_unknown_error;
}

void wrong_language_cb(const opt_decoded *d, std::uint32_t mask) {
  std::fprintf(stderr, "wrong language callback: %s [%s] (mask %#x)\n",
               index_name(d->index), d->orig_text, mask);
}

// The index is used on opt_table directly, so it must be a row and not a special value. Returning
// true reports the option as handled.
bool print_handler(const char *cls, const opt_decoded *d) {
  std::fprintf(stderr, "%s handler: %s", cls, opt_table[d->index].text);
  print_text(stderr, "arg", d->arg);
  std::fprintf(stderr, " value=%d\n", d->value);
  return true;
}

bool driver_handler(opt_values *, opt_explicit *, const opt_decoded *d,
                    std::uint32_t, diag_kind, loc_id, const opt_handler_set *,
                    diag_context *) {
  return print_handler("driver", d);
}
bool common_handler(opt_values *, opt_explicit *, const opt_decoded *d,
                    std::uint32_t, diag_kind, loc_id, const opt_handler_set *,
                    diag_context *) {
  return print_handler("common", d);
}
bool target_handler(opt_values *, opt_explicit *, const opt_decoded *d,
                    std::uint32_t, diag_kind, loc_id, const opt_handler_set *,
                    diag_context *) {
  return print_handler("target", d);
}

bool parse_mask(const char *text, std::uint32_t *mask) {
  static const struct {
    const char *name;
    std::uint32_t bit;
  } classes[] = {{"driver", OPT_CLASS_DRIVER},
                 {"common", OPT_CLASS_COMMON},
                 {"target", OPT_CLASS_TARGET},
                 {"warning", OPT_CLASS_WARNING},
                 {"optimization", OPT_CLASS_OPTIMIZATION},
                 {"params", OPT_CLASS_PARAMS}};
  char *end;
  // Base 0 accepts decimal, hexadecimal and octal, so 16, 0x10 and 020 give the same mask.
  unsigned long number = std::strtoul(text, &end, 0);
  // A number counts when it uses up the whole text; "3x" and an empty text go on to the name
  // lookup.
  if (*text && !*end) {
    *mask = static_cast<std::uint32_t>(number);
    return true;
  }
  *mask = 0;
  std::string all(text);
  std::size_t start = 0;
  // The bound includes size() so that the empty item after a trailing comma is looked up rather
  // than skipped. The loop ends at the break once no comma is left.
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    // For "driver,C" the first comma is at 6, giving "driver"; start becomes 7 and the rest, "C",
    // is the last item.
    std::string item = all.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    bool found = false;
    for (const auto &c : classes)
      if (item == c.name) {
        *mask |= c.bit;
        found = true;
      }
    // A language's position in opt_lang_names is also its bit number in the mask.
    for (std::uint32_t i = 0; i < opt_lang_count; ++i)
      if (item == opt_lang_names[i]) {
        *mask |= 1u << i;
        found = true;
      }
    // The mask may already hold bits from earlier items here, so it is of no use after a false
    // return.
    if (!found)
      return false;
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::uint32_t mask = OPT_CLASS_DRIVER;
  bool apply = false;
  int i = 1;
  // Leaves i on the "--", or at argc when there is none, which the check after the loop turns into
  // the usage message.
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "-a") == 0)
      apply = true;
    else if (std::strcmp(argv[i], "-u") == 0)
      ask_for_unknown_error = true;
    else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      // ++i consumes the mask word, so the message below names that word. A -m with nothing after
      // it ends in the usage text.
      if (!parse_mask(argv[++i], &mask)) {
        std::fprintf(stderr, "opt-decode: bad mask %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(
          stderr, "usage: opt-decode [-m MASK] [-a] [-u] -- PROGRAM WORD...\n");
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: opt-decode [-m MASK] [-a] [-u] -- PROGRAM WORD...\n");
    return 2;
  }
  ++i;

  // A fixed name makes the messages begin with "zor" whatever the binary is called.
  alloc_set_program_name("zor");
  diag_program_name = "zor";
  diag_context_init(diag_global, static_cast<int>(opt_count));
  opt_obstack_start(&opt_text_obstack);
  // The options applied below write into the global values, so these must first hold the defaults.
  opt_global_values = opt_values_template;

  opt_decoded *decoded;
  unsigned count;
  opt_decode_argv(static_cast<unsigned>(argc - i), argv + i, mask, &decoded,
                  &count);
  for (unsigned k = 0; k < count; ++k)
    print_decoded(stdout, decoded[k]);
  // Redirected standard output is buffered; flushing puts the decoded lines ahead of the handlers'
  // lines when both streams go to one place.
  std::fflush(stdout);

  if (apply) {
    const opt_handler_set handlers = {unknown_cb,
                                      wrong_language_cb,
                                      3,
                                      {{driver_handler, OPT_CLASS_DRIVER},
                                       {common_handler, OPT_CLASS_COMMON},
                                       {target_handler, OPT_CLASS_TARGET}}};
    // Starts at 1 because entry 0 is the program name.
    for (unsigned k = 1; k < count; ++k) {
      if (decoded[k].index == OPT_SPECIAL_INPUT_FILE)
        continue;
      read_cmdline_option(&opt_global_values, &opt_global_explicit, &decoded[k],
                          0, mask, &handlers, diag_global);
    }
  }
  std::free(decoded);
  // Status 1 means that errors were reported; a wrong use of the tool itself gives 2.
  return diag_global->counts[DIAG_ERROR] ? 1 : 0;
}
