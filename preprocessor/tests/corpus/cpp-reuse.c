/* Arguments used many times, nested in one another, next to unused,
   stringified and pasted ones, and empty ones. */
#define EMPTY
#define X10(x) x x x x x x x x x x
#define P(x) x EMPTY
#define MIX(x, unused, s) x x #s #x x x
#define E(x, ...) f(x, ## __VA_ARGS__)
#define E2(x, ...) g(x , ## __VA_ARGS__ , x)
#define CAT(a, b) a ## b
#define CAT3(a, b, c) a ## b ## c
#define S(x) #x x #x
#define U(a, b, c) b
#define TAIL(x) 1 x
#define HEAD(x) x 1
#define EMP(x) [x]
X10(X10(X10(a b)))
X10(X10(c0 X10(c1) c2))
MIX(MIX(MIX(d e, u0, s0), u1, s1), u2, s2)
X10(P(a) P(b))
E(1) E(1,) E(1, 2, 3) E(X10(z)) E(X10(z), X10(y))
E2(1) E2(1,) E2(P(q), P(r))
CAT(a, b) CAT(, b) CAT(a, ) CAT(,) CAT(X10(1), 2) CAT(P(x), P(y))
CAT3(1, , 3) CAT3(, , ) CAT3(P(a), b, P(c))
S(P(a) b) S() U(X10(a), X10(b), X10(c)) U(, , )
TAIL(P(a)) TAIL() TAIL(EMPTY) HEAD(EMPTY) HEAD(P(P(x)))
EMP() EMP(EMPTY) EMP(EMPTY EMPTY) X10(EMPTY) X10()
