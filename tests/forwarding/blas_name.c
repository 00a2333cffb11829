/* Lends its soname ("libblas.so.3") to the forwarding tests' program; the
 * library path resolves that name to the entry library at run time. */
__attribute__((visibility("hidden"))) int wox_fwd_blas_name_unused;
