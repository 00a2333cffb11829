/* The core of the computing stand-in back end of the statistics and
 * data-fitting end-to-end programs (installed as libwox_core.so.2): random
 * streams of one basic generator, the routines whose integers have the same
 * width in every interface layer, and the work behind the layer-width
 * routines of sdf_layer.c, which take 64-bit integers here.
 *
 * Every routine checks its arguments and returns a status of sdf_codes.h. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdf_core.h"

/* ------------------------------------------------------------ streams */

typedef struct {
    /* Only SDF_BRNG_MCG31 is ever stored here, because new_stream rejects every other value. It is
       kept so that saved files and vslGetStreamStateBrng can report it. */
    int32_t brng;
    /* Zero must never appear here: 0 times 48271 stays 0, so the stream would repeat 0 forever. */
    uint32_t state; /* 1 .. 2^31 - 2 */
} sdf_stream;

/* Both operands stay below 2^31, so their product is below 2^62 and the 64-bit multiplication
   cannot wrap before the modulo. */
static uint32_t mcg31_multiply(uint32_t x, uint64_t factor) {
    return (uint32_t)(((uint64_t)x * factor) % SDF_MCG31_M);
}

SDF_EXPORT double sdf_next_uniform(void* stream) {
    sdf_stream* s = stream;
    s->state = mcg31_multiply(s->state, SDF_MCG31_A);
    /* The state lies in 1 .. M-1, so the result is strictly between 0 and 1. For example, seed 1
       gives a state of 48271 and a value of about 2.25e-5; the Gaussian routine relies on this
       when it takes log(u1). */
    return (double)s->state / (double)SDF_MCG31_M;
}

static int new_stream(void** handle, int brng, uint32_t seed) {
    if (!handle) return SDF_ERROR_ARGUMENT;
    if (brng != SDF_BRNG_MCG31) return SDF_ERROR_METHOD;
    sdf_stream* s = malloc(sizeof *s);
    if (!s) return SDF_ERROR_MEMORY;
    s->brng = brng;
    /* A seed equal to a multiple of M reduces to 0 here, and the next line moves that 0 to 1. */
    s->state = seed % SDF_MCG31_M;
    if (s->state == 0) s->state = 1;
    *handle = s;
    return SDF_OK;
}

SDF_EXPORT int vslNewStreamEx(void** handle, int brng, int n, const unsigned* params) {
    if (n < 1 || !params) return SDF_ERROR_ARGUMENT;
    /* Only the first parameter is used as the seed; n only has to be at least 1. */
    return new_stream(handle, brng, params[0]);
}

SDF_EXPORT int vslDeleteStream(void** handle) {
    if (!handle || !*handle) return SDF_ERROR_ARGUMENT;
    free(*handle);
    *handle = NULL;
    return SDF_OK;
}

SDF_EXPORT int vslCopyStream(void** copy, void* source) {
    if (!copy || !source) return SDF_ERROR_ARGUMENT;
    sdf_stream* s = malloc(sizeof *s);
    if (!s) return SDF_ERROR_MEMORY;
    *s = *(sdf_stream*)source;
    *copy = s;
    return SDF_OK;
}

SDF_EXPORT int vslCopyStreamState(void* destination, void* source) {
    if (!destination || !source) return SDF_ERROR_ARGUMENT;
    ((sdf_stream*)destination)->state = ((sdf_stream*)source)->state;
    return SDF_OK;
}

SDF_EXPORT int vslSkipAheadStream(void* stream, long long skip) {
    if (!stream || skip < 0) return SDF_ERROR_ARGUMENT;
    /* a^skip mod m by squaring. */
    uint64_t factor = 1, power = SDF_MCG31_A;
    /* Computes a^skip mod M by binary exponentiation. For skip = 5 (binary 101), factor becomes a
       * a^4. The state then moves exactly as 5 calls of sdf_next_uniform would move it, in
       log2(skip) steps. A skip of 0 leaves factor at 1. */
    for (unsigned long long left = (unsigned long long)skip; left; left >>= 1) {
        if (left & 1) factor = factor * power % SDF_MCG31_M;
        power = power * power % SDF_MCG31_M;
    }
    sdf_stream* s = stream;
    s->state = mcg31_multiply(s->state, factor);
    return SDF_OK;
}

SDF_EXPORT int vslGetStreamStateBrng(void* stream) {
    /* A valid brng is positive, so it can never be confused with the negative error code. */
    return stream ? ((sdf_stream*)stream)->brng : SDF_ERROR_ARGUMENT;
}

/* A file name: NUL-terminated when length is -1 (the C forms), else
 * `length` characters with trailing blanks dropped (the Fortran forms). */
static int file_name(const char* name, int length, char* out, size_t size) {
    if (!name) return SDF_ERROR_ARGUMENT;
    /* A negative length other than -1 counts as an empty name, which the check below rejects. */
    size_t used = length == -1 ? strlen(name) : (size_t)(length < 0 ? 0 : length);
    while (length != -1 && used > 0 && name[used - 1] == ' ') --used;
    /* A name of all blanks ends up empty and is rejected. A name needing size bytes or more,
       counting its NUL, is rejected too, so the memcpy always fits. */
    if (used == 0 || used >= size) return SDF_ERROR_ARGUMENT;
    memcpy(out, name, used);
    out[used] = '\0';
    return SDF_OK;
}

static int save_stream(void* stream, const char* name, int length) {
    char path[4096];
    if (!stream) return SDF_ERROR_ARGUMENT;
    int status = file_name(name, length, path, sizeof path);
    if (status != SDF_OK) return status;
    FILE* file = fopen(path, "w");
    if (!file) return SDF_ERROR_FILE;
    const sdf_stream* s = stream;
    /* The file holds a single line, "sdf-stream <brng> <state>", which load_stream parses back
       with the same pattern. */
    int written = fprintf(file, "sdf-stream %d %u\n", s->brng, s->state);
    /* The result of fclose is checked because a buffered write can fail only when the file is
       flushed at close. */
    if (fclose(file) != 0 || written < 0) return SDF_ERROR_FILE;
    return SDF_OK;
}

static int load_stream(void** handle, const char* name, int length) {
    char path[4096];
    int status = file_name(name, length, path, sizeof path);
    if (status != SDF_OK) return status;
    FILE* file = fopen(path, "r");
    if (!file) return SDF_ERROR_FILE;
    int brng = 0;
    unsigned state = 0;
    int read = fscanf(file, "sdf-stream %d %u", &brng, &state);
    fclose(file);
    /* The state is checked against 1 .. M-1 before a stream is made. new_stream then checks brng
       and returns SDF_ERROR_METHOD for any other generator. */
    if (read != 2 || state == 0 || state >= SDF_MCG31_M) return SDF_ERROR_FILE;
    status = new_stream(handle, brng, state);
    return status;
}

SDF_EXPORT int vslSaveStreamF(void* stream, const char* name, int length) {
    /* The C entries accept only -1, meaning a NUL-terminated name. Padded names with a length go
       through the lower-case Fortran routines. */
    if (length != -1) return SDF_ERROR_ARGUMENT; /* the C forms pass -1 */
    return save_stream(stream, name, length);
}

SDF_EXPORT int vslLoadStreamF(void** handle, const char* name, int length) {
    if (length != -1) return SDF_ERROR_ARGUMENT;
    return load_stream(handle, name, length);
}

/* The Fortran-convention routines: the stream variable's address and the
 * file name with its hidden length. */
SDF_EXPORT int vslsavestreamf_(void** stream_variable, const char* name, int length) {
    if (!stream_variable || length < 0) return SDF_ERROR_ARGUMENT;
    /* A null stream in the variable is caught by save_stream as SDF_ERROR_ARGUMENT. */
    return save_stream(*stream_variable, name, length);
}

SDF_EXPORT int vslloadstreamf_(void** stream_variable, const char* name, int length) {
    if (length < 0) return SDF_ERROR_ARGUMENT;
    /* The new handle is written into the caller's stream variable itself, the same way
       vslLoadStreamF fills its handle. */
    return load_stream(stream_variable, name, length);
}

/* ------------------------------------------------------------ distributions */

SDF_EXPORT int sdf_rng_uniform(int64_t method, void* stream, int64_t n, double* r, double a, double b) {
    if (method != SDF_RNG_METHOD_STD) return SDF_ERROR_METHOD;
    /* An empty request with n = 0 still needs a stream, but r may be null. */
    if (!stream || n < 0 || (n > 0 && !r) || !(a < b)) return SDF_ERROR_ARGUMENT;
    for (int64_t i = 0; i < n; ++i) r[i] = a + (b - a) * sdf_next_uniform(stream);
    return SDF_OK;
}

SDF_EXPORT int sdf_rng_gaussian(int64_t method, void* stream, int64_t n, double* r, double a, double sigma) {
    if (method != SDF_RNG_METHOD_STD) return SDF_ERROR_METHOD;
    if (!stream || n < 0 || (n > 0 && !r) || !(sigma > 0)) return SDF_ERROR_ARGUMENT;
    const double two_pi = 6.283185307179586476925286766559;
    for (int64_t i = 0; i < n; ++i) {
        double u1 = sdf_next_uniform(stream);
        double u2 = sdf_next_uniform(stream);
        /* This is the cosine half of Box-Muller: two uniforms are used for each result, and no
           second value is kept for the next result. u1 is never 0, so the log is finite. */
        r[i] = a + sigma * sqrt(-2.0 * log(u1)) * cos(two_pi * u2);
    }
    return SDF_OK;
}

SDF_EXPORT int sdf_rng_int_uniform(int64_t method, void* stream, int64_t n, int* r, int a, int b) {
    if (method != SDF_RNG_METHOD_STD) return SDF_ERROR_METHOD;
    if (!stream || n < 0 || (n > 0 && !r) || !(a < b)) return SDF_ERROR_ARGUMENT;
    /* For example, with a = 10, b = 20 and u = 0.37, floor(3.7) = 3 gives 13. Because u < 1, the
       results stay in [a, b). */
    for (int64_t i = 0; i < n; ++i) r[i] = a + (int)floor((double)(b - a) * sdf_next_uniform(stream));
    return SDF_OK;
}

/* The _64 name takes 64-bit integers under every layer. */
SDF_EXPORT int vdRngGaussian_64(int64_t method, void* stream, int64_t n, double* r, double a, double sigma) {
    return sdf_rng_gaussian(method, stream, n, r, a, sigma);
}

/* ------------------------------------------------------------ data fitting */

typedef struct {
    /* x and y are the caller's arrays, stored by address and not copied. They must stay valid
       while the task is used. */
    int64_t nx;
    const double* x;
    const double* y;
    int64_t order;
    /* This array belongs to the caller and needs 2 * (nx - 1) elements, which sdf_df_construct
       fills. */
    double* coefficients; /* two per cell: the value at its left end, the slope */
    int constructed;
} sdf_fit_task;

SDF_EXPORT int sdf_df_new(void** task, int64_t nx, const double* x, int64_t xhint, int64_t ny, const double* y,
                          int64_t yhint) {
    /* Only a single function (ny = 1) and at least two knots are accepted. The loop below also
       requires strictly increasing knots. */
    if (!task || !x || !y || nx < 2 || ny != 1) return SDF_ERROR_ARGUMENT;
    if (xhint != SDF_NO_HINT || yhint != SDF_NO_HINT) return SDF_ERROR_METHOD;
    for (int64_t i = 1; i < nx; ++i)
        if (!(x[i] > x[i - 1])) return SDF_ERROR_ARGUMENT;
    /* calloc leaves coefficients null and constructed 0. Because of that, construct before edit,
       or interpolate before construct, returns SDF_ERROR_ARGUMENT. */
    sdf_fit_task* t = calloc(1, sizeof *t);
    if (!t) return SDF_ERROR_MEMORY;
    t->nx = nx;
    t->x = x;
    t->y = y;
    *task = t;
    return SDF_OK;
}

SDF_EXPORT int sdf_df_edit_spline(void* task, int64_t order, int64_t type, int64_t bc_type, const double* bc,
                                  int64_t ic_type, const double* ic, double* coefficients, int64_t hint) {
    (void)bc;
    (void)ic;
    sdf_fit_task* t = task;
    if (!t || !coefficients) return SDF_ERROR_ARGUMENT;
    if (order != SDF_PP_LINEAR || type != SDF_PP_DEFAULT || bc_type != SDF_NO_BC || ic_type != SDF_NO_IC ||
        hint != SDF_NO_HINT)
        return SDF_ERROR_METHOD;
    t->order = order;
    t->coefficients = coefficients;
    /* A new edit drops any earlier construction, so sdf_df_construct must run again before the
       next interpolation or integration. */
    t->constructed = 0;
    return SDF_OK;
}

SDF_EXPORT int sdf_df_construct(void* task, int64_t format, int64_t method) {
    sdf_fit_task* t = task;
    if (!t || !t->coefficients) return SDF_ERROR_ARGUMENT;
    if (format != SDF_PP_SPLINE || method != SDF_METHOD_STD) return SDF_ERROR_METHOD;
    /* For example, with x = {0, 1, 3} and y = {1, 3, 2}, cell 0 gets value 1 and slope 2, and cell
       1 gets value 3 and slope -0.5. */
    for (int64_t i = 0; i + 1 < t->nx; ++i) {
        t->coefficients[2 * i] = t->y[i];
        t->coefficients[2 * i + 1] = (t->y[i + 1] - t->y[i]) / (t->x[i + 1] - t->x[i]);
    }
    t->constructed = 1;
    return SDF_OK;
}

/* The cell of site s: i with x[i] <= s < x[i+1], the end cells extended. */
static int64_t cell_of(const sdf_fit_task* t, double s) {
    int64_t i = 0;
    while (i + 2 < t->nx && s >= t->x[i + 1]) ++i;
    return i;
}

static double spline_at(const sdf_fit_task* t, int64_t cell, double s) {
    return t->coefficients[2 * cell] + t->coefficients[2 * cell + 1] * (s - t->x[cell]);
}

SDF_EXPORT int sdf_df_interpolate(void* task, int64_t type, int64_t method, int64_t nsite, const double* site,
                                  int64_t sitehint, int64_t ndorder, const int64_t* dorder, double* r,
                                  int64_t rhint, int64_t* cell) {
    const sdf_fit_task* t = task;
    if (!t || !t->constructed || nsite < 1 || !site || !r || ndorder < 1 || ndorder > 2 || !dorder)
        return SDF_ERROR_ARGUMENT;
    if (type != SDF_INTERP || method != SDF_METHOD_PP || sitehint != SDF_NO_HINT || rhint != SDF_NO_HINT)
        return SDF_ERROR_METHOD;
    double* out = r;
    for (int64_t j = 0; j < nsite; ++j) {
        int64_t i = cell_of(t, site[j]);
        /* Cells are reported counting from 1. For the cell 3 of the example above, the caller sees
           4. */
        if (cell) cell[j] = i + 1;
        /* Results are packed site by site, each with its value and then its slope, but only for
           the orders requested. With dorder = {1, 1}, r holds v0, d0, v1, d1 and so on, so it
           needs 2 * nsite elements. */
        if (dorder[0]) *out++ = spline_at(t, i, site[j]);
        if (ndorder > 1 && dorder[1]) *out++ = t->coefficients[2 * i + 1];
    }
    return SDF_OK;
}

/* The integral of the spline from the first knot to s. */
static double integral_to(const sdf_fit_task* t, double s) {
    double sum = 0;
    int64_t last = cell_of(t, s);
    /* Adds the exact area of each whole cell before the cell of s, then the part of that cell from
       its left knot up to s. With x = {0, 1, 3}, y = {1, 3, 2} and s = 2, this gives 2 + 1 * (3 -
       0.25) = 4.75. */
    for (int64_t i = 0; i < last; ++i) {
        double h = t->x[i + 1] - t->x[i];
        sum += h * (t->coefficients[2 * i] + 0.5 * t->coefficients[2 * i + 1] * h);
    }
    /* h is negative when s lies below x[0], so the area there counts with a minus sign. */
    double h = s - t->x[last];
    return sum + h * (t->coefficients[2 * last] + 0.5 * t->coefficients[2 * last + 1] * h);
}

SDF_EXPORT int sdf_df_integrate(void* task, int64_t method, int64_t nlim, const double* llim, int64_t llimhint,
                                const double* rlim, int64_t rlimhint, double* r, int64_t rhint) {
    const sdf_fit_task* t = task;
    if (!t || !t->constructed || nlim < 1 || !llim || !rlim || !r) return SDF_ERROR_ARGUMENT;
    if (method != SDF_METHOD_PP || llimhint != SDF_NO_HINT || rlimhint != SDF_NO_HINT || rhint != SDF_NO_HINT)
        return SDF_ERROR_METHOD;
    /* Each result is F(right) - F(left), so swapped limits give the negative of the integral. */
    for (int64_t j = 0; j < nlim; ++j) r[j] = integral_to(t, rlim[j]) - integral_to(t, llim[j]);
    return SDF_OK;
}

SDF_EXPORT int dfDeleteTask(void** task) {
    if (!task || !*task) return SDF_ERROR_ARGUMENT;
    free(*task);
    *task = NULL;
    return SDF_OK;
}

/* ------------------------------------------------------------ summary statistics */

typedef struct {
    int64_t p, n, storage;
    /* x is the caller's data, stored by address. mean and variance stay null until vsldSSEditTask
       supplies the output arrays. */
    const double* x;
    double* mean;
    double* variance;
} sdf_stat_task;

SDF_EXPORT int sdf_ss_new(void** task, int64_t p, int64_t n, int64_t storage, const double* x) {
    /* At least two observations are needed, because the variance divides by n - 1. */
    if (!task || !x || p < 1 || n < 2) return SDF_ERROR_ARGUMENT;
    if (storage != SDF_SS_ROWS && storage != SDF_SS_COLUMNS) return SDF_ERROR_METHOD;
    sdf_stat_task* t = calloc(1, sizeof *t);
    if (!t) return SDF_ERROR_MEMORY;
    t->p = p;
    t->n = n;
    t->storage = storage;
    t->x = x;
    *task = t;
    return SDF_OK;
}

SDF_EXPORT int vsldSSEditTask(void* task, int parameter, double* address) {
    sdf_stat_task* t = task;
    if (!t || !address) return SDF_ERROR_ARGUMENT;
    if (parameter == SDF_SS_ED_MEAN) t->mean = address;
    else if (parameter == SDF_SS_ED_VARIANCE) t->variance = address;
    else return SDF_ERROR_METHOD;
    return SDF_OK;
}

SDF_EXPORT int vsldSSCompute(void* task, long long estimates, int method) {
    sdf_stat_task* t = task;
    if (!t) return SDF_ERROR_ARGUMENT;
    /* Any estimate bit other than mean and variance makes the whole call fail, and nothing is
       written. */
    if (method != SDF_SS_METHOD_FAST || (estimates & ~(SDF_SS_MEAN | SDF_SS_VARIANCE)) != 0)
        return SDF_ERROR_METHOD;
    /* An output is required only for the estimates actually requested. */
    if (((estimates & SDF_SS_MEAN) && !t->mean) || ((estimates & SDF_SS_VARIANCE) && !t->variance))
        return SDF_ERROR_ARGUMENT;
    for (int64_t i = 0; i < t->p; ++i) {
        double sum = 0, squares = 0;
        /* Row storage keeps each variable's observations together. With p = 3 and n = 5, variable
           2 and observation 0 is x[10] in rows, but x[2] in columns. */
        for (int64_t j = 0; j < t->n; ++j) sum += t->x[t->storage == SDF_SS_ROWS ? i * t->n + j : j * t->p + i];
        double mean = sum / (double)t->n;
        /* Works in two passes: the mean first, then the squared deviations from it. Both are
           computed even when only one of the two estimates is wanted. */
        for (int64_t j = 0; j < t->n; ++j) {
            double d = t->x[t->storage == SDF_SS_ROWS ? i * t->n + j : j * t->p + i] - mean;
            squares += d * d;
        }
        if (estimates & SDF_SS_MEAN) t->mean[i] = mean;
        if (estimates & SDF_SS_VARIANCE) t->variance[i] = squares / (double)(t->n - 1);
    }
    return SDF_OK;
}

SDF_EXPORT int vslSSDeleteTask(void** task) {
    if (!task || !*task) return SDF_ERROR_ARGUMENT;
    free(*task);
    *task = NULL;
    return SDF_OK;
}
