/* Random streams, distributions, data fitting and summary statistics called
 * from C through libwox_rt.so.2 into the computing stand-in back end
 * (sdf_core.c, sdf_layer.c). Every result is checked against a value this
 * program computes itself; any difference ends it with a non-zero status.
 *
 * Built as the variants lp64 and layer64 of tests/e2e/README.md: with
 * 32-bit layer integers for the default (LP64) layer, and with WOX_E2E_INT
 * = 8, 64-bit layer integers, for a run under WOX_INTERFACE_LAYER=ILP64.
 * The data-fitting C entries take their integers as 64-bit values under
 * both layers. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sdf_codes.h"

#if WOX_E2E_INT == 8
/* The width must match the layer the run selects, because these values go to the interface library
   through its SDF_INT arguments. */
typedef int64_t layer_int; /* method, n, and the integer arrays of the layer */
#else
typedef int32_t layer_int;
#endif
typedef void* stream_t;
typedef void* task_t;

/* The data-fitting declarations below use long long for counts and codes under both layers, as
   stated above. dorder and cell, however, stay layer-width arrays. */
int vslNewStream(stream_t* stream, int brng, long long seed);
int vslNewStreamEx(stream_t* stream, int brng, int n, const unsigned* params);
int vslCopyStream(stream_t* copy, stream_t source);
int vslSkipAheadStream(stream_t stream, long long skip);
int vslSaveStreamF(stream_t stream, const char* name);
int vslLoadStreamF(stream_t* stream, const char* name);
int vslloadstreamf_(stream_t* stream, const char* name, int length);
int vslDeleteStream(stream_t* stream);
int vdRngUniform(layer_int method, stream_t stream, layer_int n, double* r, double a, double b);
int vdRngGaussian(layer_int method, stream_t stream, layer_int n, double* r, double a, double sigma);
int vdRngGaussian_64(int64_t method, stream_t stream, int64_t n, double* r, double a, double sigma);
int viRngUniform(layer_int method, stream_t stream, layer_int n, int* r, int a, int b);

int dfdNewTask1D(task_t* task, long long nx, const double* x, long long xhint, long long ny, const double* y,
                 long long yhint);
int dfdEditPPSpline1D(task_t task, long long order, long long type, long long bc_type, const double* bc,
                      long long ic_type, const double* ic, double* coefficients, long long hint);
int dfdConstruct1D(task_t task, long long format, long long method);
int dfdInterpolate1D(task_t task, long long type, long long method, long long nsite, const double* site,
                     long long sitehint, long long ndorder, const layer_int* dorder, const double* datahint,
                     double* r, long long rhint, layer_int* cell);
int dfdIntegrate1D(task_t task, long long method, long long nlim, const double* llim, long long llimhint,
                   const double* rlim, long long rlimhint, const double* ldatahint, const double* rdatahint,
                   double* r, long long rhint);
int dfDeleteTask(task_t* task);

int vsldSSNewTask(task_t* task, const layer_int* p, const layer_int* n, const layer_int* storage, const double* x,
                  const double* weights, const layer_int* indices);
int vsldSSEditTask(task_t task, int parameter, double* address);
int vsldSSCompute(task_t task, long long estimates, int method);
int vslSSDeleteTask(task_t* task);

int wox_e2e_defined_in_entry_library(const char* name);

static int failures;

static void expect_status(const char* what, int status) {
    printf("%-34s status %d%s\n", what, status, status == SDF_OK ? "" : "   WRONG");
    if (status != SDF_OK) ++failures;
}

static void expect_close(const char* what, const double* got, const double* want, int n, double tolerance) {
    for (int i = 0; i < n; ++i) {
        /* The tolerance is relative to the size of the reference plus one, so it also works near
           zero. A tolerance of 0 demands exact equality. */
        int ok = fabs(got[i] - want[i]) <= tolerance * (1 + fabs(want[i]));
        printf("%-26s [%d] %14.9f  reference %14.9f%s\n", what, i, got[i], want[i], ok ? "" : "   WRONG");
        if (!ok) ++failures;
    }
}

/* ------------------------------------------------------------ reference generator */

typedef struct {
    uint32_t state;
} reference_stream;

/* Follows the same seeding rule as the back end: reduce the seed modulo 2^31 - 1, then turn 0 into
   1. */
static reference_stream reference_start(uint64_t seed) {
    reference_stream s = {(uint32_t)(seed % SDF_MCG31_M)};
    if (s.state == 0) s.state = 1;
    return s;
}

static double reference_uniform(reference_stream* s) {
    s->state = (uint32_t)((uint64_t)s->state * SDF_MCG31_A % SDF_MCG31_M);
    return (double)s->state / (double)SDF_MCG31_M;
}

static double reference_gaussian(reference_stream* s, double a, double sigma) {
    double u1 = reference_uniform(s), u2 = reference_uniform(s);
    /* Draws u1 and then u2 in that order, matching the back end, so the two streams stay in step. */
    return a + sigma * sqrt(-2.0 * log(u1)) * cos(2.0 * M_PI * u2);
}

static void streams(void) {
    enum { n = 6 };
    const long long seed = (5LL << 32) + 20231; /* the entry passes the low half as the seed */
    const layer_int method = SDF_RNG_METHOD_STD;
    /* The reference starts from the low half alone. This check therefore agrees only if the high 5
       << 32 part never reaches the generator. */
    reference_stream ref = reference_start(20231);
    double got[n], want[n];

    stream_t seeded = NULL, from_array = NULL, copy = NULL, loaded = NULL, loaded_fortran = NULL;
    expect_status("vslNewStream", vslNewStream(&seeded, SDF_BRNG_MCG31, seed));
    const unsigned params[1] = {20231};
    expect_status("vslNewStreamEx", vslNewStreamEx(&from_array, SDF_BRNG_MCG31, 1, params));

    /* Both streams give the same uniform values. */
    expect_status("vdRngUniform", vdRngUniform(method, seeded, n, got, 2.0, 5.0));
    /* Both streams are compared against the same six reference values, because they start from the
       same seed. */
    for (int i = 0; i < n; ++i) want[i] = 2.0 + 3.0 * reference_uniform(&ref);
    expect_close("uniform (vslNewStream)", got, want, n, 1e-15);
    expect_status("vdRngUniform", vdRngUniform(method, from_array, n, got, 2.0, 5.0));
    expect_close("uniform (vslNewStreamEx)", got, want, n, 1e-15);

    /* Gaussian values, from the stream and from its copy through the _64 name. */
    expect_status("vslCopyStream", vslCopyStream(&copy, seeded));
    expect_status("vdRngGaussian", vdRngGaussian(method, seeded, n, got, 1.0, 0.5));
    /* Each Gaussian value takes two steps of the reference stream, so ref is now 18 steps in, in
       step with seeded. */
    for (int i = 0; i < n; ++i) want[i] = reference_gaussian(&ref, 1.0, 0.5);
    expect_close("gaussian", got, want, n, 1e-12);
    expect_status("vdRngGaussian_64", vdRngGaussian_64(method, copy, n, got, 1.0, 0.5));
    expect_close("gaussian (copy, _64 name)", got, want, n, 1e-12);

    /* Skipping ahead: from_array is 6 values in; skip 1000 more. */
    reference_stream skip = reference_start(20231);
    /* from_array has taken 6 draws, so the reference moves n + 1000 steps to land where the skip
       should leave the stream. */
    for (int i = 0; i < n + 1000; ++i) reference_uniform(&skip);
    expect_status("vslSkipAheadStream", vslSkipAheadStream(from_array, 1000));
    expect_status("vdRngUniform", vdRngUniform(method, from_array, n, got, 0.0, 1.0));
    for (int i = 0; i < n; ++i) want[i] = reference_uniform(&skip);
    expect_close("uniform after skip-ahead", got, want, n, 1e-15);

    int integers[n];
    /* seeded is 18 steps in, the same as ref, so the integers are drawn from the same positions. */
    expect_status("viRngUniform", viRngUniform(method, seeded, n, integers, 10, 20));
    for (int i = 0; i < n; ++i) {
        /* For example, u = 0.37 gives 10 + floor(3.7) = 13. */
        int expected = 10 + (int)floor(10.0 * reference_uniform(&ref));
        printf("%-26s [%d] %14d  reference %14d%s\n", "integer uniform", i, integers[i], expected,
               integers[i] == expected ? "" : "   WRONG");
        if (integers[i] != expected) ++failures;
    }

    /* Save, draw, load through the C form and through the Fortran form (a
     * blank-padded name and its length), and draw the same values again. */
    char path[64], padded[80];
    /* The process id keeps concurrent runs from sharing a file. */
    snprintf(path, sizeof path, "vs_df_c_%ld.stream", (long)getpid());
    /* Pads the name with blanks to 70 characters. The Fortran form must drop those blanks to find
       the same file. */
    snprintf(padded, sizeof padded, "%-70s", path);
    expect_status("vslSaveStreamF", vslSaveStreamF(seeded, path));
    double after_save[n];
    expect_status("vdRngUniform", vdRngUniform(method, seeded, n, after_save, 0.0, 1.0));
    expect_status("vslLoadStreamF", vslLoadStreamF(&loaded, path));
    expect_status("vdRngUniform", vdRngUniform(method, loaded, n, got, 0.0, 1.0));
    /* After loading, both loaded streams must repeat exactly the values drawn right after the
       save, so the tolerance is 0. */
    expect_close("uniform after vslLoadStreamF", got, after_save, n, 0);
    expect_status("vslloadstreamf_", vslloadstreamf_(&loaded_fortran, padded, (int)strlen(padded)));
    expect_status("vdRngUniform", vdRngUniform(method, loaded_fortran, n, got, 0.0, 1.0));
    expect_close("uniform after vslloadstreamf_", got, after_save, n, 0);
    remove(path);

    stream_t* all[] = {&seeded, &from_array, &copy, &loaded, &loaded_fortran};
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) {
        expect_status("vslDeleteStream", vslDeleteStream(all[i]));
        /* Each delete must also clear the caller's variable. */
        if (*all[i]) {
            printf("vslDeleteStream left a handle\n");
            ++failures;
        }
    }
}

/* ------------------------------------------------------------ data fitting */

static void data_fitting(void) {
    enum { nx = 5, nsite = 5, nlim = 3 };
    /* Five knots make four cells. coefficients therefore holds 2 * (nx - 1) = 8 values. */
    const double x[nx] = {0, 1, 3, 4, 6}, y[nx] = {1, 3, 2, 5, 4};
    /* Site 6 lies on the last knot and falls in the last cell, number 4 counting from 1. */
    const double site[nsite] = {0.5, 2, 3.5, 5, 6};
    const double llim[nlim] = {0, 0.5, 2}, rlim[nlim] = {6, 3.5, 5};
    double coefficients[2 * (nx - 1)];
    task_t task = NULL;
    expect_status("dfdNewTask1D", dfdNewTask1D(&task, nx, x, SDF_NO_HINT, 1, y, SDF_NO_HINT));
    expect_status("dfdEditPPSpline1D", dfdEditPPSpline1D(task, SDF_PP_LINEAR, SDF_PP_DEFAULT, SDF_NO_BC, NULL,
                                                         SDF_NO_IC, NULL, coefficients, SDF_NO_HINT));
    expect_status("dfdConstruct1D", dfdConstruct1D(task, SDF_PP_SPLINE, SDF_METHOD_STD));

    /* Values and first derivatives at the sites, and their cells. */
    const layer_int dorder[2] = {1, 1};
    double r[2 * nsite], want[2 * nsite];
    layer_int cell[nsite];
    expect_status("dfdInterpolate1D", dfdInterpolate1D(task, SDF_INTERP, SDF_METHOD_PP, nsite, site, SDF_NO_HINT, 2,
                                                       dorder, NULL, r, SDF_NO_HINT, cell));
    for (int j = 0; j < nsite; ++j) {
        int i = 0;
        while (i + 2 < nx && site[j] >= x[i + 1]) ++i;
        double slope = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        want[2 * j] = y[i] + slope * (site[j] - x[i]);
        want[2 * j + 1] = slope;
        /* The back end reports cells counting from 1. */
        if (cell[j] != i + 1) {
            printf("cell of site %g: %lld, reference %d   WRONG\n", site[j], (long long)cell[j], i + 1);
            ++failures;
        }
    }
    expect_close("interpolation", r, want, 2 * nsite, 1e-14);

    /* Integrals: trapezoids of the piecewise linear function, sampled at
     * the knots and the limits. */
    expect_status("dfdIntegrate1D", dfdIntegrate1D(task, SDF_METHOD_PP, nlim, llim, SDF_NO_HINT, rlim, SDF_NO_HINT,
                                                   NULL, NULL, r, SDF_NO_HINT));
    for (int j = 0; j < nlim; ++j) {
        double sum = 0, from = llim[j];
        for (int i = 0; i + 1 < nx; ++i) {
            /* Each cell is clipped to [llim, rlim], and the clipped piece's width is multiplied by
               the line's value at its midpoint. That product is exact for a linear piece. For the
               whole range [0, 6] the pieces give 2 + 5 + 3.5 + 9 = 19.5. */
            double lo = fmax(x[i], from), hi = fmin(x[i + 1], rlim[j]);
            if (hi <= lo) continue;
            double slope = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
            sum += (hi - lo) * (y[i] + slope * ((lo + hi) / 2 - x[i]));
        }
        want[j] = sum;
    }
    expect_close("integral", r, want, nlim, 1e-14);
    expect_status("dfDeleteTask", dfDeleteTask(&task));
    /* dfDeleteTask must clear the caller's variable. */
    if (task) {
        printf("dfDeleteTask left a handle\n");
        ++failures;
    }
}

/* ------------------------------------------------------------ summary statistics */

static void summary_statistics(void) {
    enum { p = 3, n = 5 };
    /* Variable i, observation j at x[i * n + j]. */
    const double x[p * n] = {1, 2, 3, 4, 5, 2, 4, 4, 4, 6, -1, 0.5, 3, 7, -2};
    const layer_int dimension = p, observations = n, storage = SDF_SS_ROWS;
    double mean[p], variance[p], want_mean[p], want_variance[p];
    task_t task = NULL;
    /* Weights and indices must be null, because the layer rejects both. */
    expect_status("vsldSSNewTask", vsldSSNewTask(&task, &dimension, &observations, &storage, x, NULL, NULL));
    expect_status("vsldSSEditTask (mean)", vsldSSEditTask(task, SDF_SS_ED_MEAN, mean));
    expect_status("vsldSSEditTask (variance)", vsldSSEditTask(task, SDF_SS_ED_VARIANCE, variance));
    expect_status("vsldSSCompute", vsldSSCompute(task, SDF_SS_MEAN | SDF_SS_VARIANCE, SDF_SS_METHOD_FAST));
    for (int i = 0; i < p; ++i) {
        double sum = 0, squares = 0;
        for (int j = 0; j < n; ++j) sum += x[i * n + j];
        want_mean[i] = sum / n;
        for (int j = 0; j < n; ++j) squares += (x[i * n + j] - want_mean[i]) * (x[i * n + j] - want_mean[i]);
        /* Divides by n - 1, matching the unbiased variance of the back end. */
        want_variance[i] = squares / (n - 1);
    }
    expect_close("mean", mean, want_mean, p, 1e-14);
    expect_close("variance", variance, want_variance, p, 1e-14);
    expect_status("vslSSDeleteTask", vslSSDeleteTask(&task));
}

int main(void) {
    printf("Statistics and data fitting through libwox_rt.so.2 (C, %d-bit layer integers)\n\n",
           (int)(8 * sizeof(layer_int)));
    const char* names[] = {"vslNewStream", "vdRngGaussian", "dfdNewTask1D", "vsldSSCompute"};
    /* A failure is counted for each name for which the check returns zero. */
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (!wox_e2e_defined_in_entry_library(names[i])) ++failures;
    streams();
    data_fitting();
    summary_statistics();
    if (failures) {
        printf("\n%d results differ from the reference answers\n", failures);
        return 1;
    }
    printf("\nall results agree with the reference answers\n");
    return 0;
}
