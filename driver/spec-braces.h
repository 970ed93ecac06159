// Braced conditions of the spec language (%{S:X}, %{!S:X}, %{.c:X},
// %{,c:X}, alternatives, n-way choices, ordered sets, %*) and the switch
// validation that marks every switch some spec names as accepted.
#ifndef ZOR_DRIVER_SPEC_BRACES_H
#define ZOR_DRIVER_SPEC_BRACES_H

// Evaluates the condition whose text starts at P, just after the '{' (the
// spec text ends at END).  Returns the position just after the closing
// '}', or none when an expansion inside failed.
const char *spec_eval_braces(const char *p, const char *end);

// Marks as validated the switches that the condition starting at P (just
// after '{' or '<') names; switches the option table does not know only
// when USER is set.  Returns where it stopped.
const char *switch_mark_from_spec(const char *p, bool user);

// Runs switch_mark_from_spec at every "%{", "%<" and "%W{" of TEXT.
void switch_mark_from_text(const char *text, bool user);

// The validation pass: every compilers row's spec, every named spec (with
// its user flag) and the link command.
void spec_validate_switches();

// Reports every switch that no spec validated as an unrecognized option.
void switch_report_unvalidated();

#endif
