// args: -fopenmp
/* Every token on the line it came from: after deferred pragmas, after a
   _Pragma out of a macro, after invocations that span lines.  */
#define DO_PRAGMA(x) _Pragma(#x)
int a;
DO_PRAGMA(omp barrier) int b;
_Pragma("omp critical") int c;
int d;
#define P(x) _Pragma(#x) after
P(message("hi"))
int e;
#define Assert(x, m)
Assert(x,
 "msg");
int f;
#define f2(a, b) a b
#define E(a, b)
#define O o
f2(1,
2) x y
E(1,
2) O z
q E(1,

2) O z
r f2(1,
2) O z
E(1,
2)
E(1,
2) + f2(3,
4);
int g; /* a comment
   over lines */ int h;
last
