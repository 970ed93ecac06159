// Braced conditions of the spec language and switch validation.
#include "driver/spec-braces.h"

#include <cstring>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/session.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/chartab.h"

namespace {

// The interpreter part of the session, which this unit works on.  The
// expander's operations are reached through it, so that this unit and the
// expander (which evaluates braces through spec_eval_braces) do not depend
// on each other.
spec_interpreter &interp() { return session().interp; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_atom_char(char c) {
  return char_has_class(static_cast<unsigned char>(c), CC_ALNUM) || c == '_' ||
         c == '-' || c == '+' || c == '=' || c == ',' || c == '.' || c == '@';
}

// The messages show the condition where it stands in the spec text: a copy
// would be left behind by the fatal error, which does not return.
[[noreturn]] void invalid_at(const char *start, const char *end, char c) {
  fatal_error("braced spec %q.*s is invalid at %qc",
              text_precision(end - start), start, c);
}

// The text ended inside the condition: there is no character to name.
[[noreturn]] void unterminated(const char *start, const char *end) {
  fatal_error("braced spec %q.*s is unterminated", text_precision(end - start),
              start);
}

[[noreturn]] void invalid_body(const char *start, const char *end) {
  fatal_error("braced spec body %q.*s is invalid", text_precision(end - start),
              start);
}

// Whether switch I matches the switch atom NAME (LEN characters, WILD for a
// trailing '*') and is live.
bool switch_matches(int i, const char *name, std::size_t len, bool wild) {
  const driver_switch &sw = session().work.switches[i];
  if (std::strncmp(sw.text, name, len) == 0 && (wild || sw.text[len] == '\0') &&
      switch_is_live(i, wild ? static_cast<int>(len) : -1))
    return true;
  // -DFOO also stands for -D with the separate argument FOO.
  if (len > 0 && sw.args && sw.args[0] &&
      (sw.text[0] == 'D' || sw.text[0] == 'U') && sw.text[0] == name[0] &&
      std::strncmp(sw.args[0], name + 1, len - 1) == 0 &&
      (wild || (sw.text[1] == '\0' && sw.args[0][len - 1] == '\0')) &&
      switch_is_live(i, wild ? 1 : -1))
    return true;
  return false;
}

// The switches by the first character of their text (the interpreter's
// switch_index), so that an atom looks only at the switches that can match
// it.  Switches are only ever appended (or the whole vector swapped), so the
// index is rebuilt when the vector, its count or its first or last text
// changed.
const std::vector<int> &switches_beginning_with(char c) {
  const char *first = session().work.switch_count > 0
                          ? session().work.switches[0].text
                          : nullptr;
  const char *last =
      session().work.switch_count > 0
          ? session().work.switches[session().work.switch_count - 1].text
          : nullptr;
  if (interp().switch_index.base != session().work.switches ||
      interp().switch_index.count != session().work.switch_count ||
      interp().switch_index.first_text != first ||
      interp().switch_index.last_text != last) {
    interp().switch_index.first_text = first;
    interp().switch_index.last_text = last;
    for (std::vector<int> &v : interp().switch_index.by_first)
      v.clear();
    for (int i = 0; i < session().work.switch_count; i++)
      interp()
          .switch_index
          .by_first[static_cast<unsigned char>(
              session().work.switches[i].text[0])]
          .push_back(i);
    interp().switch_index.base = session().work.switches;
    interp().switch_index.count = session().work.switch_count;
  }
  return interp().switch_index.by_first[static_cast<unsigned char>(c)];
}

bool any_switch_matches(const char *name, std::size_t len, bool wild) {
  for (int i : switches_beginning_with(name[0]))
    if (switch_matches(i, name, len, wild))
      return true;
  return false;
}

// Whether the body [P, END) holds %* at its own nesting level.
bool body_has_star(const char *p, const char *end) {
  int level = 0;
  for (; p < end; p++) {
    if (*p == '{')
      level++;
    else if (*p == '}')
      level--;
    else if (*p == '%' && p + 1 < end) {
      if (p[1] == '*' && level == 0)
        return true;
      if (p[1] == '%')
        p++;
    }
  }
  return false;
}

// Whether the switch atom NAME (LEN characters) is -save-temps or
// -save-temps=...
bool is_save_temps_atom(const char *name, std::size_t len) {
  static constexpr char save_temps[] = "save-temps";
  return len >= sizeof save_temps - 1 &&
         std::strncmp(name, save_temps, sizeof save_temps - 1) == 0;
}

// Expands the body once per live switch that begins with the remembered
// atom (with %*), or once.  False when an expansion failed.
bool expand_body(const char *body, const char *body_end, bool star,
                 const char *atom, std::size_t atom_len) {
  std::size_t n = body_end - body;
  if (!star)
    return interp().expand_range(body, n, false, nullptr) == 0;
  for (int i = 0; i < session().work.switch_count; i++) {
    const driver_switch &sw = session().work.switches[i];
    if (std::strncmp(sw.text, atom, atom_len) != 0)
      continue;
    if (!switch_is_live(i, static_cast<int>(atom_len)))
      continue;
    if (interp().expand_range(body, n, false, sw.text + atom_len) != 0)
      return false;
    interp().emit_switch(i, true);
    interp().clear_suffix_substitute();
  }
  return true;
}

} // namespace

const char *spec_eval_braces(const char *start, const char *end) {
  const char *p = start;
  bool ordered = false;
  bool disjunction = false;
  bool disj_matched = false;
  bool all_starred = true;
  bool nway = false;
  bool nway_matched = false;
  bool else_seen = false;
  const char *atom = nullptr;
  std::size_t atom_len = 0;
  bool chosen_by_save_temps = false;

  for (;;) {
    // An atom and its terminator.
    while (p < end && is_blank(*p))
      p++;
    bool negated = false, suffix_atom = false, lang_atom = false;
    if (p < end && *p == '!') {
      negated = true;
      p++;
      while (p < end && is_blank(*p))
        p++;
    }
    if (p < end && *p == '.') {
      suffix_atom = true;
      p++;
    } else if (p < end && *p == ',') {
      lang_atom = true;
      p++;
    }
    const char *name = p;
    while (p < end && is_atom_char(*p))
      p++;
    std::size_t len = p - name;
    bool wild = false;
    if (p < end && *p == '*') {
      wild = true;
      p++;
    }
    while (p < end && is_blank(*p))
      p++;
    if (p >= end)
      unterminated(start, end);
    char c = *p++;
    if (else_seen)
      invalid_at(start, end, c);

    if (c == '&' || c == '}') {
      if (disjunction || nway || negated || suffix_atom || lang_atom ||
          len == 0)
        invalid_at(start, end, c);
      ordered = true;
      for (int i = 0; i < session().work.switch_count; i++)
        if (switch_matches(i, name, len, wild))
          session().work.switches[i].ordering = 1;
      if (c == '}') {
        for (int i = 0; i < session().work.switch_count; i++)
          if (session().work.switches[i].ordering) {
            session().work.switches[i].ordering = 0;
            interp().emit_switch(i, false);
          }
        return p;
      }
      continue;
    }
    if (c != '|' && c != ':')
      invalid_at(start, end, c);
    if (ordered)
      invalid_at(start, end, c);
    disjunction = true;

    if (len == 0) {
      // The else alternative of an n-way choice.
      if (!nway || disj_matched || c != ':' || wild || negated || suffix_atom ||
          lang_atom)
        invalid_at(start, end, c);
      else_seen = true;
      all_starred = false;
      if (!nway_matched) {
        disj_matched = true;
        atom = name;
        atom_len = 0;
        chosen_by_save_temps = false;
      }
    } else {
      if ((suffix_atom || lang_atom) && wild)
        invalid_at(start, end, c);
      if (!wild)
        all_starred = false;
      if (!disj_matched && !nway_matched) {
        bool test;
        if (suffix_atom) {
          const char *s = interp().current_input.suffix
                              ? interp().current_input.suffix
                              : "";
          test = std::strlen(s) == len && std::strncmp(s, name, len) == 0;
        } else if (lang_atom) {
          const char *s = session().work.current_compiler_row &&
                                  session().work.current_compiler_row->suffix
                              ? session().work.current_compiler_row->suffix
                              : "";
          test = s[0] != '\0' && std::strlen(s + 1) == len &&
                 std::strncmp(s + 1, name, len) == 0;
        } else {
          test = any_switch_matches(name, len, wild);
        }
        if (test != negated) {
          disj_matched = true;
          atom = name;
          atom_len = len;
          chosen_by_save_temps = !negated && !suffix_atom && !lang_atom &&
                                 is_save_temps_atom(name, len);
        }
      }
    }

    if (c == '|')
      continue;

    // The body, to the first ';' or '}' at its own level.
    const char *body = p;
    int level = 0;
    while (p < end) {
      if (*p == '{')
        level++;
      else if (*p == '}') {
        if (level == 0)
          break;
        level--;
      } else if (*p == ';' && level == 0)
        break;
      p++;
    }
    if (p >= end)
      invalid_body(body, end);
    const char *body_end = p;
    while (body_end > body && is_blank(body_end[-1]))
      body_end--;
    char term = *p++;
    bool star = body_has_star(body, body_end);
    if (star && !all_starred)
      invalid_body(body, body_end);
    if (disj_matched && !nway_matched) {
      bool outer = interp().in_save_temps_body;
      interp().in_save_temps_body = chosen_by_save_temps;
      bool expanded = expand_body(body, body_end, star, atom, atom_len);
      interp().in_save_temps_body = outer;
      if (!expanded)
        return nullptr;
    }
    if (term == '}')
      return p;
    // ';': the next alternative of an n-way choice.
    nway = true;
    if (disj_matched)
      nway_matched = true;
    disjunction = false;
    disj_matched = false;
    all_starred = true;
    atom = nullptr;
    atom_len = 0;
    chosen_by_save_temps = false;
  }
}

namespace {

// The marks of one condition of the validation walk: once set, each holds
// for the rest of that condition.
struct mark_level {
  bool suffix = false;
  bool star = false;
};

// Marks the switches that the member at P names; returns the position after
// it and the blanks that follow.
const char *mark_member(const char *p, mark_level &level, bool user) {
  while (is_blank(*p))
    p++;
  if (*p == '!')
    p++;
  while (is_blank(*p))
    p++;
  if (*p == '.' || *p == ',') {
    level.suffix = true;
    p++;
  }
  const char *name = p;
  while (is_atom_char(*p))
    p++;
  std::size_t len = p - name;
  if (*p == '*') {
    level.star = true;
    p++;
  }
  while (is_blank(*p))
    p++;
  if (!level.suffix) {
    for (int i = 0; i < session().work.switch_count; i++) {
      driver_switch &sw = session().work.switches[i];
      if (std::strncmp(sw.text, name, len) != 0)
        continue;
      if (!level.star && sw.text[len] != '\0')
        continue;
      if (sw.known || user)
        sw.validated = 1;
    }
  }
  return p;
}

// The text after the "%{", "%<" or "%W{" that starts a condition at P, or
// none.
const char *condition_start(const char *p) {
  if (p[0] == '%' && (p[1] == '{' || p[1] == '<'))
    return p + 2;
  if (p[0] == '%' && p[1] == 'W' && p[2] == '{')
    return p + 3;
  return nullptr;
}

} // namespace

const char *switch_mark_from_spec(const char *p, bool user) {
  // The conditions entered, innermost last.  Bodies hold conditions nested
  // as deeply as a spec file cares to write them, so the walk keeps them
  // here rather than on the call stack.
  std::vector<mark_level> open(1);
  // Whether the innermost condition is inside a body, else at a member.
  bool in_body = false;
  for (;;) {
    if (!in_body) {
      p = mark_member(p, open.back(), user);
      // Only a terminator is stepped over: after "%<a" the next character
      // may begin another condition ("%<a %{b}"), which must still be seen.
      if (*p && std::strchr("|&:;}", *p)) {
        char c = *p++;
        if ((c == '|' || c == '&') && *p)
          continue;
        in_body = c == ':' && *p;
      }
    }
    if (in_body) {
      // The body runs to ';', '}' or the end; a condition in it is entered.
      const char *inner = nullptr;
      while (*p && *p != ';' && *p != '}' && !(inner = condition_start(p)))
        p++;
      if (inner) {
        p = inner;
        open.emplace_back();
        in_body = false;
        continue;
      }
      in_body = false;
      if (*p) {
        char c = *p++;
        if (c == ';' && *p)
          continue;
      }
    }
    // The innermost condition ends here; its enclosing body goes on.
    open.pop_back();
    if (open.empty())
      return p;
    in_body = true;
  }
}

void switch_mark_from_text(const char *text, bool user) {
  const char *p = text;
  if (!p)
    return;
  while (*p) {
    if (const char *inner = condition_start(p))
      p = switch_mark_from_spec(inner, user);
    else
      p++;
  }
}

void spec_validate_switches() {
  for (int i = 0; i < session().work.compiler_count; i++)
    if (session().work.compilers[i].spec)
      switch_mark_from_text(session().work.compilers[i].spec, false);
  for (spec_node *n = session().specs.spec_list_head; n; n = n->next)
    switch_mark_from_text(*n->text_slot, n->user);
  switch_mark_from_text(session().specs.link_command_text, false);
}

void switch_report_unvalidated() {
  for (int i = 0; i < session().work.switch_count; i++)
    if (!session().work.switches[i].validated)
      diag_error("unrecognized command line option %<-%s%>",
                 session().work.switches[i].text);
}
