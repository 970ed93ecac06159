/* Rescanning, disabled macros and function-like names without arguments. */
#define foo foo + 1
#define a b
#define b a
#define self(x) self(x) x
#define id(x) x
#define call(m, x) m(x)
#define paren (
#define lparen() (
foo; a; b; self(1); self(self(2));
id(id)(3); id(id(id))(4); call(id, 5); call(call, id)(6);
id; id + 1; id
(7);
int v = id paren 8);
#define EMPTY
#define DEFER(m) m EMPTY
DEFER(id)(9)
#define obj() x
obj obj() obj ( ) obj(
)
#define nest1(x) nest2(x) + x
#define nest2(x) nest1(x) * x
nest1(1) nest2(2)
id(id(id(id(id(id(id(id(id(id(deep))))))))))
id(foo) id(a) id(b)
