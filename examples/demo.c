/* Demonstration: BLAS, CBLAS, LAPACK, LAPACKE and vector-math entries of
 * libwox_rt.so.2, called like any application calls them.
 * With the open back end on the library path (build/backend) every call
 * travels entry stub -> back-end name -> provider routine (the vector-math
 * routines of the back end compute with libm); each result is printed next
 * to the answer this program computes itself. Then the back end names its
 * provider, and dgemm_ through the library is timed beside the provider's
 * own dgemm_ called directly. */
#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "wox_rt_service.h"
#include "wox_rt_support.h"
#include "wox_vm.h"

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
void cblas_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha, const double* a,
                 int lda, const double* b, int ldb, double beta, double* c, int ldc);
size_t cblas_idamax(int n, const double* x, int incx);
float cblas_snrm2(int n, const float* x, int incx);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
int LAPACKE_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);
void cgesv_(const int* n, const int* nrhs, float complex* a, const int* lda, int* ipiv, float complex* b,
            const int* ldb, int* info);
int LAPACKE_cgesv(int layout, int n, int nrhs, float complex* a, int lda, int* ipiv, float complex* b, int ldb);

void wox_demo_show_libraries(void);
void* wox_demo_provider_routine(const char* routine, const char** file);

static int failures;

static void compare(const char* what, const double* got, const double* want, int count) {
    double error = 0;
    for (int i = 0; i < count; ++i) error = fmax(error, fabs(got[i] - want[i]));
    int ok = error <= 1e-12 * (1 + fabs(want[0]));
    failures += !ok;
    printf("%-34s", what);
    for (int i = 0; i < count; ++i) printf(" %9.4f", got[i]);
    printf("\n%-34s", "  reference answer");
    for (int i = 0; i < count; ++i) printf(" %9.4f", want[i]);
    printf("   %s\n", ok ? "agree" : "DIFFER");
}

/* C = A * B for column-major m x k and k x n matrices, by plain loops. */
static void multiply(int m, int n, int k, const double* a, const double* b, double* c) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int l = 0; l < k; ++l) sum += a[i + l * m] * b[l + j * k];
            c[i + j * m] = sum;
        }
}

/* The linear solvers: A x = b with b made from a chosen x, which is the
 * reference answer. */
enum { N = 3 };
static const double A_real[N * N] = {4, 1, 2, 1, 5, 1, 2, 1, 6}; /* column-major */
static const double x_real[N] = {1, -2, 3};

static void real_right_hand_side(double* b) { multiply(N, 1, N, A_real, x_real, b); }

static void lapack_demos(void) {
    int n = N, one = 1, ipiv[N], info = -99;

    double a[N * N], b[N];
    memcpy(a, A_real, sizeof a);
    real_right_hand_side(b);
    dgesv_(&n, &one, a, &n, ipiv, b, &n, &info);
    compare("LAPACK dgesv_ solution", b, x_real, N);
    memcpy(a, A_real, sizeof a);
    real_right_hand_side(b);
    LAPACKE_dgesv(102 /* column major */, N, 1, a, N, ipiv, b, N);
    compare("LAPACKE_dgesv solution", b, x_real, N);

    /* Single complex: A + i*I, x = (1+i, -2, 3i). */
    float complex ac[N * N], bc[N], xc[N] = {1 + 1 * I, -2, 3 * I};
    for (int i = 0; i < N * N; ++i) ac[i] = (float)A_real[i];
    for (int i = 0; i < N; ++i) ac[i + i * N] += I;
    float complex a_copy[N * N];
    double want[2 * N];
    for (int i = 0; i < N; ++i) {
        float complex sum = 0;
        for (int l = 0; l < N; ++l) sum += ac[i + l * N] * xc[l];
        bc[i] = sum;
        want[2 * i] = crealf(xc[i]);
        want[2 * i + 1] = cimagf(xc[i]);
    }
    for (int which = 0; which < 2; ++which) {
        float complex bw[N];
        memcpy(a_copy, ac, sizeof a_copy);
        memcpy(bw, bc, sizeof bw);
        if (which == 0)
            cgesv_(&n, &one, a_copy, &n, ipiv, bw, &n, &info);
        else
            LAPACKE_cgesv(102, N, 1, a_copy, N, ipiv, bw, N);
        double got[2 * N];
        for (int i = 0; i < N; ++i) got[2 * i] = crealf(bw[i]), got[2 * i + 1] = cimagf(bw[i]);
        /* Single precision: compare to single-precision accuracy. */
        double error = 0;
        for (int i = 0; i < 2 * N; ++i) error = fmax(error, fabs(got[i] - want[i]));
        printf("%-34s", which == 0 ? "LAPACK cgesv_ solution (re, im)" : "LAPACKE_cgesv solution (re, im)");
        for (int i = 0; i < 2 * N; ++i) printf(" %7.4f", got[i]);
        printf("\n%-34s", "  reference answer");
        for (int i = 0; i < 2 * N; ++i) printf(" %7.4f", want[i]);
        int ok = error < 1e-4;
        failures += !ok;
        printf("   %s\n", ok ? "agree" : "DIFFER");
    }
}

typedef void dgemm_function(const char*, const char*, const int*, const int*, const int*, const double*,
                            const double*, const int*, const double*, const int*, const double*, double*, const int*);

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

/* Seconds per call of C = A * B (n x n) for each side (0: through the
 * library into c[0], 1: direct into c[1]): the best of five timings of a
 * few calls each, the sides alternating and taking turns to go first. */
static void dgemm_seconds(dgemm_function* const dgemm[2], int n, const double* a, const double* b, double* const c[2],
                          int calls, double best[2]) {
    const double one = 1, zero = 0;
    best[0] = best[1] = INFINITY;
    for (int timing = 0; timing < 10; ++timing) {
        const int side = (timing + timing / 2) % 2;
        const double start = seconds();
        for (int call = 0; call < calls; ++call)
            dgemm[side]("N", "N", &n, &n, &n, &one, a, &n, b, &n, &zero, c[side], &n);
        best[side] = fmin(best[side], (seconds() - start) / calls);
    }
}

/* dgemm_ speed through the library beside the provider's dgemm_ called
 * directly, on the same matrices, the two sides alternating; the products
 * must agree. */
static void dgemm_speed_table(void) {
    const char* file = NULL;
    dgemm_function* direct;
    *(void**)&direct = wox_demo_provider_routine("dgemm_", &file);
    if (!direct) {
        printf("dgemm_ speed: no provider library of dgemm_ is loaded\n");
        ++failures;
        return;
    }
    printf("dgemm_ speed, C = A * B with n x n matrices, through libwox_rt.so.2 and calling\n"
           "dgemm_ of %s directly (GFLOP/s, best of 5):\n", file);
    printf("  %6s %10s %10s %16s\n", "n", "through", "direct", "through/direct");
    static const int sizes[] = {100, 500, 1000};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        const int n = sizes[i];
        const size_t count = (size_t)n * (size_t)n;
        double* a = malloc(3 * count * sizeof *a);
        double* c_direct = malloc(count * sizeof *c_direct);
        if (!a || !c_direct) {
            printf("  out of memory\n");
            ++failures;
            free(a);
            free(c_direct);
            return;
        }
        double *b = a + count, *c = b + count;
        for (size_t j = 0; j < count; ++j) {
            a[j] = (double)(j % 7) - 3;
            b[j] = (double)(j % 5) / 4;
        }
        const double flops = 2.0 * n * n * n;
        const int calls = flops < 5e7 ? (int)(5e7 / flops) : 1;
        dgemm_function* const sides[2] = {dgemm_, direct};
        double* const products[2] = {c, c_direct};
        double best[2];
        dgemm_seconds(sides, n, a, b, products, calls, best);
        double error = 0, largest = 0;
        for (size_t j = 0; j < count; ++j) {
            error = fmax(error, fabs(c[j] - c_direct[j]));
            largest = fmax(largest, fabs(c_direct[j]));
        }
        const int agree = error <= 1e-12 * (1 + largest);
        failures += !agree;
        printf("  %6d %10.1f %10.1f %15.3fx   %s\n", n, flops / best[0] / 1e9, flops / best[1] / 1e9,
               best[1] / best[0], agree ? "products agree" : "products DIFFER");
        free(a);
        free(c_direct);
    }
}

int main(void) {
    printf("Calls through libwox_rt.so.2:\n\n");

    /* BLAS level 1: x . y */
    const double x[3] = {1, 2, 3}, y[3] = {4, -5, 6};
    int three = 3, one = 1;
    double dot = ddot_(&three, x, &one, y, &one);
    double dot_want = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    compare("BLAS ddot_(x, y)", &dot, &dot_want, 1);

    /* BLAS level 3: C = 1.5 * A * B + 0 * C, 2x3 times 3x2. */
    const double a[6] = {1, 4, 2, 5, 3, 6};    /* [[1 2 3] [4 5 6]] */
    const double b[6] = {7, 9, 11, 8, 10, 12}; /* [[7 8] [9 10] [11 12]] */
    double c[4] = {0}, c_want[4];
    int m = 2, n = 2, k = 3;
    double alpha = 1.5, beta = 0;
    dgemm_("N", "N", &m, &n, &k, &alpha, a, &m, b, &k, &beta, c, &m);
    multiply(2, 2, 3, a, b, c_want);
    for (int i = 0; i < 4; ++i) c_want[i] *= 1.5;
    compare("BLAS dgemm_ 1.5*A*B (col-major)", c, c_want, 4);

    /* CBLAS, row-major storage of the same product. */
    const double ar[6] = {1, 2, 3, 4, 5, 6}, br[6] = {7, 8, 9, 10, 11, 12};
    double cr[4] = {0};
    cblas_dgemm(101 /* row major */, 111, 111, 2, 2, 3, 1.5, ar, 3, br, 2, 0.0, cr, 2);
    double cr_want[4] = {c_want[0], c_want[2], c_want[1], c_want[3]};
    compare("CBLAS cblas_dgemm (row-major)", cr, cr_want, 4);

    /* CBLAS index search (first largest magnitude, counted from 0) and a
     * single-real norm, whose float result comes back in a vector register. */
    const double v[4] = {3, -9, 4, 9};
    double index = (double)cblas_idamax(4, v, 1), index_want = 1;
    compare("CBLAS cblas_idamax(3,-9,4,9)", &index, &index_want, 1);
    const float w[2] = {3, 4};
    double norm = cblas_snrm2(2, w, 1), norm_want = 5;
    compare("CBLAS cblas_snrm2(3,4)", &norm, &norm_want, 1);

    lapack_demos();

    /* Vector math (declared by wox_vm.h): sines through the plain C form;
     * complex differences; square roots through a mode form, which runs the
     * routine under the mode it is given and then puts back the mode in
     * force before. */
    const double angles[3] = {0.5, 1, 2};
    double sines[3], sines_want[3];
    vdSin(3, angles, sines);
    for (int i = 0; i < 3; ++i) sines_want[i] = sin(angles[i]);
    compare("VM vdSin(0.5, 1, 2)", sines, sines_want, 3);
    const double complex minuends[2] = {3 + 4 * I, -1 + 0.5 * I}, subtrahends[2] = {1 - 2 * I, 0.25 + 0.5 * I};
    double complex differences[2];
    vzSub(2, minuends, subtrahends, differences);
    double parts[4], parts_want[4];
    for (int i = 0; i < 2; ++i) {
        parts[2 * i] = creal(differences[i]), parts[2 * i + 1] = cimag(differences[i]);
        parts_want[2 * i] = creal(minuends[i]) - creal(subtrahends[i]);
        parts_want[2 * i + 1] = cimag(minuends[i]) - cimag(subtrahends[i]);
    }
    compare("VM vzSub (re, im)", parts, parts_want, 4);
    const double squares[3] = {2, 9, 0.25};
    double roots[3], roots_want[3];
    wox_vm_mode mode_before = vmlSetMode(0x1); /* the mode in force: 0x1 */
    vmdSqrt(3, squares, roots, 0x2);           /* this call alone: 0x2 */
    for (int i = 0; i < 3; ++i) roots_want[i] = sqrt(squares[i]);
    compare("VM vmdSqrt(2, 9, 0.25), mode 0x2", roots, roots_want, 3);
    wox_vm_mode mode_after = vmlGetMode();
    failures += mode_after != 0x1;
    printf("  mode in force before and after it: 0x%x, 0x%x   %s\n", 0x1u, mode_after,
           mode_after == 0x1 ? "agree" : "DIFFER");
    vmlSetMode(mode_before);

    /* A support entry the back end answers itself: the threads its
     * provider computes with. */
    printf("\nWOX_Get_Max_Threads() = %d (threads the back end computes with)\n", WOX_Get_Max_Threads());
    printf("threading layer code %d, interface layer code %d\n\n", wox_sdl_get_threading_layer(),
           wox_determine_interface_layer());
    char version[1024];
    WOX_Get_Version_String(version, sizeof version);
    printf("WOX_Get_Version_String(): %s\n\n", version);
    dgemm_speed_table();
    printf("\n");
    wox_demo_show_libraries();
    printf("\n%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with the reference answers");
    return failures ? 1 : 0;
}
