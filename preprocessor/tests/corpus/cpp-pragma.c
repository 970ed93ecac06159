#define X 1
#pragma push_macro("X")
#undef X
#define X 2
/* Gives 2 here, and 1 once the pop brings back the saved definition. */
X
#pragma pop_macro("X")
X
#pragma push_macro("U")
#define U 5
U
#pragma pop_macro("U")
U
#define F(a, ...) #a a##__VA_ARGS__ [__VA_ARGS__]
#pragma push_macro("F")
#undef F
#define F(...) other
F(x,y,z)
#pragma pop_macro("F")
F(x,y,z)
#pragma push_macro("X")
#pragma push_macro("X")
#undef X
#define X 3
#pragma pop_macro("X")
X
#pragma pop_macro("X")
X
#pragma pop_macro("X")
X
a _Pragma("foo bar") b
#define P(x) _Pragma(#x) after
P(foo baz)
_Pragma("push_macro(\"X\")")
#undef X
X
_Pragma("pop_macro(\"X\")") X
#define N 4
#pragma foo N
_Pragma("foo \"str\" N") end
#define DO_PRAGMA(x) _Pragma (#x)
DO_PRAGMA(weird thing N)
_Pragma(L"wide one")
