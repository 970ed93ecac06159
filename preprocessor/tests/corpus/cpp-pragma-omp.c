// args: -fopenmp
#define N 4
#define P parallel
a
#pragma omp parallel for num_threads(N)
b
#pragma omp P
_Pragma("omp for") c
#define DO(x) _Pragma(#x)
DO(omp barrier) d
#pragma omp critical (N) N
#pragma other N
#pragma omp for _Pragma("omp parallel N") x N
y
#define Q _Pragma("once") z
#pragma omp for Q N
w
