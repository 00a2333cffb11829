/* The work of the computing stand-in's core library that its interface
 * libraries (sdf_layer.c) call with their integers widened to 64 bits. */
#ifndef SDF_CORE_H
#define SDF_CORE_H

#include <stdint.h>

#include "sdf_codes.h"

/* Gives each marked symbol default visibility, so it is exported from the shared library even when
   other symbols are hidden. */
#define SDF_EXPORT __attribute__((visibility("default")))

/* Advances the stream by one generator step and returns a value strictly between 0 and 1. */
SDF_EXPORT double sdf_next_uniform(void* stream);
/* Every count and code is an int64_t here. The interface libraries widen their own integers to
   this type before they call in. */
SDF_EXPORT int sdf_rng_uniform(int64_t method, void* stream, int64_t n, double* r, double a, double b);
SDF_EXPORT int sdf_rng_gaussian(int64_t method, void* stream, int64_t n, double* r, double a, double sigma);
SDF_EXPORT int sdf_rng_int_uniform(int64_t method, void* stream, int64_t n, int* r, int a, int b);

/* The task keeps the x and y addresses, so both arrays must outlive it. */
SDF_EXPORT int sdf_df_new(void** task, int64_t nx, const double* x, int64_t xhint, int64_t ny, const double* y,
                          int64_t yhint);
SDF_EXPORT int sdf_df_edit_spline(void* task, int64_t order, int64_t type, int64_t bc_type, const double* bc,
                                  int64_t ic_type, const double* ic, double* coefficients, int64_t hint);
SDF_EXPORT int sdf_df_construct(void* task, int64_t format, int64_t method);
SDF_EXPORT int sdf_df_interpolate(void* task, int64_t type, int64_t method, int64_t nsite, const double* site,
                                  int64_t sitehint, int64_t ndorder, const int64_t* dorder, double* r,
                                  int64_t rhint, int64_t* cell);
SDF_EXPORT int sdf_df_integrate(void* task, int64_t method, int64_t nlim, const double* llim, int64_t llimhint,
                                const double* rlim, int64_t rlimhint, double* r, int64_t rhint);

/* x is stored by address and must outlive the task. */
SDF_EXPORT int sdf_ss_new(void** task, int64_t p, int64_t n, int64_t storage, const double* x);

#endif
