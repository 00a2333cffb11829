/* An interface library of the computing stand-in back end (installed under
 * the four interface-layer file names): the routines whose integers have the
 * width of the layer, SDF_INT (int32_t for the LP64 libraries, int64_t for
 * the ILP64 ones), widened here and passed to the core. Integer arrays the
 * caller passes (derivative orders, cells, the statistics sizes) are of the
 * layer's width too. */
#include <stdlib.h>

#include "sdf_core.h"

/* SDF_INT is set when each interface library is built, and it fixes the width that callers of that
   library pass. */
typedef SDF_INT sdf_int;

SDF_EXPORT int vdRngUniform(sdf_int method, void* stream, sdf_int n, double* r, double a, double b) {
    /* The layer-width method and n widen to int64_t in the call itself, so negative values keep
       their sign on the way to the core. */
    return sdf_rng_uniform(method, stream, n, r, a, b);
}

SDF_EXPORT int vsRngUniform(sdf_int method, void* stream, sdf_int n, float* r, float a, float b) {
    /* These checks come first because the loop below calls the core only once per element. With n
       = 0 the function returns SDF_OK without checking the method or the stream. */
    if (n < 0 || (n > 0 && !r)) return SDF_ERROR_ARGUMENT;
    for (sdf_int i = 0; i < n; ++i) {
        double value;
        /* Drawing one double per element consumes the stream exactly as vdRngUniform would. The
           float results are those double values rounded. If a call fails part way, the earlier
           elements stay written and the stream stays advanced. */
        int status = sdf_rng_uniform(method, stream, 1, &value, a, b);
        if (status != SDF_OK) return status;
        r[i] = (float)value;
    }
    return SDF_OK;
}

SDF_EXPORT int vdRngGaussian(sdf_int method, void* stream, sdf_int n, double* r, double a, double sigma) {
    return sdf_rng_gaussian(method, stream, n, r, a, sigma);
}

SDF_EXPORT int viRngUniform(sdf_int method, void* stream, sdf_int n, int* r, int a, int b) {
    return sdf_rng_int_uniform(method, stream, n, r, a, b);
}

SDF_EXPORT int dfdNewTask1D(void** task, sdf_int nx, const double* x, sdf_int xhint, sdf_int ny, const double* y,
                            sdf_int yhint) {
    return sdf_df_new(task, nx, x, xhint, ny, y, yhint);
}

SDF_EXPORT int dfdEditPPSpline1D(void* task, sdf_int order, sdf_int type, sdf_int bc_type, const double* bc,
                                 sdf_int ic_type, const double* ic, double* coefficients, sdf_int hint) {
    return sdf_df_edit_spline(task, order, type, bc_type, bc, ic_type, ic, coefficients, hint);
}

SDF_EXPORT int dfdConstruct1D(void* task, sdf_int format, sdf_int method) {
    return sdf_df_construct(task, format, method);
}

SDF_EXPORT int dfdInterpolate1D(void* task, sdf_int type, sdf_int method, sdf_int nsite, const double* site,
                                sdf_int sitehint, sdf_int ndorder, const sdf_int* dorder, const double* datahint,
                                double* r, sdf_int rhint, sdf_int* cell) {
    (void)datahint;
    if (ndorder < 1 || ndorder > 2 || !dorder || nsite < 1) return SDF_ERROR_ARGUMENT;
    /* The caller's layer-width orders are copied into int64 values for the core. A missing second
       order counts as 0, meaning no derivative. */
    int64_t orders[2] = {dorder[0], ndorder > 1 ? dorder[1] : 0};
    int64_t* cells = NULL;
    /* The core writes its cells as int64 values, so they go to a temporary buffer of nsite
       entries. That buffer is needed only when the caller asked for cells. */
    if (cell && !(cells = malloc((size_t)nsite * sizeof *cells))) return SDF_ERROR_MEMORY;
    int status = sdf_df_interpolate(task, type, method, nsite, site, sitehint, ndorder, orders, r, rhint, cells);
    /* Cells are narrowed back to the layer width only on success; after a failure the caller's
       array stays untouched. */
    if (cells && status == SDF_OK)
        for (sdf_int j = 0; j < nsite; ++j) cell[j] = (sdf_int)cells[j];
    free(cells);
    return status;
}

SDF_EXPORT int dfdIntegrate1D(void* task, sdf_int method, sdf_int nlim, const double* llim, sdf_int llimhint,
                              const double* rlim, sdf_int rlimhint, const double* ldatahint,
                              const double* rdatahint, double* r, sdf_int rhint) {
    (void)ldatahint;
    (void)rdatahint;
    return sdf_df_integrate(task, method, nlim, llim, llimhint, rlim, rlimhint, r, rhint);
}

SDF_EXPORT int vsldSSNewTask(void** task, const sdf_int* p, const sdf_int* n, const sdf_int* storage,
                             const double* x, const double* weights, const sdf_int* indices) {
    /* Sizes are read through pointers, in the style of Fortran arguments. The weights and indices
       arrays are not supported and must be null. */
    if (!p || !n || !storage || weights || indices) return SDF_ERROR_ARGUMENT;
    return sdf_ss_new(task, *p, *n, *storage, x);
}
