/* #if in C++: true, false and the alternative tokens. */
#if true && !false
t_true_false
#else
f_true_false
#endif
#if 1 and 2
t_and
#else
f_and
#endif
#if not 0
t_not
#else
f_not
#endif
#if (1 bitor 2) == 3
t_bitor
#else
f_bitor
#endif
#if (3 bitand 6) == 2
t_bitand
#else
f_bitand
#endif
#if (5 xor 1) == 4
t_xor
#else
f_xor
#endif
#if compl 0 == -1
t_compl
#else
f_compl
#endif
#if 1 not_eq 2
t_not_eq
#else
f_not_eq
#endif
#if 0 or 1
t_or
#else
f_or
#endif
#if false
t_false_value
#else
f_false_value
#endif
#if true + true == 2
t_true_arithmetic
#else
f_true_arithmetic
#endif
