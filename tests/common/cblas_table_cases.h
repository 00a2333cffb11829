// The CBLAS naming rule as the table-case tests check it: a routine with C
// name c has up to six entry functions, each resolving its own first name:
//   host LP64   c, c_, C                 (host resolver)
//   host ILP64  c_64, c_64_, C_64        (host resolver)
//   offload     wox_o_omp_offload_ilp64, WOX_O_OMP_OFFLOAD_ILP64,
//               wox_o_omp_offload_lp64,  WOX_O_OMP_OFFLOAD_LP64
//               (device BLAS library 1), o being the offload C name, which
//               differs from c only for the complex dot products (no _sub).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_test {

enum CblasForms : unsigned {
    kLp64 = 1,
    kIlp64 = 2,
    kOffload = 4,  // all four offload functions
    kHostPair = kLp64 | kIlp64,
    kNoIlp64 = kLp64 | kOffload,
    kAllSix = kLp64 | kIlp64 | kOffload,
};

struct CblasFunction {
    std::string name;
    std::set<std::string> aliases;
    const char* resolver;
    unsigned form;
};

inline std::vector<CblasFunction> cblas_functions(const std::string& host, const std::string& offload) {
    const std::string ilp64 = host + "_64";
    const std::string stem = "wox_" + offload + "_omp_offload_";
    return {
        {host, {host + "_", upper(host)}, "host", kLp64},
        {ilp64, {ilp64 + "_", upper(ilp64)}, "host", kIlp64},
        {stem + "ilp64", {}, "sycl:1", kOffload},
        {upper(stem + "ilp64"), {}, "sycl:1", kOffload},
        {stem + "lp64", {}, "sycl:1", kOffload},
        {upper(stem + "lp64"), {}, "sycl:1", kOffload},
    };
}

class CblasTableCases : public EntryTableCases {
protected:
    // The functions of `forms` exist with exactly their names, back-end
    // name, resolver, exit-and-return failure and result; the others export
    // none of their names.
    static void expect_routine(const std::string& host, const std::string& offload, unsigned forms,
                               const std::string& result) {
        for (const CblasFunction& want : cblas_functions(host, offload)) {
            SCOPED_TRACE(want.name);
            if (!(forms & want.form)) {
                EXPECT_FALSE(exported(want.name));
                for (const std::string& alias : want.aliases) EXPECT_FALSE(exported(alias)) << alias;
                continue;
            }
            const EntryRow* row = find(want.name);
            ASSERT_NE(row, nullptr) << "no entry function " << want.name;
            EXPECT_EQ(row->aliases, want.aliases);
            EXPECT_EQ(row->backend, want.name);
            EXPECT_EQ(row->resolver, want.resolver);
            EXPECT_EQ(row->kind, "host");
            EXPECT_EQ(row->fail, "exit");
            EXPECT_EQ(row->result, result);
        }
    }
};

}  // namespace wox_test
