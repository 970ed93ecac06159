#include "preprocessor/macro.h"

#include <cstdlib>

#include "diagnostics/line-map.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

const prep_lexeme *prep_next_token(prep_instance *reader) {
  for (;;) {
    prep_expansion_frame *frame = reader->top_frame;
    if (frame == &reader->bottom_frame) {
      return prep_fetch_token(reader);
    }
    if (prep_frame_token_count(frame) != 0) {
      if (frame->kind == PREP_FRAME_TOKENS) {
        return frame->first.token++;
      }
      return *frame->first.pointer++;
    }
    reader->top_frame = frame->prev;
  }
}

void prep_backup_tokens(prep_instance *reader, std::uint32_t count) {
  prep_expansion_frame *frame = reader->top_frame;
  if (frame == &reader->bottom_frame) {
    prep_backup_lexer_tokens(reader, count);
    return;
  }
  if (count != 1) {
    std::abort();
  }
  if (frame->kind == PREP_FRAME_TOKENS) {
    frame->first.token--;
  } else {
    frame->first.pointer--;
  }
}

void prep_push_token_frame(prep_instance *reader, prep_ident *macro,
                           const prep_lexeme *first, std::uint32_t count) {
  prep_expansion_frame *top = reader->top_frame;
  prep_expansion_frame *frame = top->next;
  if (!frame) {
    frame = static_cast<prep_expansion_frame *>(
        calloc_or_exit(1, sizeof(prep_expansion_frame)));
    frame->prev = top;
    top->next = frame;
  }
  frame->macro = macro;
  frame->kind = PREP_FRAME_TOKENS;
  frame->first.token = first;
  frame->last.token = first + count;
  reader->top_frame = frame;
}

void prep_free_frames(prep_instance *reader) {
  prep_expansion_frame *frame = reader->bottom_frame.next;
  while (frame) {
    prep_expansion_frame *next = frame->next;
    std::free(frame);
    frame = next;
  }
  reader->bottom_frame.next = nullptr;
}

int prep_check_unused_macro(prep_instance *reader, prep_ident *node,
                            void *data) {
  return prep_report_unused_macro(reader, node, data);
}

int prep_report_unused_macro(prep_instance *reader, prep_ident *node,
                             void *) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return 1;
  }
  const auto *macro = static_cast<const prep_macro_def *>(node->node_value.macro);
  if (macro->used || !reader->locmaps) {
    return 1;
  }
  // A definition without an ordinary map (made before the main file was
  // entered) is not in the main file.
  const locmap_entry *map = locmap_find_entry(reader->locmaps, macro->line);
  if (!map || locmap_entry_is_macro(map) ||
      locmap_includer(reader->locmaps, map)) {
    return 1;
  }
  prep_warn_at(reader, PREP_DR_UNUSED_MACROS, macro->line, 0,
               "macro \"%s\" is not used",
               reinterpret_cast<const char *>(node->text));
  return 1;
}

void prep_forget_macro(prep_ident *node) {
  prep_node_set_type(node, PREP_NODE_PLAIN);
  prep_node_clear(node, unsigned{PREP_NF_BUILTIN} | unsigned{PREP_NF_DISABLED} |
                            unsigned{PREP_NF_MACRO_USED});
}

std::uint32_t prep_first_paste_index(const prep_macro_def *macro) {
  if (!macro->extra_paste_tokens) {
    return macro->token_count;
  }
  for (std::uint32_t i = 0; i < macro->token_count; ++i) {
    if (macro->body.tokens[i].kind == TK_PASTE) {
      return i;
    }
  }
  std::abort();
}
