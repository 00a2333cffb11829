/* A program written against Debian's cblas.h, lapacke.h and fftw3.h and
 * linked with the installed library alone, run in an empty environment: a
 * matrix product, a linear system and a complex FFT, computed by the open
 * back end installed beside the library and checked against answers this
 * program computes itself; then the providers the process maps. argv[1]
 * is the installed libwox_rt.so.2 the entries must come from; argv[2] and
 * on, texts the process's memory map must show (the providers' files). */
#define _GNU_SOURCE
/* First, so that fftw_complex is the array of two reals, whatever the
 * other headers include. */
#include <fftw3.h>

#include <cblas.h>
#include <complex.h>
#include <lapacke.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "defined_in.h"

static int failures;

static void judge(const char* what, double error, double bound) {
    int ok = error <= bound;
    failures += !ok;
    printf("%-44s largest difference %.2e  %s\n", what, error, ok ? "ok" : "WRONG");
}

/* Values in [-1, 1) from a fixed sequence. */
static double next_value(unsigned* state) {
    *state = *state * 1103515245u + 12345u;
    return (double)(*state >> 8) / (double)(1u << 23) - 1;
}

static int mapped(const char* text) {
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps && !found && fgets(line, sizeof line, maps)) found = strstr(line, text) != NULL;
    if (maps) fclose(maps);
    return found;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <installed libwox_rt.so.2> [mapped text]...\n", argv[0]);
        return 2;
    }
    unsigned state = 7;

    /* C = A B, column-major, 50x30 times 30x40. */
    enum { M = 50, K = 30, N = 40 };
    static double a[M * K], b[K * N], c[M * N];
    for (int i = 0; i < M * K; ++i) a[i] = next_value(&state);
    for (int i = 0; i < K * N; ++i) b[i] = next_value(&state);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, M, N, K, 1.0, a, M, b, K, 0.0, c, M);
    double error = 0;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < M; ++i) {
            double sum = 0;
            for (int l = 0; l < K; ++l) sum += a[i + l * M] * b[l + j * K];
            error = fmax(error, fabs(sum - c[i + j * M]));
        }
    judge("cblas_dgemm against the sums", error, 1e-12);

    /* A x = r with x chosen, 6x6 and diagonally dominant, row-major. */
    enum { S = 6 };
    double system[S * S], x[S], r[S] = {0};
    lapack_int pivots[S];
    for (int i = 0; i < S * S; ++i) system[i] = next_value(&state);
    for (int i = 0; i < S; ++i) system[i * S + i] += S, x[i] = next_value(&state);
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < S; ++j) r[i] += system[i * S + j] * x[j];
    lapack_int info = LAPACKE_dgesv(LAPACK_ROW_MAJOR, S, 1, system, S, pivots, r, 1);
    failures += info != 0;
    error = 0;
    for (int i = 0; i < S; ++i) error = fmax(error, fabs(r[i] - x[i]));
    judge("LAPACKE_dgesv against the chosen solution", error, 1e-12);

    /* A complex FFT of 64 points against the sum that defines it. */
    enum { P = 64 };
    fftw_complex* in = fftw_alloc_complex(P);
    fftw_complex* out = fftw_alloc_complex(P);
    double re[P], im[P];
    for (int t = 0; t < P; ++t) in[t][0] = re[t] = next_value(&state), in[t][1] = im[t] = next_value(&state);
    fftw_plan plan = fftw_plan_dft_1d(P, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    error = 0;
    for (int f = 0; f < P; ++f) {
        double complex sum = 0;
        for (int t = 0; t < P; ++t) sum += (re[t] + I * im[t]) * cexp(-2 * I * M_PI * f * t / P);
        error = fmax(error, cabs(sum - (out[f][0] + I * out[f][1])));
    }
    judge("fftw_plan_dft_1d against the sums", error, 1e-12);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);

    /* The entries ran from the installed file; the providers computed. */
    failures += defined_in_installed("cblas_dgemm", (void*)cblas_dgemm, argv[1]);
    for (int i = 2; i < argc; ++i) {
        int shown = mapped(argv[i]);
        failures += !shown;
        printf("the memory map shows %s  %s\n", argv[i], shown ? "ok" : "NOT MAPPED");
    }

    printf("%s\n", failures ? "FAILED" : "the installed back end computes");
    return failures ? 1 : 0;
}
