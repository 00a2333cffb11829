/* Systems solved and factored through libwox_rt.so.2 into the open back
 * end: cgesv, cgetrf then cgetrs, cheev and the LAPACKE cgesv and
 * cheev, and one small system and norm in each other precision. Every answer is known beforehand: right-hand sides are
 * made from a chosen solution (b = A x), the Hermitian matrix from chosen
 * eigenvalues and a known unitary matrix (A = Q D Q^H); all of them use
 * small Gaussian integers, so A, b and x are exact in single precision.
 * Each result is printed next to its reference answer; any difference makes
 * the exit status non-zero.
 *
 * Built as each variant of tests/e2e/README.md:
 *   lp64      32-bit integers, names cgesv_, LAPACKE_cgesv, ...
 *   names64   64-bit integers, names cgesv_64_, LAPACKE_cgesv_64, ...
 *             (WOX_E2E_NAMES64)
 *   layer64   64-bit integers, names cgesv_, ... (ILP64 layer)
 * WOX_E2E_INT is the width of the integers in bytes.
 * The integers the routines write (pivots, info) sit in front of guard
 * words, so a routine of the wrong integer width shows itself. */
#include <complex.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if WOX_E2E_INT == 8
typedef int64_t lint;
#define INT_BITS 64
#else
typedef int32_t lint;
#define INT_BITS 32
#endif

#ifdef WOX_E2E_NAMES64
#define F(name) name##_64_
#define L(name) name##_64
#else
#define F(name) name##_
#define L(name) name
#endif
#define STRING_(x) #x
#define STRING(x) STRING_(x)

typedef float complex cfloat;
typedef double complex cdouble;

void F(cgesv)(const lint* n, const lint* nrhs, cfloat* a, const lint* lda, lint* ipiv, cfloat* b,
              const lint* ldb, lint* info);
void F(cgetrf)(const lint* m, const lint* n, cfloat* a, const lint* lda, lint* ipiv, lint* info);
void F(cgetrs)(const char* trans, const lint* n, const lint* nrhs, const cfloat* a, const lint* lda,
               const lint* ipiv, cfloat* b, const lint* ldb, lint* info, size_t trans_length);
void F(cheev)(const char* jobz, const char* uplo, const lint* n, cfloat* a, const lint* lda, float* w,
              cfloat* work, const lint* lwork, float* rwork, lint* info, size_t jobz_length,
              size_t uplo_length);
lint L(LAPACKE_cgesv)(int layout, lint n, lint nrhs, cfloat* a, lint lda, lint* ipiv, cfloat* b, lint ldb);
lint L(LAPACKE_cheev)(int layout, char jobz, char uplo, lint n, cfloat* a, lint lda, float* w);
void F(dgesv)(const lint* n, const lint* nrhs, double* a, const lint* lda, lint* ipiv, double* b,
              const lint* ldb, lint* info);
void F(sgesv)(const lint* n, const lint* nrhs, float* a, const lint* lda, lint* ipiv, float* b,
              const lint* ldb, lint* info);
lint L(LAPACKE_dgesv)(int layout, lint n, lint nrhs, double* a, lint lda, lint* ipiv, double* b, lint ldb);
lint L(LAPACKE_zgesv)(int layout, lint n, lint nrhs, cdouble* a, lint lda, lint* ipiv, cdouble* b, lint ldb);
double L(LAPACKE_dlange)(int layout, char norm, lint m, lint n, const double* a, lint lda);
float L(LAPACKE_slange)(int layout, char norm, lint m, lint n, const float* a, lint lda);

int wox_e2e_defined_in_entry_library(const char* name);

enum { N = 4, NRHS = 2, ROW_MAJOR = 101, COL_MAJOR = 102 };
static const double kTolerance = 1e-4; /* single precision, condition numbers ~10 */
static const lint kGuard = (lint)0x5A5A5A5A5A5A5A5AULL;
static const cfloat kGarbage = 99 - 77 * I; /* fills triangles the routine must not read */

static int failures;

/* ------------------------------------------------------------ reporting */

static void verdict(int ok) {
    failures += !ok;
    printf("   %s\n", ok ? "agree" : "DIFFER");
}

static void check_complex(const char* what, const cfloat* got, const cdouble* want, int count) {
    double error = 0;
    for (int i = 0; i < count; ++i) error = fmax(error, cabs(got[i] - want[i]));
    printf("%-36s", what);
    for (int i = 0; i < count; ++i) printf(" (%7.4f,%7.4f)", crealf(got[i]), cimagf(got[i]));
    printf("\n%-36s", "  reference answer");
    for (int i = 0; i < count; ++i) printf(" (%7.4f,%7.4f)", creal(want[i]), cimag(want[i]));
    verdict(error <= kTolerance);
}

static void check_real(const char* what, const float* got, const double* want, int count) {
    double error = 0;
    for (int i = 0; i < count; ++i) error = fmax(error, fabs(got[i] - want[i]));
    printf("%-36s", what);
    for (int i = 0; i < count; ++i) printf(" %9.5f", got[i]);
    printf("\n%-36s", "  reference answer");
    for (int i = 0; i < count; ++i) printf(" %9.5f", want[i]);
    verdict(error <= kTolerance);
}

static void check_integer(const char* what, long long got, long long want) {
    printf("%-36s %lld (reference %lld)", what, got, want);
    verdict(got == want);
}

/* The routine wrote its pivots (when any) and info as lint values and
 * nothing past them: a 64-bit routine behind 32-bit integers writes over
 * the guards, a 32-bit one behind 64-bit integers leaves pivots whose high
 * halves are guard bytes. */
static void check_width(const char* what, const lint* ipiv, int n, const lint* info) {
    int ok = info[1] == kGuard;
    for (int i = 0; ipiv && i < n; ++i) ok &= ipiv[i] >= 1 && ipiv[i] <= n && ipiv[n + i] == kGuard;
    printf("%-36s %d-bit pivots and info, guards intact", what, INT_BITS);
    verdict(ok);
}

static void guard(lint* words, int count) {
    for (int i = 0; i < count; ++i) words[i] = kGuard;
}

/* ------------------------------------------------------------ the systems */

/* A general matrix that needs row interchanges (listed by rows) and the
 * chosen solutions, one column per right-hand side. */
static const cdouble kA[N][N] = {
    {1 + 1 * I, 2 - 1 * I, 3 * I, 1},
    {5 - 2 * I, 1, 2 + 1 * I, -1 + 1 * I},
    {2, -3 + 2 * I, 1 - 1 * I, 4},
    {1 * I, 1 + 1 * I, 6 - 1 * I, 2 - 2 * I},
};
static const cdouble kX[NRHS][N] = {
    {1 + 1 * I, -2, 3 * I, 2 - 1 * I},
    {-1, 1 + 2 * I, 4, -3 * I},
};

static void general_matrix(cfloat* a, int row_major) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) a[row_major ? i * N + j : i + j * N] = (cfloat)kA[i][j];
}

/* b = op(A) x for the chosen solutions; op is 'N' or 'C'. */
static void right_hand_sides(cfloat* b, int nrhs, char op, int row_major) {
    for (int k = 0; k < nrhs; ++k)
        for (int i = 0; i < N; ++i) {
            cdouble sum = 0;
            for (int j = 0; j < N; ++j) sum += (op == 'C' ? conj(kA[j][i]) : kA[i][j]) * kX[k][j];
            b[row_major ? i * nrhs + k : i + k * N] = (cfloat)sum;
        }
}

/* The Hermitian matrix Q D Q^H, Q = (I - v1 v1^H / 2)(I - v2 v2^H / 2) with
 * v^H v = 4 (so each factor is a unitary reflector); q receives Q by
 * columns (column-major), eigenvalues the sorted diagonal of D, order the
 * column of Q belonging to each sorted eigenvalue. */
static const double kD[N] = {3, -2, 5, 1};

static void hermitian_matrix(cdouble* h, cdouble* q, double* eigenvalues, int* order) {
    const cdouble v1[N] = {1, 1 * I, 1, -1}, v2[N] = {1 - 1 * I, 0, 1, 1 * I};
    cdouble r1[N * N], r2[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            r1[i + j * N] = (i == j) - v1[i] * conj(v1[j]) / 2;
            r2[i + j * N] = (i == j) - v2[i] * conj(v2[j]) / 2;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            cdouble sum = 0;
            for (int l = 0; l < N; ++l) sum += r1[i + l * N] * r2[l + j * N];
            q[i + j * N] = sum;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            cdouble sum = 0;
            for (int l = 0; l < N; ++l) sum += q[i + l * N] * kD[l] * conj(q[j + l * N]);
            h[i + j * N] = sum;
        }
    for (int k = 0; k < N; ++k) order[k] = k;
    for (int k = 1; k < N; ++k)
        for (int m = k; m > 0 && kD[order[m - 1]] > kD[order[m]]; --m) {
            int t = order[m];
            order[m] = order[m - 1];
            order[m - 1] = t;
        }
    for (int k = 0; k < N; ++k) eigenvalues[k] = kD[order[k]];
}

/* The Hermitian matrix in single precision with the triangle the routine
 * must not read ('U' reads i <= j) filled with garbage. */
static void stored_hermitian(cfloat* a, const cdouble* h, char uplo, int row_major) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            int used = uplo == 'U' ? i <= j : i >= j;
            a[row_major ? i * N + j : i + j * N] = used ? (cfloat)h[i + j * N] : kGarbage;
        }
}

/* |q_k^H z_k| for each eigenvector z_k (stored column-major in z, as
 * returned): 1 when z_k is the known eigenvector up to a phase. */
static void check_eigenvectors(const char* what, const cfloat* z, const cdouble* q, const int* order) {
    float overlap[N];
    double ones[N];
    for (int k = 0; k < N; ++k) {
        cdouble sum = 0;
        for (int i = 0; i < N; ++i) sum += conj(q[i + order[k] * N]) * z[i + k * N];
        overlap[k] = (float)cabs(sum);
        ones[k] = 1;
    }
    check_real(what, overlap, ones, N);
}

/* ------------------------------------------------------------ the routines */

static void gesv(void) {
    const lint n = N, nrhs = NRHS;
    cfloat a[N * N], b[N * NRHS];
    lint ipiv[2 * N], info[2];
    general_matrix(a, 0);
    right_hand_sides(b, NRHS, 'N', 0);
    guard(ipiv, 2 * N);
    guard(info, 2);
    F(cgesv)(&n, &nrhs, a, &n, ipiv, b, &n, info);
    check_integer(STRING(F(cgesv)) " info", info[0], 0);
    check_width(STRING(F(cgesv)) " integers", ipiv, N, info);
    check_complex(STRING(F(cgesv)) " x, first column", b, kX[0], N);
    check_complex(STRING(F(cgesv)) " x, second column", b + N, kX[1], N);

    /* Exactly singular: rows equal, so U(2,2) = 0 and info = 2. */
    const lint two = 2, one = 1;
    cfloat s[4] = {1 + 1 * I, 1 + 1 * I, 2, 2}, sb[2] = {1, 1};
    guard(ipiv, 2 * N);
    guard(info, 2);
    F(cgesv)(&two, &one, s, &two, ipiv, sb, &two, info);
    check_integer(STRING(F(cgesv)) " singular matrix info", info[0], 2);
}

static void getrf_getrs(void) {
    const lint n = N, nrhs = NRHS, one = 1;
    cfloat lu[N * N], b[N * NRHS];
    lint ipiv[2 * N], info[2];
    general_matrix(lu, 0);
    guard(ipiv, 2 * N);
    guard(info, 2);
    F(cgetrf)(&n, &n, lu, &n, ipiv, info);
    check_integer(STRING(F(cgetrf)) " info", info[0], 0);
    check_width(STRING(F(cgetrf)) " integers", ipiv, N, info);
    /* Partial pivoting takes row 2 first: |5|+|-2| is the largest |re|+|im|
     * of the first column. */
    check_integer(STRING(F(cgetrf)) " first pivot", ipiv[0], 2);

    /* The factors must give back A: A = P^T L U, the interchanges undone
     * in reverse order. */
    cfloat rebuilt[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            cdouble sum = 0;
            for (int l = 0; l <= (i < j ? i : j); ++l) sum += (l == i ? 1 : lu[i + l * N]) * lu[l + j * N];
            rebuilt[i + j * N] = (cfloat)sum;
        }
    for (int k = N - 1; k >= 0; --k) {
        int p = (int)ipiv[k] - 1;
        if (p < 0 || p >= N) continue; /* already reported by the width check */
        for (int j = 0; j < N; ++j) {
            cfloat t = rebuilt[k + j * N];
            rebuilt[k + j * N] = rebuilt[p + j * N];
            rebuilt[p + j * N] = t;
        }
    }
    for (int i = 0; i < N; ++i) {
        char what[64];
        cdouble row[N];
        cfloat got[N];
        for (int j = 0; j < N; ++j) row[j] = kA[i][j], got[j] = rebuilt[i + j * N];
        snprintf(what, sizeof what, "P^T L U, row %d", i + 1);
        check_complex(what, got, row, N);
    }

    right_hand_sides(b, NRHS, 'N', 0);
    guard(info, 2);
    F(cgetrs)("N", &n, &nrhs, lu, &n, ipiv, b, &n, info, 1);
    check_integer(STRING(F(cgetrs)) " 'N' info", info[0], 0);
    check_width(STRING(F(cgetrs)) " 'N' integers", NULL, N, info);
    check_complex(STRING(F(cgetrs)) " 'N' x, first column", b, kX[0], N);
    check_complex(STRING(F(cgetrs)) " 'N' x, second column", b + N, kX[1], N);

    /* A^H x = b with the same factors: the CHARACTER argument must arrive. */
    right_hand_sides(b, 1, 'C', 0);
    guard(info, 2);
    F(cgetrs)("C", &n, &one, lu, &n, ipiv, b, &n, info, 1);
    check_integer(STRING(F(cgetrs)) " 'C' info", info[0], 0);
    check_complex(STRING(F(cgetrs)) " 'C' x of A^H x = b", b, kX[0], N);
}

static void heev(void) {
    cdouble h[N * N], q[N * N];
    double eigenvalues[N];
    int order[N];
    hermitian_matrix(h, q, eigenvalues, order);

    const lint n = N, query = -1;
    cfloat a[N * N], size;
    float w[N], rwork[3 * N - 2];
    lint info[2];

    /* Workspace query first, as callers do. */
    stored_hermitian(a, h, 'U', 0);
    guard(info, 2);
    F(cheev)("V", "U", &n, a, &n, w, &size, &query, rwork, info, 1, 1);
    check_integer(STRING(F(cheev)) " workspace query info", info[0], 0);
    int lwork_value = (int)crealf(size);
    printf("%-36s %d (at least %d)", STRING(F(cheev)) " workspace size", lwork_value, 2 * N - 1);
    verdict(lwork_value >= 2 * N - 1 && lwork_value <= 4096);
    if (lwork_value < 2 * N - 1 || lwork_value > 4096) lwork_value = 2 * N - 1;

    cfloat work[4096];
    const lint lwork = lwork_value;
    static const struct {
        const char *jobz, *uplo;
    } kCases[] = {{"V", "U"}, {"N", "L"}};
    for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
        char what[64];
        stored_hermitian(a, h, kCases[c].uplo[0], 0);
        guard(info, 2);
        F(cheev)(kCases[c].jobz, kCases[c].uplo, &n, a, &n, w, work, &lwork, rwork, info, 1, 1);
        snprintf(what, sizeof what, "%s '%s','%s' info", STRING(F(cheev)), kCases[c].jobz, kCases[c].uplo);
        check_integer(what, info[0], 0);
        snprintf(what, sizeof what, "%s '%s','%s' integers", STRING(F(cheev)), kCases[c].jobz, kCases[c].uplo);
        check_width(what, NULL, N, info);
        snprintf(what, sizeof what, "%s '%s','%s' eigenvalues", STRING(F(cheev)), kCases[c].jobz,
                 kCases[c].uplo);
        check_real(what, w, eigenvalues, N);
        if (kCases[c].jobz[0] == 'V') check_eigenvectors("  |q^H z| per eigenvector", a, q, order);
    }
}

static void lapacke(void) {
    cfloat a[N * N], b[N * NRHS];
    lint ipiv[2 * N], info[2];

    /* Row-major storage: LAPACKE transposes on the way in and out. */
    general_matrix(a, 1);
    right_hand_sides(b, NRHS, 'N', 1);
    guard(ipiv, 2 * N);
    guard(info, 2);
    info[0] = L(LAPACKE_cgesv)(ROW_MAJOR, N, NRHS, a, N, ipiv, b, NRHS);
    check_integer(STRING(L(LAPACKE_cgesv)) " row-major result", info[0], 0);
    check_width(STRING(L(LAPACKE_cgesv)) " pivots", ipiv, N, info);
    for (int k = 0; k < NRHS; ++k) {
        cfloat column[N];
        for (int i = 0; i < N; ++i) column[i] = b[i * NRHS + k];
        check_complex(k ? STRING(L(LAPACKE_cgesv)) " x, second column" : STRING(L(LAPACKE_cgesv)) " x, first column",
                      column, kX[k], N);
    }

    cfloat s[4] = {1 + 1 * I, 1 + 1 * I, 2, 2}, sb[2] = {1, 1};
    check_integer(STRING(L(LAPACKE_cgesv)) " singular result", L(LAPACKE_cgesv)(COL_MAJOR, 2, 1, s, 2, ipiv, sb, 2),
                  2);
    /* An invalid layout is argument 1; LAPACKE reports it and returns. */
    check_integer(STRING(L(LAPACKE_cgesv)) " bad layout result", L(LAPACKE_cgesv)(99, N, 1, a, N, ipiv, b, N),
                  -1);

    cdouble h[N * N], q[N * N];
    double eigenvalues[N];
    int order[N];
    hermitian_matrix(h, q, eigenvalues, order);
    static const struct {
        int layout;
        char jobz, uplo;
    } kCases[] = {{COL_MAJOR, 'V', 'L'}, {ROW_MAJOR, 'N', 'U'}};
    for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
        char what[80];
        const char* layout = kCases[c].layout == ROW_MAJOR ? "row" : "col";
        float w[N];
        stored_hermitian(a, h, kCases[c].uplo, kCases[c].layout == ROW_MAJOR);
        lint result = L(LAPACKE_cheev)(kCases[c].layout, kCases[c].jobz, kCases[c].uplo, N, a, N, w);
        snprintf(what, sizeof what, "%s %s '%c','%c' result", STRING(L(LAPACKE_cheev)), layout, kCases[c].jobz,
                 kCases[c].uplo);
        check_integer(what, result, 0);
        snprintf(what, sizeof what, "%s %s '%c','%c' eigenvalues", STRING(L(LAPACKE_cheev)), layout,
                 kCases[c].jobz, kCases[c].uplo);
        check_real(what, w, eigenvalues, N);
        if (kCases[c].jobz == 'V') check_eigenvectors("  |q^H z| per eigenvector", a, q, order);
    }
}

/* ------------------------------------------------ the other precisions */

/* One small system in each other precision, through the Fortran and the
 * LAPACKE entries, and the norms whose results come back in a vector
 * register (a double, a float). A = [[4 1 2] [1 5 1] [2 1 6]] is symmetric,
 * so row- and column-major storage agree; x = (1, -2, 3), b = A x. */
static void other_precisions(void) {
    enum { R = 3 };
    static const double kReal[R * R] = {4, 1, 2, 1, 5, 1, 2, 1, 6};
    static const double kSolution[R] = {1, -2, 3};
    static const double kRhs[R] = {8, -6, 18};
    const lint n = R, one = 1;
    lint ipiv[2 * R], info[2];

    double ad[R * R], bd[R];
    float as[R * R], bs[R], xs[R];
    memcpy(ad, kReal, sizeof ad);
    memcpy(bd, kRhs, sizeof bd);
    guard(ipiv, 2 * R), guard(info, 2);
    F(dgesv)(&n, &one, ad, &n, ipiv, bd, &n, info);
    check_integer(STRING(F(dgesv)) " info", info[0], 0);
    check_width(STRING(F(dgesv)) " pivots", ipiv, R, info);
    for (int i = 0; i < R; ++i) xs[i] = (float)bd[i];
    check_real(STRING(F(dgesv)) " x", xs, kSolution, R);

    for (int i = 0; i < R * R; ++i) as[i] = (float)kReal[i];
    for (int i = 0; i < R; ++i) bs[i] = (float)kRhs[i];
    guard(ipiv, 2 * R), guard(info, 2);
    F(sgesv)(&n, &one, as, &n, ipiv, bs, &n, info);
    check_integer(STRING(F(sgesv)) " info", info[0], 0);
    check_width(STRING(F(sgesv)) " pivots", ipiv, R, info);
    check_real(STRING(F(sgesv)) " x", bs, kSolution, R);

    memcpy(ad, kReal, sizeof ad);
    memcpy(bd, kRhs, sizeof bd);
    guard(ipiv, 2 * R);
    info[0] = L(LAPACKE_dgesv)(ROW_MAJOR, n, one, ad, n, ipiv, bd, one);
    check_integer(STRING(L(LAPACKE_dgesv)) " result", info[0], 0);
    for (int i = 0; i < R; ++i) xs[i] = (float)bd[i];
    check_real(STRING(L(LAPACKE_dgesv)) " x", xs, kSolution, R);

    /* [[2+i 1] [1-i 3]] (1+i, -2) = (-1+3i, -4), by rows. */
    cdouble az[4] = {2 + 1 * I, 1, 1 - 1 * I, 3}, bz[2] = {-1 + 3 * I, -4};
    const cdouble kComplexSolution[2] = {1 + 1 * I, -2};
    guard(ipiv, 2 * R);
    info[0] = L(LAPACKE_zgesv)(ROW_MAJOR, 2, 1, az, 2, ipiv, bz, 1);
    check_integer(STRING(L(LAPACKE_zgesv)) " result", info[0], 0);
    cfloat xz[2] = {(cfloat)bz[0], (cfloat)bz[1]};
    check_complex(STRING(L(LAPACKE_zgesv)) " x", xz, kComplexSolution, 2);

    /* Frobenius norms: sqrt(89) as a double and as a float result. */
    for (int i = 0; i < R * R; ++i) as[i] = (float)kReal[i];
    float norms[2] = {(float)L(LAPACKE_dlange)(COL_MAJOR, 'F', n, n, kReal, n),
                      L(LAPACKE_slange)(COL_MAJOR, 'F', n, n, as, n)};
    const double want[2] = {sqrt(89.0), sqrt(89.0)};
    check_real(STRING(L(LAPACKE_dlange)) ", " STRING(L(LAPACKE_slange)), norms, want, 2);
}

int main(void) {
    printf("LAPACK and LAPACKE through libwox_rt.so.2 (%d-bit integers)\n\n", INT_BITS);
    static const char* const kNames[] = {STRING(F(cgesv)),         STRING(F(cgetrf)),
                                         STRING(F(cgetrs)),        STRING(F(cheev)),
                                         STRING(L(LAPACKE_cgesv)), STRING(L(LAPACKE_cheev)),
                                         STRING(F(dgesv)),         STRING(F(sgesv)),
                                         STRING(L(LAPACKE_dgesv)), STRING(L(LAPACKE_zgesv)),
                                         STRING(L(LAPACKE_dlange)), STRING(L(LAPACKE_slange))};
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        failures += !wox_e2e_defined_in_entry_library(kNames[i]);
    printf("\n");

    gesv();
    getrf_getrs();
    heev();
    lapacke();
    other_precisions();

    printf("\n%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with the reference answers");
    return failures ? 1 : 0;
}
