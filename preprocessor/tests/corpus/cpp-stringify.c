/* Stringification: spacing, escapes of quotes and backslashes in literals,
   empty arguments, arguments spread over lines. */
#define s(x) #x
#define xs(x) s(x)
#define two(a, b) #a #b
s(a) s(  a   +   b  ) s("q\"uote") s('\'') s('"') s("\\") s(\) s(a\b)
s() s( ) two(, ) two(x,) s(L"wide" u"16" U'c') s(/* c */ x /* d */ y)
s(a
  b
  c) xs(__LINE__) s(__LINE__) xs(s(x)) s(s("x"))
s(,) s((a, b)) s( "\n" ) s(@) s(  leading) s(trailing  ) s(a  /**/  b)
#define EMPTY
xs(EMPTY) xs(a EMPTY b) xs(EMPTY a) s(-EMPTY-)
