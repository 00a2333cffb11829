// Vector math's provider, as the core keeps it: SLEEF's functions in the
// widest vector code the processor runs, libgomp's OpenMP runtime for the
// threads of long vectors (both opened at their first use, through the
// provider sets: the vm and vm_threads groups of providers.tbl), and the
// count of those threads. The interface libraries reach it through
// vector_services.h.
#pragma once

#include <cstddef>

namespace wox_backend {

// Which count of vector math's threads a setting gives: its own
// (WOX_Domain_Set_Num_Threads with WOX_DOMAIN_VML), or the one for all
// domains, which holds while vector math has none of its own.
enum class VectorMathCount { own, all };

// Records a count. A count below 1 changes nothing for all, and removes
// vector math's own. `origin` names the call, for the decision trace.
void set_vector_math_threads(VectorMathCount which, int threads, const char* origin);

// The threads a long vector may share (wox_backend_vm_threads).
int vector_math_threads();

// What computes vector math, for the version string: SLEEF and its vector
// code, or the C library's libm alone (opening SLEEF to know).
void describe_vector_math(char* text, size_t size);

}  // namespace wox_backend
