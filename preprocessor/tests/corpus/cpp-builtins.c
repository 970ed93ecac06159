/* Builtin macros whose values both sides know. */
__LINE__ __STDC__ __STDC_HOSTED__ __STDC_VERSION__
#line 100
__LINE__
#define L __LINE__
L
#line 200 "renamed.c"
__FILE__ __LINE__
__INCLUDE_LEVEL__
#define f(x) __LINE__ x
f(a
)
__COUNTER__ __COUNTER__
