/* Variable arguments: __VA_ARGS__, a named variable parameter, the comma
   before an empty variable argument. */
#define v(...) [__VA_ARGS__]
#define w(a, ...) <a|__VA_ARGS__>
#define e(fmt, ...) f(fmt, ## __VA_ARGS__)
#define named(args...) {args}
#define named2(x, rest...) (x: rest)
#define count(...) n(__VA_ARGS__, 3, 2, 1)
#define n(a, b, c, d, ...) d
v() v(1) v(1, 2) v((1, 2), 3) v( , ) w(1) w(1, 2, 3) w(,)
e("x") e("x", 1) e("x", 1, 2) e("x",)
named() named(1, 2) named2(1) named2(1, 2, 3)
count(a) count(a, b) count(a, b, c)
#define sv(...) #__VA_ARGS__
sv() sv(a,b) sv( a , b ) sv(a, (b, c))
