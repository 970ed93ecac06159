// Named specs: the list, spec_define and the built-in list.
#include "driver/specs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/spec-tables.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/chartab.h"
#include "support/concat.h"

namespace {

// Every node of the list by name, built once the list is long (a spec file
// with very many items), so that each definition does not walk the whole
// list; the lists of ordinary runs stay short and are walked.  Names are
// unique, so the index finds the node the walk would find.
constexpr int index_threshold = 256;

std::unordered_map<std::string_view, spec_node *> &spec_index() {
  return session().specs.spec_index;
}

void index_insert(spec_node *node) {
  spec_index().emplace(
      std::string_view(node->name, static_cast<std::size_t>(node->name_length)),
      node);
}

// Counts a node that was just linked into the list.
void index_node(spec_node *node) {
  ++session().specs.node_count;
  if (session().specs.index_active) {
    index_insert(node);
  } else if (session().specs.node_count > index_threshold) {
    session().specs.index_active = true;
    for (spec_node *n = session().specs.spec_list_head; n; n = n->next)
      index_insert(n);
  }
}

// The 75 target nodes, once spec_list_init_builtin made them.

// Links the built-in nodes in table order; the last one points at NEXT.
void link_builtin_nodes(spec_node *next) {
  for (int i = 0; i < BUILTIN_SPEC_COUNT; ++i) {
    session().specs.builtin_spec_nodes[i].next =
        i + 1 < BUILTIN_SPEC_COUNT ? &session().specs.builtin_spec_nodes[i + 1]
                                   : next;
    index_node(&session().specs.builtin_spec_nodes[i]);
  }
  session().specs.spec_list_head = &session().specs.builtin_spec_nodes[0];
}

// Replaces NODE's text by TEXT (a heap text now owned by the node).
void spec_store(spec_node *node, char *text) {
  if (node->owned)
    driver_keep_text(*node->text_slot);
  *node->text_slot = text;
  node->owned = true;
}

} // namespace

char *substring_dup(const char *text, std::size_t n) {
  char *copy = static_cast<char *>(malloc_or_exit(n + 1));
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

void driver_keep_text(const char *text) {
  if (text)
    session().specs.kept_texts.push_back(text);
}

spec_node *spec_lookup(const char *name, std::size_t length) {
  if (session().specs.index_active) {
    auto found = spec_index().find(std::string_view(name, length));
    return found == spec_index().end() ? nullptr : found->second;
  }
  for (spec_node *node = session().specs.spec_list_head; node;
       node = node->next)
    if (static_cast<std::size_t>(node->name_length) == length &&
        std::memcmp(node->name, name, length) == 0)
      return node;
  return nullptr;
}

spec_node *spec_lookup(const char *name) {
  return spec_lookup(name, std::strlen(name));
}

const char *spec_text_of(const char *name) {
  spec_node *node = spec_lookup(name);
  return node ? *node->text_slot : nullptr;
}

void spec_define(const char *name, const char *text, bool user) {
  if (!session().specs.spec_list_head)
    link_builtin_nodes(nullptr);
  std::size_t length = std::strlen(name);
  spec_node *node = spec_lookup(name, length);
  if (!node) {
    node = static_cast<spec_node *>(calloc_or_exit(1, sizeof(spec_node)));
    node->name = substring_dup(name, length);
    node->name_length = static_cast<int>(length);
    node->text_slot = &node->own_text;
    node->own_text = "";
    node->owned = false;
    node->next = session().specs.spec_list_head;
    session().specs.spec_list_head = node;
    index_node(node);
  }
  char *new_text;
  const char *old = *node->text_slot ? *node->text_slot : "";
  if (text[0] == '+' &&
      char_has_class(static_cast<unsigned char>(text[1]), CC_SPACE))
    new_text = cat_alloc(old, text + 1, nullptr);
  else
    new_text = strdup_or_exit(text);
  spec_store(node, new_text);
  node->user = user;
}

void spec_runtime_lib_variants(std::string *buffer, const char *s,
                               const char *e) {
  for (const char *piece :
       {"%{static|static-libzor:", s, " ", e,
        "}%{!static:%{!static-libzor:%{!shared-libzor:", s, " --as-needed ",
        "-lzor_s", " --no-as-needed}%{shared-libzor:", "-lzor_s",
        "%{!shared: ", s, "}}}}"})
    *buffer += piece;
}

void spec_list_init_builtin() {
  // Only an empty list is built; a second call would link the built-in
  // nodes into the list twice.
  if (session().specs.spec_list_head)
    return;
  if (opt_global_values.x_v)
    diag_notice(stderr, "Using built-in specs.\n");

  session().specs.target_nodes = static_cast<spec_node *>(
      calloc_or_exit(TARGET_SPEC_COUNT, sizeof(spec_node)));
  for (int i = 0; i < TARGET_SPEC_COUNT; ++i) {
    spec_node *node = &session().specs.target_nodes[i];
    node->name = target_spec_rows[i].name;
    node->own_text = target_spec_rows[i].text;
    node->text_slot = &node->own_text;
    node->name_length = static_cast<int>(std::strlen(node->name));
    node->next = i + 1 < TARGET_SPEC_COUNT
                     ? &session().specs.target_nodes[i + 1]
                     : nullptr;
    index_node(node);
  }
  link_builtin_nodes(&session().specs.target_nodes[0]);

  // libzor: every word that starts with one of the two library spellings
  // becomes the static-or-shared choice for it.
  const char *p = session().specs.texts.spec_text_libzor
                      ? session().specs.texts.spec_text_libzor
                      : "";
  std::string rewritten;
  bool word_start = true;
  while (*p) {
    if (word_start && std::strncmp(p, "-lzor", 5) == 0) {
      spec_runtime_lib_variants(&rewritten, "-lzor", "-lzor_eh");
      p += 5;
      word_start = false;
      continue;
    }
    if (word_start && std::strncmp(p, "libzor.a%s", 10) == 0) {
      spec_runtime_lib_variants(&rewritten, "libzor.a%s", "libzor_eh.a%s");
      p += 10;
      word_start = false;
      continue;
    }
    rewritten += *p;
    word_start = *p == ' ';
    ++p;
  }
  spec_node *libzor = spec_lookup("libzor");
  spec_store(libzor, strdup_or_exit(rewritten.c_str()));

  spec_node *link = spec_lookup("link");
  spec_store(link, cat_alloc("%{!r:--build-id} %{!static:--eh-frame-hdr} ",
                             session().specs.texts.spec_text_link
                                 ? session().specs.texts.spec_text_link
                                 : "",
                             nullptr));
}

void link_command_set(char *text) {
  if (session().specs.link_command_owned)
    driver_keep_text(session().specs.link_command_text);
  session().specs.link_command_text = text;
  session().specs.link_command_owned = true;
}

driver_specs::driver_specs() {
  for (int i = 0; i < BUILTIN_SPEC_COUNT; ++i) {
    builtin_spec_nodes[i] = builtin_spec_node_rows[i];
    builtin_spec_nodes[i].text_slot = &(texts.*builtin_spec_text_members[i]);
  }
}

driver_specs::~driver_specs() {
  spec_node *node = spec_list_head;
  while (node) {
    spec_node *next = node->next;
    bool builtin = node >= builtin_spec_nodes &&
                   node < builtin_spec_nodes + BUILTIN_SPEC_COUNT;
    bool target = target_nodes && node >= target_nodes &&
                  node < target_nodes + TARGET_SPEC_COUNT;
    if (node->owned)
      std::free(const_cast<char *>(*node->text_slot));
    if (!builtin && !target) {
      std::free(const_cast<char *>(node->name));
      std::free(node);
    }
    node = next;
  }
  std::free(target_nodes);
  if (link_command_owned)
    std::free(const_cast<char *>(link_command_text));
  // A kept text that went into the process environment stays there.
  for (const char *text : kept_texts)
    if (!in_process_environment(text))
      std::free(const_cast<char *>(text));
  for (char *text : held_texts)
    std::free(text);
}
