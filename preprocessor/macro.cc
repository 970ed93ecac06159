#include "preprocessor/macro.h"

#include <cstdlib>

#include "preprocessor/lexer.h"
#include "preprocessor/reader.h"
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

int prep_check_unused_macro(prep_instance *, prep_ident *, void *) {
  return 1;
}
