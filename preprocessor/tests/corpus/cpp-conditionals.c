/* Conditional groups; skipped groups may hold anything. */
#define A 1
#ifdef A
a_defined
#else
a_not_defined
#endif
#ifndef B
b_not_defined
#elif 1
never
#endif
#if 0
#error not reached
'unterminated " text in a skipped group
#garbage directive
#else
else_group
#endif
#ifdef A
# ifdef B
inner_b
# else
inner_not_b
#  undef A
# endif
#endif
#ifdef A
a_still_defined
#endif
#if 1
one
#elif 1
#error not reached
#else
#error not reached
#endif
