/* A user's program for the start-up benchmark (wox_bench_program_startup),
 * built once per side from this one source: linked to this library, to
 * OpenBLAS directly, or to libblas.so.3 and liblapack.so.3 (for the sides a
 * user adds); built with WOX_EMPTY_PROCESS it calls nothing and links to
 * nothing but the C library. Its first dgemm_ and first dgesv_ (n = 100)
 * come first thing in main; right after them it prints
 *
 *   <CLOCK_MONOTONIC nanoseconds> <VmRSS in kB>
 *
 * and only then checks the results. The benchmark takes the clock before it
 * starts the process, so the difference spans start, load and both calls.
 *
 *   wox_bench_startup_program [LIBRARY]
 *
 * With LIBRARY, a part of a file name, the program also fails unless a
 * loaded object's name contains it (the side computed with OpenBLAS). */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum { kOrder = 100 };

static long long monotonic_nanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* VmRSS of this process in kB, -1 when it cannot be read. */
static long resident_kilobytes(void) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1) break;
    fclose(status);
    return kilobytes;
}

#ifdef WOX_EMPTY_PROCESS

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    printf("%lld %ld\n", monotonic_nanoseconds(), resident_kilobytes());
    return 0;
}

#else

void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t transa_length, size_t transb_length);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);

static double a[kOrder * kOrder], b[kOrder * kOrder], c[kOrder * kOrder], x[kOrder];
static int pivots[kOrder];

static int has_object(struct dl_phdr_info* info, size_t size, void* wanted) {
    (void)size;
    return strstr(info->dlpi_name, (const char*)wanted) != NULL;
}

int main(int argc, char** argv) {
    const int n = kOrder, one = 1;
    const double alpha = 1, beta = 0;
    /* a tridiagonal (4 on the diagonal, 1 beside it), b all ones: every
     * column of c = a b holds a's row sums (5 at the ends, 6 between),
     * exactly; a x = those sums then gives x all ones. */
    for (int column = 0; column < n; ++column)
        for (int row = 0; row < n; ++row) {
            a[column * n + row] = row == column ? 4 : (row - column == 1 || column - row == 1) ? 1 : 0;
            b[column * n + row] = 1;
        }
    dgemm_("N", "N", &n, &n, &n, &alpha, a, &n, b, &n, &beta, c, &n, 1, 1);
    for (int row = 0; row < n; ++row) x[row] = c[row];  /* row sums of a */
    int info = -1;
    dgesv_(&n, &one, a, &n, pivots, x, &n, &info);
    const long long end = monotonic_nanoseconds();
    printf("%lld %ld\n", end, resident_kilobytes());

    for (int row = 0; row < n; ++row) {
        const double sum = row == 0 || row == n - 1 ? 5 : 6;
        if (c[row] != sum || c[(n - 1) * n + row] != sum) {
            fprintf(stderr, "%s: dgemm_ gave c(%d,1) = %g, not %g\n", argv[0], row + 1, c[row], sum);
            return 1;
        }
        if (x[row] < 1 - 1e-12 || x[row] > 1 + 1e-12) {
            fprintf(stderr, "%s: dgesv_ gave x(%d) = %.17g, not 1 (info %d)\n", argv[0], row + 1, x[row], info);
            return 1;
        }
    }
    if (info != 0) {
        fprintf(stderr, "%s: dgesv_ gave info %d\n", argv[0], info);
        return 1;
    }
    if (argc > 1 && !dl_iterate_phdr(has_object, argv[1])) {
        fprintf(stderr, "%s: no loaded object is named like %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

#endif
