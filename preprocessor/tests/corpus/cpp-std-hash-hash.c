// args: -std=c99
/* The C standard's example of ## formed by a paste, and of rescanning. */
#define hash_hash # ## #
#define mkstr(a) # a
#define in_between(a) mkstr(a)
#define join(c, d) in_between(c hash_hash d)
char p[] = join(x, y);
#define f(a) a*g
#define g(a) f(a)
f(2)(9);
