/* #if arithmetic: every operator, signedness, precedence, macros and
   "defined"; each test leaves t_NAME when true and f_NAME when false. */
#define ZERO 0
/* ONE serves both as a value and as a name to look up. The operand of defined is not
   macro-expanded, so defined ONE asks about the name itself. ZERO shows the two are independent:
   defined ZERO && !ZERO holds although the value is 0. */
#define ONE 1
/* Takes a second round of expansion, since the replacement names another macro: TWO becomes (ONE +
   ONE), which is rescanned to (1 + 1). */
#define TWO (ONE + ONE)
/* NEG * NEG becomes (-5) * (-5), which is 25 in signed arithmetic. */
#define NEG (-5)
/* The argument is expanded before it replaces x, so F(TWO) becomes (((1 + 1)) * 3), which is 6.
   The parentheses around x hold a bare sum together: without them F(1 + 1) would compute 1 + 1 *
   3, or 4. */
#define F(x) ((x) * 3)
#define EMPTY
#if 2 + 3 == 5
/* An f_ name in the output is not a failure by itself: 3 >= 4 leaves f_greater_equal, and in C
   true is a plain identifier that counts as 0, leaving f_true_is_a_name_in_c. What counts is that
   both preprocessors leave the same name, and a distinct name per test shows which one differs.
   Where signed meets unsigned the arithmetic is unsigned and 64 bits wide, so -1 % 10u is
   18446744073709551615 % 10, which is 5. */
t_add
#else
f_add
#endif
#if 2 - 3 == -1
t_sub
#else
f_sub
#endif
#if 6 * 7 == 42
t_mul
#else
f_mul
#endif
#if 7 / 2 == 3
t_div
#else
f_div
#endif
#if -7 / 2 == -3
t_div_neg
#else
f_div_neg
#endif
#if -7 % 2 == -1
t_mod_neg
#else
f_mod_neg
#endif
#if 7 % -2 == 1
t_mod_neg_divisor
#else
f_mod_neg_divisor
#endif
#if 1 + 2 * 3 == 7
t_precedence
#else
f_precedence
#endif
#if (1 + 2) * 3 == 9
t_parens
#else
f_parens
#endif
#if 1 << 4 == 16
t_shift
#else
f_shift
#endif
#if 1 << 2 + 1 == 8
t_shift_precedence
#else
f_shift_precedence
#endif
#if -16 >> 2 == -4
t_shift_negative
#else
f_shift_negative
#endif
#if (6 & 3) == 2
t_and
#else
f_and
#endif
#if (6 | 3) == 7
t_or
#else
f_or
#endif
#if (6 ^ 3) == 5
t_xor
#else
f_xor
#endif
#if (1 | 2 ^ 3 & 4) == 3
t_bitwise_precedence
#else
f_bitwise_precedence
#endif
#if ~0 == -1
t_complement
#else
f_complement
#endif
#if ~0u > 0
t_complement_unsigned
#else
f_complement_unsigned
#endif
#if !0 && !!7 == 1
t_not
#else
f_not
#endif
#if 1 < 2
t_less
#else
f_less
#endif
#if 2 > 1
t_greater
#else
f_greater
#endif
#if 2 <= 2
t_less_equal
#else
f_less_equal
#endif
#if 3 >= 4
t_greater_equal
#else
f_greater_equal
#endif
#if 1 != 1
t_not_equal
#else
f_not_equal
#endif
#if -1 > 0u
t_unsigned_compare
#else
f_unsigned_compare
#endif
#if -1 < 0
t_signed_compare
#else
f_signed_compare
#endif
#if -8 / 2u > 1000
t_unsigned_divide
#else
f_unsigned_divide
#endif
#if -1 % 10u == 5
t_unsigned_modulo
#else
f_unsigned_modulo
#endif
#if (-1u >> 63) == 1
t_unsigned_shift
#else
f_unsigned_shift
#endif
#if -1u == 0xffffffffffffffff
t_unsigned_negate
#else
f_unsigned_negate
#endif
#if 1 ? 2 : 3
t_conditional
#else
f_conditional
#endif
#if 0 ? 2 : 0
t_conditional_false
#else
f_conditional_false
#endif
#if (1 ? -1 : 0u) > 0
t_conditional_unsigned
#else
f_conditional_unsigned
#endif
#if (0 ? 1 : 0 ? 2 : 3) == 3
t_conditional_nested
#else
f_conditional_nested
#endif
#if 0 || 2 && 3
t_logical
#else
f_logical
#endif
#if 1 && 0 || 0
t_logical_false
#else
f_logical_false
#endif
#if 1 || (1 / 0)
t_or_skips_division
#else
f_or_skips_division
#endif
#if 0 && (1 / 0)
t_and_skips_division
#else
f_and_skips_division
#endif
#if 1 ? 2 : (1 / 0)
t_conditional_skips_division
#else
f_conditional_skips_division
#endif
#if (2, 3) == 3
t_comma
#else
f_comma
#endif
#if +5 == 5
t_unary_plus
#else
f_unary_plus
#endif
#if defined ONE
t_defined_plain
#else
f_defined_plain
#endif
#if defined(ONE) && !defined(NOPE)
t_defined_parens
#else
f_defined_parens
#endif
#if !defined NOPE
t_not_defined
#else
f_not_defined
#endif
#if defined ZERO && !ZERO
t_defined_zero
#else
f_defined_zero
#endif
#if F(TWO) == 6
t_function_macro
#else
f_function_macro
#endif
#if NEG * NEG == 25
t_negative_macro
#else
f_negative_macro
#endif
#if ZERO + EMPTY 1 == 1
t_empty_macro
#else
f_empty_macro
#endif
#if NOPE == 0
t_undefined_name
#else
f_undefined_name
#endif
#if NOPE + 1 == 1
t_undefined_name_plus
#else
f_undefined_name_plus
#endif
#if true
t_true_is_a_name_in_c
#else
f_true_is_a_name_in_c
#endif
#if 0x1F == 31 && 017 == 15 && 0b101 == 5
t_radixes
#else
f_radixes
#endif
#if 1ull == 1 && 10L * 10UL == 100
t_suffixes
#else
f_suffixes
#endif
#if 'a' == 97 && '\n' == 10 && '\x41' == 65 && L'a' == 97
t_characters
#else
f_characters
#endif
#if 0x7fffffffffffffff > 0
t_largest_signed
#else
f_largest_signed
#endif
#if 0xffffffffffffffff == -1
t_hex_is_unsigned
#else
f_hex_is_unsigned
#endif
#if 0xffffffffffffffffull > 0
t_long_long_unsigned
#else
f_long_long_unsigned
#endif
#if 0x7fffffffffffffff + 1 < 0
t_overflow_wraps
#else
f_overflow_wraps
#endif
#if ((-9223372036854775807 - 1) / -1) < 0
t_overflow_division
#else
f_overflow_division
#endif
#if 0x100000000 * 0x100000000 == 0
t_overflow_product
#else
f_overflow_product
#endif
#if ((((((((1))))))))
t_deep_parens
#else
f_deep_parens
#endif
#if 0
f_elif_taken
#elif ONE + ONE == 2
t_elif_taken
#elif 1
f2_elif_taken
#endif
