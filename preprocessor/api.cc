// The directive API and the host's access to the settings, callbacks and
// dependency lists.
#include "preprocessor/instance.h"
#include "preprocessor/preprocessor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "preprocessor/deps.h"
#include "preprocessor/directives.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/macro-def.h"

// Drives the macro and assertion tables by turning host option text into one-line directives, and
// hands out the reader's own state. Each define, undefine or assert call rewrites its text into
// directive syntax and passes it through run_text to the ordinary directive handler, so option
// text is parsed as source lines are. Settings and hooks come back as pointers into the reader, so
// writes through them change it directly.
prep_settings *prep_settings_of(prep_instance *reader) {
  return &reader->settings;
}

prep_hooks *prep_hooks_of(prep_instance *reader) { return &reader->host_hooks; }

void prep_install_hooks(prep_instance *reader, const prep_hooks *hooks) {
  reader->host_hooks = *hooks;
}

prep_dep_lists *prep_dep_lists_of(prep_instance *reader) {
  return prep_deps_of(reader);
}

void prep_deps_push_target(prep_instance *reader, const char *text,
                           bool quote) {
  prep_deps_push_target(prep_deps_of(reader), text, quote);
}

void prep_set_host_data(prep_instance *reader, void *data) {
  reader->host_data = data;
}

void *prep_host_data(const prep_instance *reader) { return reader->host_data; }

namespace {

// The string has to live only until the directive has run, so callers may pass a temporary.
void run_text(prep_instance *reader, unsigned index, const std::string &line) {
  prep_run_directive_text(reader, index, line.data(), line.size());
}

// "PREDICATE=ANSWER" becomes "PREDICATE(ANSWER)".
std::string assertion_line(const char *text) {
  std::string line(text);
  std::size_t equals = line.find('=');
  // Only the first "=" is replaced, so "a=b=c" becomes "a(b=c)"; without one the text is left as
  // it is.
  if (equals != std::string::npos) {
    line[equals] = '(';
    line += ')';
  }
  return line;
}

int clear_identifier(prep_instance *, prep_ident *node, void *) {
  prep_node_set_type(node, PREP_NODE_PLAIN);
  prep_node_clear(node, unsigned{PREP_NF_POISONED} | unsigned{PREP_NF_BUILTIN} |
                            unsigned{PREP_NF_DISABLED} |
                            unsigned{PREP_NF_MACRO_USED});
  return 1;
}

} // namespace

void prep_define_macro(prep_instance *reader, const char *text) {
  std::string line(text);
  std::size_t equals = line.find('=');
  // "N=4" runs as "N 4", "N=a=b" as "N a=b", and a bare "N" as "N 1". "N=" leaves nothing after
  // the space, which defines N as empty.
  if (equals != std::string::npos) {
    line[equals] = ' ';
  } else {
    line += " 1";
  }
  run_text(reader, PREP_DIRECTIVE_DEFINE, line);
}

void prep_define_printf(prep_instance *reader, const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring consumes an argument list, so it works on a copy and leaves the original for the
  // real formatting.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // The extra byte takes the terminator that vsnprintf writes; pop_back then drops it from the
    // string.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
  }
  va_end(args);
  prep_define_macro(reader, text.c_str());
}

void prep_define_predefined(prep_instance *reader, const char *definition) {
  run_text(reader, PREP_DIRECTIVE_DEFINE, definition);
}

void prep_undefine_macro(prep_instance *reader, const char *name) {
  run_text(reader, PREP_DIRECTIVE_UNDEF, name);
}

void prep_add_assertion(prep_instance *reader, const char *text) {
  run_text(reader, PREP_DIRECTIVE_ASSERT, assertion_line(text));
}

void prep_remove_assertion(prep_instance *reader, const char *text) {
  run_text(reader, PREP_DIRECTIVE_UNASSERT, assertion_line(text));
}

void prep_clear_all_macros(prep_instance *reader) {
  prep_for_each_identifier(reader, clear_identifier, nullptr);
}

const char *prep_predefined_text(prep_instance *reader, prep_ident *node) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return nullptr;
  }
  const auto *text =
      reinterpret_cast<const char *>(cpp_macro_definition(reader, node));
  if (!text) {
    return nullptr;
  }
  // Relies on a space following the name in the definition text: "N 42" gives "42". The result
  // points into that text and is not a copy.
  return std::strchr(text, ' ') + 1;
}
