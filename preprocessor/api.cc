#include "preprocessor/api.h"

#include <cstring>

#include "preprocessor/chunks.h"
#include "preprocessor/deps.h"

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

namespace {

// The minimal definition record: the replacement text, NUL-terminated.
struct predefined_def {
  const char *text;
};

}  // namespace

void prep_define_predefined(prep_instance *reader, const char *definition) {
  std::size_t name_length = std::strcspn(definition, " =");
  const char *value = definition + name_length;
  if (*value != '\0') {
    ++value;
  }
  prep_ident *node = prep_intern(reader, definition, name_length);
  std::size_t value_length = std::strlen(value);
  auto *text = reinterpret_cast<char *>(prep_text_alloc(reader, value_length + 1));
  std::memcpy(text, value, value_length + 1);
  auto *def = reinterpret_cast<predefined_def *>(
      prep_text_alloc(reader, sizeof(predefined_def)));
  predefined_def record{text};
  std::memcpy(static_cast<void *>(def), &record, sizeof record);
  prep_node_set_type(node, PREP_NODE_MACRO);
  prep_node_clear(node, PREP_NF_BUILTIN);
  node->node_value.macro = def;
}

const char *prep_predefined_text(const prep_ident *node) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return nullptr;
  }
  predefined_def record;
  std::memcpy(&record, node->node_value.macro, sizeof record);
  return record.text;
}
