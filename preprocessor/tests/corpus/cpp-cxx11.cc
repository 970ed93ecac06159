// args: -std=c++11
// C++11 literals and operators in expansions.
#define id(x) x
#define s(x) #x
#define cat(a, b) a ## b
id(R"(raw)") id(R"d(a)"b)d") u8"x" u"y" U"z" L"w" 12_km "s"_lit 'c'_ch
s(R"(raw "q")") s("x"_lit) cat(u8, R"(p)") cat(12, _km) cat("s", _x)
a<::b> c<::> d<:e:> x->*y x.*y x::y id(::)id(::) and or not_eq
__cplusplus
