#include "preprocessor/api.h"

#include <cstring>

#include <string>

#include "preprocessor/chunks.h"
#include "preprocessor/deps.h"
#include "preprocessor/directives.h"
#include "preprocessor/macro-def.h"

prep_settings *prep_settings_of(prep_instance *reader) {
  return &reader->settings;
}

prep_hooks *prep_hooks_of(prep_instance *reader) {
  return &reader->host_hooks;
}

void prep_install_hooks(prep_instance *reader, const prep_hooks *hooks) {
  reader->host_hooks = *hooks;
}

prep_dep_lists *prep_dep_lists_of(prep_instance *reader) {
  return prep_deps_of(reader);
}

void prep_define_predefined(prep_instance *reader, const char *definition) {
  // "NAME=VALUE" and "NAME VALUE" both become the #define line "NAME VALUE".
  std::string line(definition);
  std::size_t name_length = line.find_first_of(" =");
  if (name_length != std::string::npos) {
    line[name_length] = ' ';
  }
  prep_run_directive_text(reader, PREP_DIRECTIVE_DEFINE, line.data(),
                          line.size());
}

const char *prep_predefined_text(prep_instance *reader, prep_ident *node) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return nullptr;
  }
  const auto *text = reinterpret_cast<const char *>(
      cpp_macro_definition(reader, node));
  if (!text) {
    return nullptr;
  }
  return std::strchr(text, ' ') + 1;
}
