/* Preprocessed at build time (cc -E -P) for api_headers: the declarations
 * of the system's CBLAS, LAPACKE and LAPACK headers, with the names of their
 * integer and complex types kept as written (each macro stands for itself),
 * so that the _64 forms derived from them can widen exactly those. */
#define CBLAS_INT CBLAS_INT
#define lapack_int lapack_int
#define lapack_logical lapack_logical
#define LAPACK_COMPLEX_CUSTOM
#define lapack_complex_float lapack_complex_float
#define lapack_complex_double lapack_complex_double
#include <cblas.h>
#include <lapacke.h>
#include <lapacke_utils.h>
