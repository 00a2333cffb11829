// Name forms shared by the table-case tests of the offload BLAS entries.
#pragma once

#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_test {

// The eight exported names of offload BLAS routine `routine` (lower case),
// in the order of the routine's set: for ILP64 and then LP64, the lower-case
// name without and with a trailing underscore, then the upper-case name
// likewise.
inline std::vector<std::string> blas_offload_names(const std::string& routine) {
    std::vector<std::string> names;
    for (const char* width : {"ilp64", "lp64"}) {
        const std::string small = "wox_blas_" + routine + "_omp_offload_" + width;
        const std::string big = upper(small);
        names.insert(names.end(), {small, small + "_", big, big + "_"});
    }
    return names;
}

}  // namespace wox_test
