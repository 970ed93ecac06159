/* Tokens that must not paste in the output, whatever the spacing of the
   input and of the expansions. */
#define EMPTY
#define PLUS +
#define MINUS -
#define id(x) x
#define neg(x) -x
#define dot .
+PLUS -MINUS PLUS+ MINUS- PLUS PLUS -EMPTY- +EMPTY+ <EMPTY< &EMPTY& |EMPTY|
id(+)+ id(-)- -id(-) neg(-1) neg(neg(1)) id(x)id(y) id(1)id(2) dot 5 dot dot
x EMPTY y id(a)EMPTY(b) /EMPTY/ /EMPTY* <id(:) %id(>) -id(>) .id(.). a id(-)> b
#define cat(a, b) a ## b
cat(x,)cat(,y) cat(-,)cat(,-) id(1)EMPTY.e5 L EMPTY'a' u8EMPTY"s"
