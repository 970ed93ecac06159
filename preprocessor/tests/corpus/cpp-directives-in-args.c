/* Directives among the arguments of a macro invocation. */
#define f(x) [x]
#define g(x, y) <x|y>
f(1
#undef X
2)
g(a,
#define Y 42
Y)
f(
#ifdef Y
yes
#else
no
#endif
)
Y
