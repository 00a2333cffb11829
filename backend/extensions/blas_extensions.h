// The BLAS extensions (?axpby, i?amin, ?gemmt, ?gemm3m, ?gemm_batch, in
// their Fortran and CBLAS forms) that the back end computes itself where
// the provider chosen for a group lacks them, or its own are known to
// compute wrong: from that provider's ?gemm_,
// or by their definitions (extension_algorithms.h). An illegal argument is
// reported as the provider's own routines report one.
#pragma once

#include "provider_model.h"

namespace wox_backend {

// For a holder of the provider lock, once `symbol` was looked up in the
// libraries of `provider`, chosen for the group, and `found` there (null
// when none defines it): the routine to use. The back end's own computing
// the symbol at the group's integer width where it is one of these
// extensions and the provider lacks it, or has a routine known to compute
// wrong in the implementation its libraries hold (a provider row's name,
// null when unknown); else `found`, which is also kept where the provider
// lacks the routines it would be computed from. The decision trace says
// which.
void* extension_routine(ProviderGroup group, const char* provider, const char* implementation, const char* symbol,
                        void* found);

}  // namespace wox_backend
