// Macro definitions: parsing #define, comparing and spelling definitions.
#include "preprocessor/macro-def.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>

#include "preprocessor/chunks.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/report.h"
#include "preprocessor/traditional.h"
#include "support/alloc.h"

namespace {

// A growable array of T, grown geometrically with a size that cannot wrap.
template <typename T> struct growing {
  // The block belongs to this struct and is freed with it, so the struct must not be copied by
  // value. Growth moves elements as raw bytes through realloc, so T has to be a plain, trivially
  // copyable type.
  T *items = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  ~growing() { std::free(items); }
  // The returned reference, like any pointer into items, holds until the next push, which may move
  // the block. ITEM is read after the block has grown, so it must not refer to an element of this
  // same array.
  T &push(const T &item) {
    if (count == capacity) {
      std::size_t wanted = capacity ? capacity * 2 : 16;
      // Capacity runs 16, 32, 64 and so on; once doubling would ask for more than half the address
      // range, it grows by a single element instead.
      if (wanted > SIZE_MAX / 2 / sizeof(T)) {
        wanted = capacity + 1;
      }
      items = static_cast<T *>(realloc_or_exit(items, wanted * sizeof(T)));
      capacity = wanted;
    }
    items[count] = item;
    return items[count++];
  }
};

// Storage that lives as long as the pool: the pool's text allocator when it
// has one, else the reader's token chunks.
void *lasting_storage(prep_instance *reader, std::size_t size) {
  // A macro without parameters or with an empty body asks for zero bytes here; asking for one
  // keeps a zero size from reaching either allocator.
  if (size == 0) {
    size = 1;
  }
  if (reader->pool->alloc_text) {
    return reader->pool->alloc_text(size);
  }
  return prep_token_alloc(reader, size);
}

// The scratch area serves two users: the saved node values of parameters while a definition is
// parsed, and the text that cpp_macro_definition returns. Growing keeps the contents but may move
// the area, so pointers into it must be taken after this call.
void grow_scratch(prep_instance *reader, std::size_t size) {
  if (size > reader->expander.macro_scratch_size) {
    if (size > UINT32_MAX) {
      // The text of one definition never comes near this; stay in range.
      std::abort();
    }
    // Grown geometrically: a definition records its parameters here one at
    // a time, and growing by one each time copies the whole area each time
    // wherever realloc cannot extend in place.
    std::size_t grown = std::size_t{reader->expander.macro_scratch_size} * 2;
    // With 100 bytes held, a request for 108 grows the area to 200, while a request for 500 gets
    // exactly 500.
    if (grown < size)
      grown = size;
    // The recorded size is a 32-bit field. SIZE was checked against the same limit above, so the
    // capped area still covers the request.
    if (grown > UINT32_MAX)
      grown = UINT32_MAX;
    reader->expander.macro_scratch = static_cast<unsigned char *>(
        realloc_or_exit(reader->expander.macro_scratch, grown));
    reader->expander.macro_scratch_size = static_cast<std::uint32_t>(grown);
  }
}

bool ident_char(const prep_instance *reader, unsigned char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    return true;
  }
  // Whether "$" belongs to identifiers is a setting, so the same literal can split into different
  // names under different options.
  if (c == '$') {
    return reader->settings.dollar_idents != 0;
  }
  return !first && c >= '0' && c <= '9';
}

// Warns about each identifier inside a string or character literal of the
// body that names a parameter: traditional C would stringify it.
void check_trad_stringification(prep_instance *reader,
                                const prep_macro_def *macro,
                                const prep_lexeme *token) {
  const unsigned char *p = token->value.str.text;
  const unsigned char *end = p + token->value.str.length;
  while (p < end) {
    // A digit cannot start a name, so it is stepped over alone. In "2x" the "2" is skipped and the
    // scan then finds "x", which matches a parameter x.
    if (!ident_char(reader, *p, true)) {
      ++p;
      continue;
    }
    const unsigned char *start = p;
    while (p < end && ident_char(reader, *p, false)) {
      ++p;
    }
    std::size_t length = static_cast<std::size_t>(p - start);
    for (std::uint32_t i = 0; i < macro->param_count; ++i) {
      const prep_ident *param = macro->params[i];
      // The whole run must match: "xy" does not count as a use of x. Lengths are compared first
      // because the run inside the literal has no terminator of its own.
      if (param->length == length &&
          std::memcmp(param->text, start, length) == 0) {
        prep_warn(reader, PREP_DR_NONE,
                  "macro argument \"%s\" would be stringified in "
                  "traditional C",
                  reinterpret_cast<const char *>(param->text));
        // Parameter names are distinct, since prep_record_parameter refuses duplicates, so one
        // match settles this run. A later run with the same name warns again.
        break;
      }
    }
  }
}

// Working state of one definition. While the standard parser runs, macro.params borrows the block
// of the params array, and both arrays are freed with the builder, so whatever the finished
// definition keeps must first be copied to lasting storage.
struct definition_builder {
  prep_macro_def macro{};
  growing<prep_ident *> params;
  growing<prep_lexeme> tokens;
};

// Scans the next body token into the builder's token array, turning a
// parameter name into a MACRO_ARG with the parameter's number.
prep_lexeme &next_definition_token(prep_instance *reader,
                                   definition_builder &b) {
  // The token is copied out of the lexer's slot. The end-of-line token is pushed like the others,
  // and parse_body drops it.
  prep_lexeme &token = b.tokens.push(*prep_fetch_token(reader));
  if (token.kind == TK_NAME &&
      prep_node_has(token.value.node, PREP_NF_MACRO_PARAM)) {
    // While a name is flagged as a parameter, its node value holds the 1-based number that
    // prep_record_parameter stored there, so no search of the parameter list is needed.
    std::uint32_t number =
        static_cast<std::uint32_t>(token.value.node->node_value.builtin);
    token.kind = TK_MACRO_ARG;
    token.value.arg_index = number;
  } else if (reader->settings.warn_trad_differences &&
             b.macro.param_count != 0 &&
             (token.kind == TK_STRING || token.kind == TK_CHAR)) {
    check_trad_stringification(reader, &b.macro, &token);
  }
  return token;
}

// The parameter list after "("; false after an error (reported).
bool parse_parameters(prep_instance *reader, definition_builder &b) {
  const prep_settings &s = reader->settings;
  // True just after a name, when a comma, "..." or ")" may follow. "(a, b)" takes it through true,
  // false, true and ends well. "(a,)" reaches ")" with it false and one parameter recorded, which
  // is an error, while "()" passes because no parameter was recorded.
  bool after_name = false;
  for (;;) {
    const prep_lexeme *token = prep_fetch_token(reader);
    switch (token->kind) {
    case TK_NAME:
      if (after_name) {
        prep_report(reader, PREP_DL_ERROR,
                    "macro parameters must be comma-separated");
        return false;
      }
      after_name = true;
      // On failure the parameter count is left as it was, so it still agrees with the params
      // array. prep_build_definition relies on that when it restores the nodes of a rejected
      // definition.
      if (prep_record_parameter(reader, &b.macro, token->value.node)) {
        return false;
      }
      b.params.push(token->value.node);
      // The push may have moved the array, so the borrowed pointer is refreshed after each one.
      b.macro.params = b.params.items;
      continue;
    case TK_CLOSE_PAREN:
      if (after_name || b.macro.param_count == 0) {
        return true;
      }
      [[fallthrough]];
    case TK_COMMA:
      if (!after_name) {
        prep_report(reader, PREP_DL_ERROR, "parameter name missing");
        return false;
      }
      after_name = false;
      continue;
    case TK_ELLIPSIS:
      b.macro.variadic = 1;
      // A bare "..." records the __VA_ARGS__ node as a parameter of its own, while "args..." makes
      // the name already recorded the variable one. Both "(fmt, ...)" and "(fmt, args...)"
      // therefore end with two parameters, the last being variadic.
      if (!after_name) {
        if (prep_record_parameter(reader, &b.macro, reader->node_va_args)) {
          return false;
        }
        b.params.push(reader->node_va_args);
        b.macro.params = b.params.items;
        // Stays set while the body is read; prep_build_definition clears it afterwards, whether or
        // not parsing succeeded.
        reader->input.va_args_allowed = 1;
        if (!s.is_c99 && s.pedantic_mode && s.warn_variadic) {
          prep_pedwarn(reader, PREP_DR_VARIADIC_MACROS,
                       "anonymous variadic macros were introduced in C99");
        }
      } else if (s.pedantic_mode && s.warn_variadic) {
        prep_pedwarn(reader, PREP_DR_VARIADIC_MACROS,
                     "ISO C does not permit named variadic macros");
      }
      if (prep_fetch_token(reader)->kind == TK_CLOSE_PAREN) {
        return true;
      }
      [[fallthrough]];
    case TK_EOF:
      prep_report(reader, PREP_DL_ERROR, "missing ')' in macro parameter list");
      return false;
    case TK_COMMENT:
      // Where comments in macros are kept, they arrive as tokens and are passed over without
      // touching after_name, so a comment between a name and its comma changes nothing.
      if (!s.drop_macro_comments) {
        continue;
      }
      [[fallthrough]];
    default:
      prep_report(
          reader, PREP_DL_ERROR,
          "\"%s\" may not appear in macro parameter list",
          reinterpret_cast<const char *>(prep_token_as_string(reader, token)));
      return false;
    }
  }
}

// The 28 punctuators after which a missing space before an object-like
// body is only a pedantic matter.
bool is_basic_punctuator(unsigned char c) {
  // strchr also finds the terminating zero of the list, so a zero byte has to be excluded first.
  return c != '\0' && std::strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", c);
}

// Reached for an object-like macro whose body touches its name, as in "#define X+1". An opening
// parenthesis there would have started a parameter list instead.
void check_space_after_name(prep_instance *reader, const prep_lexeme *token) {
  if (reader->settings.is_c99) {
    prep_pedwarn(reader, PREP_DR_NONE,
                 "ISO C99 requires whitespace after the macro name");
    return;
  }
  // Characters outside the basic set, such as "@" or "`", get the milder pedantic diagnostic; "+"
  // gets the plain warning. An empty spelling is treated as a zero byte and so falls on the
  // pedantic side.
  bool pedantic_only =
      token->kind == TK_ATSIGN || token->kind == TK_AT_NAME ||
      token->kind == TK_OBJC_STRING ||
      (token->kind == TK_OTHER &&
       !is_basic_punctuator(token->value.str.length
                                ? token->value.str.text[0]
                                : static_cast<unsigned char>('\0')));
  if (pedantic_only) {
    prep_pedwarn(reader, PREP_DR_NONE,
                 "missing whitespace after the macro name");
  } else {
    prep_warn(reader, PREP_DR_NONE, "missing whitespace after the macro name");
  }
}

// The body after the name or the parameter list; false after an error.
bool parse_body(prep_instance *reader, definition_builder &b,
                const prep_lexeme *first) {
  prep_macro_def &m = b.macro;
  // For a function-like macro FIRST was the "(" and the parameter list has been read since, so the
  // body starts with a fresh token. Otherwise FIRST is itself the first body token, possibly the
  // end of the line.
  if (m.function_like) {
    next_definition_token(reader, b);
  } else {
    b.tokens.push(*first);
  }
  bool after_paste = false;
  for (;;) {
    // At the top of each round the last array element is the newest token, not yet examined. The
    // pointers are taken again each time because reading that token may have moved the array.
    prep_lexeme *items = b.tokens.items;
    std::size_t n = b.tokens.count;
    prep_lexeme *token = &items[n - 1];
    // "#" and the parameter after it are folded into one MACRO_ARG token with TF_STRINGIFY, so
    // "#x" goes from two elements to one. This test precedes the end-of-line test so that a "#"
    // closing the body is reported too. In assembler input a "#" before anything else stays an
    // ordinary token.
    if (m.function_like && n >= 2 && items[n - 2].kind == TK_HASH) {
      prep_lexeme &hash = items[n - 2];
      if (token->kind == TK_MACRO_ARG) {
        std::uint16_t flags = static_cast<std::uint16_t>(
            (token->flags & ~TF_SPACE_BEFORE) | TF_STRINGIFY |
            (hash.flags & TF_SPACE_BEFORE));
        if (hash.flags & TF_DIGRAPH) {
          flags |= TF_SPELL_DIGRAPH;
        }
        // The folded token takes its leading space from the "#"; a space between "#" and the name
        // is remembered separately as a spelling flag.
        if (token->flags & TF_SPACE_BEFORE) {
          flags |= TF_SPELL_SPACE_BEFORE;
        }
        hash = *token;
        hash.flags = flags;
        b.tokens.count = --n;
        token = &hash;
      } else if (reader->settings.language != PREP_LANG_ASM) {
        prep_report(reader, PREP_DL_ERROR,
                    "'#' is not followed by a macro parameter");
        return false;
      }
    }
    if (token->kind == TK_EOF) {
      if (after_paste) {
        prep_report(reader, PREP_DL_ERROR,
                    "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      // Drops the end-of-line token, leaving just the body. An empty body ends with a count of
      // zero.
      b.tokens.count = n - 1;
      return true;
    }
    if (token->kind == TK_PASTE) {
      if (n == 1) {
        prep_report(reader, PREP_DL_ERROR,
                    "'##' cannot appear at either end of a macro expansion");
        return false;
      }
      // A "##" is normally not stored but becomes a flag on its left operand. For "a ## b" the
      // array is [a, ##], then [a] with TF_PASTE_LEFT, then [a, b].
      prep_lexeme &previous = items[n - 2];
      if (previous.flags & TF_PASTE_LEFT) {
        // A second "##" in a row stays, only for comparing redefinitions.
        m.extra_paste_tokens = 1;
        // Records where the extra "##" stood, because commit_tokens moves it behind the real
        // tokens. In "a ## ## b" the second one gets position 1.
        token->value.token_no = static_cast<std::uint32_t>(n - 1);
      } else {
        previous.flags |= TF_PASTE_LEFT;
        if (token->flags & TF_DIGRAPH) {
          previous.flags |= TF_SPELL_DIGRAPH;
        }
        if (token->flags & TF_SPACE_BEFORE) {
          previous.flags |= TF_SPELL_SPACE_BEFORE;
        }
        b.tokens.count = n - 1;
      }
      after_paste = true;
    } else {
      after_paste = false;
    }
    next_definition_token(reader, b);
  }
}

// Copies the token array into lasting storage, the extra "##" tokens after
// all real ones (in their order).
prep_lexeme *commit_tokens(prep_instance *reader, const definition_builder &b) {
  std::size_t n = b.tokens.count;
  auto *out = static_cast<prep_lexeme *>(
      lasting_storage(reader, n * sizeof(prep_lexeme)));
  std::size_t k = 0;
  // The first pass copies real tokens and the second the extra "##" tokens. [a, ##, b] becomes [a,
  // b, ##], so expansion can stop at index 2, the value prep_first_paste_index returns, while
  // token_count stays 3.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < n; ++i) {
      const prep_lexeme &t = b.tokens.items[i];
      bool extra = b.macro.extra_paste_tokens && t.kind == TK_PASTE;
      if (extra == (pass == 1)) {
        out[k++] = t;
      }
    }
  }
  return out;
}

bool same_definition(prep_instance *reader, const prep_macro_def *a,
                     const prep_macro_def *b) {
  (void)reader;
  if (a->param_count != b->param_count ||
      a->function_like != b->function_like || a->variadic != b->variadic) {
    return false;
  }
  for (std::uint32_t i = 0; i < a->param_count; ++i) {
    // Parameters are compared as identifier nodes, so f(a) and f(b) differ even when their bodies
    // do the same thing.
    if (a->params[i] != b->params[i]) {
      return false;
    }
  }
  if (a->traditional || b->traditional) {
    return a->traditional == b->traditional && !prep_trad_texts_differ(a, b);
  }
  // The count includes extra "##" tokens, so "a ## b" with two tokens and "a ## ## b" with three
  // are different definitions.
  if (a->token_count != b->token_count) {
    return false;
  }
  for (std::uint32_t i = 0; i < a->token_count; ++i) {
    if (!prep_same_token(&a->body.tokens[i], &b->body.tokens[i])) {
      return false;
    }
  }
  return true;
}

// Without a hook the answer is no, and callers then treat the builtin as having no definition
// record.
bool lazy_builtin_says(prep_instance *reader, prep_ident *node) {
  return reader->host_hooks.lazy_builtin &&
         reader->host_hooks.lazy_builtin(reader, node);
}

// Diagnoses redefining NODE (already a macro) with NEW_DEF.
void check_redefinition(prep_instance *reader, prep_ident *node,
                        const prep_macro_def *new_def) {
  // Remembered before the hook can run, since the hook may turn the node into an ordinary macro.
  // The warning category and the note below depend on what the name was at first.
  bool builtin = prep_node_has(node, PREP_NF_BUILTIN);
  // A builtin that the host has not turned into an ordinary macro has no
  // definition record to compare with.
  bool has_record = !builtin || lazy_builtin_says(reader, node);
  // The old definition is about to be replaced, so its unused state has to be reported now.
  if (reader->settings.warn_never_used_macros && has_record) {
    prep_report_unused_macro(reader, node, nullptr);
  }
  bool diagnose;
  // Tested first, so that redefining such a name is diagnosed even when the new definition is
  // identical.
  if (prep_node_has(node, PREP_NF_WARN_REDEFINE)) {
    diagnose = true;
  } else if (!has_record || prep_node_has(node, PREP_NF_CONDITIONAL)) {
    diagnose = false;
  } else {
    diagnose = !same_definition(
        reader, static_cast<const prep_macro_def *>(node->node_value.macro),
        new_def);
  }
  if (!diagnose) {
    return;
  }
  bool issued = prep_pedwarn_at(
      reader, builtin ? PREP_DR_BUILTIN_REDEFINED : PREP_DR_NONE,
      reader->directives.directive_loc, 0, "\"%s\" redefined",
      reinterpret_cast<const char *>(node->text));
  if (issued && !builtin) {
    const auto *old =
        static_cast<const prep_macro_def *>(node->node_value.macro);
    prep_report_at(reader, PREP_DL_NOTE, old->line, 0,
                   "this is the location of the previous definition");
  }
}

bool warns_when_redefined(const prep_ident *node) {
  static const char prefix[] = "__STDC_";
  // The prefix is 7 characters without its terminator; __STDC__ matches it as well. The three
  // names excluded below are ones that programs define themselves to request macros from the C
  // integer headers.
  if (node->length < sizeof prefix - 1 ||
      std::memcmp(node->text, prefix, sizeof prefix - 1) != 0) {
    return false;
  }
  const char *name = reinterpret_cast<const char *>(node->text);
  return std::strcmp(name, "__STDC_FORMAT_MACROS") != 0 &&
         std::strcmp(name, "__STDC_LIMIT_MACROS") != 0 &&
         std::strcmp(name, "__STDC_CONSTANT_MACROS") != 0;
}

} // namespace

void *prep_definition_storage(prep_instance *reader, std::size_t size) {
  return lasting_storage(reader, size);
}

bool prep_record_parameter(prep_instance *reader, prep_macro_def *macro,
                           prep_ident *node) {
  // The flag marks membership in the current list, which makes it the duplicate test too. It must
  // be cleared from every parameter when the definition ends, or the name would be refused in the
  // next one.
  if (prep_node_has(node, PREP_NF_MACRO_PARAM)) {
    prep_report(reader, PREP_DL_ERROR, "duplicate macro parameter \"%s\"",
                reinterpret_cast<const char *>(node->text));
    return true;
  }
  std::uint32_t count = macro->param_count + 1;
  prep_node_add(node, PREP_NF_MACRO_PARAM);
  grow_scratch(reader, std::size_t{count} * sizeof(node->node_value));
  std::memcpy(reader->expander.macro_scratch +
                  std::size_t{count - 1} * sizeof(node->node_value),
              &node->node_value, sizeof(node->node_value));
  // The node value, perhaps the pointer to a macro of the same name, is already saved in scratch
  // slot count - 1. For f(x, y), x gets number 1 and slot 0, y gets number 2 and slot 1.
  node->node_value.builtin = count;
  macro->param_count = count;
  return false;
}

// Works in stages: parse into the builder, restore the parameter nodes, copy everything to lasting
// storage, then compare with the old definition and install. A parse failure returns before NODE
// is given a new definition.
bool prep_build_definition(prep_instance *reader, prep_ident *node) {
  definition_builder b;
  prep_macro_def &m = b.macro;
  m.line = reader->directives.directive_loc;
  // With the unused-macro warning off, the definition counts as used from the start, so
  // prep_report_unused_macro stays silent about it.
  m.used = !reader->settings.warn_never_used_macros;
  m.system_header =
      reader->input.buffer && reader->input.buffer->system_level != 0;

  bool ok = true;
  // The traditional parser hands its parameters over in a temporary array.
  prep_ident **trad_params = nullptr;
  if (reader->settings.traditional_mode) {
    ok = prep_trad_build_definition(reader, &m);
    trad_params = m.params;
  } else {
    const prep_lexeme *first = prep_fetch_token(reader);
    // Only a "(" touching the name opens a parameter list: "#define F(x)" takes one parameter,
    // while "#define F (x)" is object-like with the body "(x)".
    if (first->kind == TK_OPEN_PAREN && !(first->flags & TF_SPACE_BEFORE)) {
      ok = parse_parameters(reader, b);
      m.function_like = 1;
    } else if (first->kind != TK_EOF && !(first->flags & TF_SPACE_BEFORE)) {
      check_space_after_name(reader, first);
    }
    if (ok) {
      ok = parse_body(reader, b, first);
    }
    reader->input.va_args_allowed = 0;
  }

  // Every parameter gets its old value back, last first.
  for (std::uint32_t i = m.param_count; i-- > 0;) {
    // This runs after a failed parse as well, and before NODE's own value is read or replaced. In
    // "#define f(f) f" the name is its own parameter, so until now its value is the number 1
    // rather than a macro pointer, and restoring later would overwrite the new definition.
    prep_ident *param = m.params[i];
    prep_node_clear(param, PREP_NF_MACRO_PARAM);
    std::memcpy(&param->node_value,
                reader->expander.macro_scratch +
                    std::size_t{i} * sizeof(param->node_value),
                sizeof(param->node_value));
  }
  if (!ok) {
    std::free(trad_params);
    return false;
  }

  if (!m.traditional) {
    if (b.tokens.count > UINT32_MAX) {
      std::abort();
    }
    m.token_count = static_cast<std::uint32_t>(b.tokens.count);
    if (m.token_count != 0) {
      // Space before the body is not part of it, so "#define X 1" compares equal however far the 1
      // is from the name. It is cleared before the tokens are copied out.
      b.tokens.items[0].flags &= static_cast<std::uint16_t>(~TF_SPACE_BEFORE);
    }
    m.body.tokens = commit_tokens(reader, b);
  }
  auto *params = static_cast<prep_ident **>(lasting_storage(
      reader, std::size_t{m.param_count} * sizeof(prep_ident *)));
  // Without parameters the source pointer may be null, which memcpy must not be given even for
  // zero bytes.
  if (m.param_count) {
    std::memcpy(params, m.params,
                std::size_t{m.param_count} * sizeof(prep_ident *));
  }
  m.params = params;
  std::free(trad_params);

  auto *def = static_cast<prep_macro_def *>(
      lasting_storage(reader, sizeof(prep_macro_def)));
  // Copied last, once params and body both point to lasting storage rather than to the builder's
  // arrays.
  std::memcpy(static_cast<void *>(def), &m, sizeof m);

  // The comparison needs the old definition and the old flags, so it comes before
  // prep_forget_macro resets the builtin, disabled and used flags.
  if (prep_node_type(node) == PREP_NODE_MACRO) {
    check_redefinition(reader, node, def);
  }
  if (prep_node_type(node) != PREP_NODE_PLAIN) {
    prep_forget_macro(node);
  }
  prep_node_set_type(node, PREP_NODE_MACRO);
  node->node_value.macro = def;
  if (warns_when_redefined(node)) {
    prep_node_add(node, PREP_NF_WARN_REDEFINE);
  }
  // The new definition expands like any other macro, without asking the host's expansion_filter.
  prep_node_clear(node, PREP_NF_CONDITIONAL);
  return true;
}

// Works in two passes over the same tokens: the first adds up an upper bound of the length, the
// second writes. Anything added to the output needs its share in the first pass, because the
// writes are not checked against the size.
const unsigned char *cpp_macro_definition(prep_instance *reader,
                                          prep_ident *node) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      (prep_node_has(node, PREP_NF_BUILTIN) &&
       !lazy_builtin_says(reader, node))) {
    prep_report(reader, PREP_DL_ICE,
                "invalid hash type %d in cpp_macro_definition",
                static_cast<int>(prep_node_type(node)));
    return nullptr;
  }
  const auto *m = static_cast<const prep_macro_def *>(node->node_value.macro);
  std::uint32_t real = prep_first_paste_index(m);

  // The 2 covers the space after the name and the terminating zero.
  std::size_t length = std::size_t{node->length} + 2;
  if (m->function_like) {
    // Two parentheses and "..." need 5, but the last parameter is counted below with a comma it
    // does not get, so 4 is enough. "(a...)" is 6 characters: 4 + 1 + 1.
    length += 4;
    for (std::uint32_t i = 0; i < m->param_count; ++i) {
      length += std::size_t{m->params[i]->length} + 1;
    }
  }
  if (m->traditional) {
    length += prep_trad_text_length(m);
  } else {
    for (std::uint32_t i = 0; i < real; ++i) {
      const prep_lexeme &t = m->body.tokens[i];
      if (t.kind == TK_MACRO_ARG) {
        length += m->params[t.value.arg_index - 1]->length;
      } else {
        length += prep_spelling_size_bound(&t);
      }
      // Room for a leading space, for " ##" and for "#".
      length += 1 + 3 + 1;
    }
  }
  grow_scratch(reader, length);

  // Taken after grow_scratch, which may move the area. Since prep_record_parameter saves node
  // values here too, the returned text is also overwritten by a later #define with parameters.
  unsigned char *out = reader->expander.macro_scratch;
  auto put = [&out](const void *text, std::size_t n) {
    std::memcpy(out, text, n);
    out += n;
  };
  put(node->text, node->length);
  if (m->function_like) {
    *out++ = '(';
    for (std::uint32_t i = 0; i < m->param_count; ++i) {
      // The __VA_ARGS__ parameter is written as a bare "...", while a named one gives its name
      // followed by "...".
      if (m->params[i] != reader->node_va_args) {
        put(m->params[i]->text, m->params[i]->length);
      }
      if (i + 1 < m->param_count) {
        *out++ = ',';
      } else if (m->variadic) {
        put("...", 3);
      }
    }
    *out++ = ')';
  }
  *out++ = ' ';
  if (m->traditional) {
    out = prep_trad_copy_text(m, out);
  } else {
    for (std::uint32_t i = 0; i < real; ++i) {
      const prep_lexeme &t = m->body.tokens[i];
      if (t.flags & TF_SPACE_BEFORE) {
        *out++ = ' ';
      }
      if (t.flags & TF_STRINGIFY) {
        *out++ = '#';
      }
      if (t.kind == TK_MACRO_ARG) {
        const prep_ident *param = m->params[t.value.arg_index - 1];
        put(param->text, param->length);
      } else {
        out = prep_token_spelling(reader, &t, out, false);
      }
      // The space before "##" is fixed; the one after it comes from the next token's own flag. "a
      // ## b" is written back the same, and "a##b" as "a ##b".
      if (t.flags & TF_PASTE_LEFT) {
        put(" ##", 3);
      }
    }
  }
  *out = '\0';
  return reader->expander.macro_scratch;
}
