/* Pasting: operators, names and numbers, placemarkers, pastes at the ends
   of arguments and pastes that form names of macros. */
#define cat(a, b) a ## b
#define cat3(a, b, c) a ## b ## c
#define xcat(a, b) cat(a, b)
#define ONE 1
#define onetwo "pasted macro"
cat(<, <=) cat(-, >) cat(+, +) cat(&, &) cat(|, =) cat(>>, =) cat(%:, %:)
cat(x, 1) cat(1, e5) cat(1e, +5) cat(., 5) cat(0x, 1p-3) cat(L, 'a') cat(u8, "s")
cat(ONE, ONE) xcat(ONE, ONE) cat(one, two) cat(, ONE) cat(ONE, ) cat(,)
cat3(a, , c) cat3(, , c) cat3(a, b, ) cat3(1, 2, 3)
cat(a b, c d) cat(f(x), (y)) cat(-, - -) cat(, - -)
#define hash # define
#define glue_ops(x) x ## = x ## x ## =
glue_ops(<) glue_ops(>) glue_ops(-)
#define p_obj a ## b ## c
p_obj
#define tail(x, ...) x ## __VA_ARGS__
tail(a) tail(a, b) tail(, b) tail(a, b, c)
