// Rows of the OpenMP-offload LAPACK tables (LU, inversion and solves; QR,
// Cholesky and triangular; reductions, singular values and eigensolvers),
// checked in the generated fixture (entries.tsv, named by WOX_ENTRIES_TSV).
// The ABI tests prove that every stub does what its row says; these cases
// prove that the rows say the right thing: 30 routines in four precisions,
// each stem with its eight functions in order, each function one name that
// it resolves itself in the device LAPACK library, passed through by a host
// stub with nothing appended and no result; the mixed-case trtri names; and
// no look-alike name beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;
using wox_test::upper;

// One routine: its name in the complex precisions (c, z) and in the real
// ones (d, s), the argument count of each including the offload argument,
// and the group it belongs to.
struct Routine {
    const char* complex_name;
    const char* real_name;
    int complex_count;
    int real_count;
    const char* group;
};

const std::vector<Routine>& routines() {
    static const std::vector<Routine> rows = {
        {"getrf", "getrf", 7, 7, "lu"},
        {"getrf_batch", "getrf_batch", 9, 9, "lu"},
        {"getrf_batch_strided", "getrf_batch_strided", 10, 10, "lu"},
        {"getrfnp", "getrfnp", 6, 6, "lu"},
        {"getrfnp_batch", "getrfnp_batch", 8, 8, "lu"},
        {"getrfnp_batch_strided", "getrfnp_batch_strided", 8, 8, "lu"},
        {"getri", "getri", 8, 8, "solve"},
        {"getri_oop_batch", "getri_oop_batch", 10, 10, "solve"},
        {"getri_oop_batch_strided", "getri_oop_batch_strided", 12, 12, "solve"},
        {"getrs", "getrs", 10, 10, "solve"},
        {"getrs_batch_strided", "getrs_batch_strided", 14, 14, "solve"},
        {"getrsnp_batch_strided", "getrsnp_batch_strided", 12, 12, "solve"},
        {"gels_batch_strided", "gels_batch_strided", 13, 13, "solve"},
        {"geqrf", "geqrf", 9, 9, "qr_chol_tri"},
        {"ungqr", "orgqr", 10, 10, "qr_chol_tri"},
        {"unmqr", "ormqr", 14, 14, "qr_chol_tri"},
        {"potrf", "potrf", 6, 6, "qr_chol_tri"},
        {"potri", "potri", 6, 6, "qr_chol_tri"},
        {"potrs", "potrs", 9, 9, "qr_chol_tri"},
        {"trtri", "trtri", 7, 7, "qr_chol_tri"},
        {"trtrs", "trtrs", 11, 11, "qr_chol_tri"},
        {"gebrd", "gebrd", 12, 12, "reduction_svd"},
        {"gesvd_cmplx", "gesvd_real", 16, 15, "reduction_svd"},
        {"hetrd", "sytrd", 11, 11, "reduction_svd"},
        {"steqr", "steqr", 9, 9, "reduction_svd"},
        {"heev", "syev", 11, 10, "eigen"},
        {"heevd", "syevd", 14, 12, "eigen"},
        {"heevx", "syevx", 22, 21, "eigen"},
        {"hegvd", "sygvd", 17, 15, "eigen"},
        {"hegvx", "sygvx", 25, 24, "eigen"},
    };
    return rows;
}

// One stem: precision letter and routine, its argument count and group.
struct Stem {
    std::string stem;
    int count;
    std::string group;
};

std::vector<Stem> stems() {
    std::vector<Stem> out;
    for (const Routine& routine : routines())
        for (char precision : {'c', 'd', 's', 'z'}) {
            bool complex = precision == 'c' || precision == 'z';
            out.push_back({std::string(1, precision) + (complex ? routine.complex_name : routine.real_name),
                           complex ? routine.complex_count : routine.real_count, routine.group});
        }
    return out;
}

bool is_trtri(const std::string& stem) { return stem.size() == 6 && stem.compare(1, 5, "trtri") == 0; }

// The stem as the upper-case name forms spell it: capitals throughout, but
// for trtri the precision letter only.
std::string upper_stem(const std::string& stem) {
    if (is_trtri(stem)) return upper(stem.substr(0, 1)) + stem.substr(1);
    return upper(stem);
}

// The eight exported names of a stem, in the order they are defined.
std::vector<std::string> offload_names(const std::string& stem) {
    std::vector<std::string> names;
    for (const char* width : {"ilp64", "lp64"}) {
        const std::string lower = "wox_lapack_" + stem + "_omp_offload_" + width;
        const std::string capital = "WOX_LAPACK_" + upper_stem(stem) + "_OMP_OFFLOAD_" + upper(width);
        names.insert(names.end(), {lower, lower + "_", capital, capital + "_"});
    }
    return names;
}

// True for a name of the LAPACK offload family, whatever its stem.
bool family_name(const std::string& name) {
    return (name.rfind("wox_lapack_", 0) == 0 && name.find("_omp_offload") != std::string::npos) ||
           (name.rfind("WOX_LAPACK_", 0) == 0 && name.find("_OMP_OFFLOAD") != std::string::npos);
}

class OffloadLapackTableCases : public wox_test::EntryTableCases {
protected:
    // An offload function of this family: resolved in the device LAPACK
    // library (index 2), no result.
    static void expect_lapack_offload(const std::string& name) { expect_offload_function(name, "sycl:2", "none"); }

    // Functions of the fixture, in file order, that carry a family name.
    static std::vector<std::string> family_functions_in_order() {
        std::vector<std::string> out;
        const char* path = std::getenv("WOX_ENTRIES_TSV");
        std::vector<EntryRow> rows;
        std::string error;
        EXPECT_TRUE(wox_test::load_entries(path, rows, error)) << error;
        for (const EntryRow& row : rows) {
            bool hit = family_name(row.function);
            for (const std::string& alias : row.aliases) hit = hit || family_name(alias);
            if (hit) out.push_back(row.function);
        }
        return out;
    }
};

// Every stem has its eight functions; the five groups give 192, 224, 256,
// 128 and 160 functions, 960 distinct names in all, 120 stems, 30 a
// precision.
TEST_F(OffloadLapackTableCases, EveryStemHasItsEightFunctions) {
    const std::vector<std::pair<std::string, size_t>> stated = {
        {"lu", 192}, {"solve", 224}, {"qr_chol_tri", 256}, {"reduction_svd", 128}, {"eigen", 160}};
    std::set<std::string> seen;
    std::set<std::string> stem_names;
    for (const auto& [group, functions] : stated) {
        SCOPED_TRACE(group);
        size_t count = 0;
        for (const Stem& stem : stems()) {
            if (stem.group != group) continue;
            stem_names.insert(stem.stem);
            for (const std::string& name : offload_names(stem.stem)) {
                expect_lapack_offload(name);
                seen.insert(name);
                ++count;
            }
        }
        EXPECT_EQ(count, functions);
    }
    EXPECT_EQ(stem_names.size(), 120u);
    EXPECT_EQ(seen.size(), 960u);
    for (char precision : {'c', 'd', 's', 'z'})
        EXPECT_EQ(std::count_if(stem_names.begin(), stem_names.end(),
                                [&](const std::string& stem) { return stem[0] == precision; }),
                  30);
}

// The fixture holds no family entry beyond the 960, and each stem's eight
// functions are defined one after the other in the order of the forms.
TEST_F(OffloadLapackTableCases, TablesHoldExactlyTheFamilyInFormOrder) {
    const std::vector<std::string> functions = family_functions_in_order();
    std::set<std::string> expected;
    for (const Stem& stem : stems())
        for (const std::string& name : offload_names(stem.stem)) expected.insert(name);
    EXPECT_EQ(functions.size(), 960u);
    for (const std::string& function : functions) EXPECT_TRUE(expected.count(function)) << function;
    for (const Stem& stem : stems()) {
        SCOPED_TRACE(stem.stem);
        const std::vector<std::string> names = offload_names(stem.stem);
        auto first = std::find(functions.begin(), functions.end(), names[0]);
        ASSERT_NE(first, functions.end());
        ASSERT_GE(functions.end() - first, 8);
        EXPECT_EQ(std::vector<std::string>(first, first + 8), names);
    }
}

// The 16 mixed-case trtri names exist exactly as written and resolve
// themselves; no trtri name is spelt in capitals throughout; the lower-case
// trtri forms are regular.
TEST_F(OffloadLapackTableCases, TrtriUpperCaseFormsKeepTheRoutineInLowerCase) {
    const std::vector<std::string> irregular = {
        "WOX_LAPACK_Ctrtri_OMP_OFFLOAD_ILP64", "WOX_LAPACK_Ctrtri_OMP_OFFLOAD_ILP64_",
        "WOX_LAPACK_Ctrtri_OMP_OFFLOAD_LP64",  "WOX_LAPACK_Ctrtri_OMP_OFFLOAD_LP64_",
        "WOX_LAPACK_Dtrtri_OMP_OFFLOAD_ILP64", "WOX_LAPACK_Dtrtri_OMP_OFFLOAD_ILP64_",
        "WOX_LAPACK_Dtrtri_OMP_OFFLOAD_LP64",  "WOX_LAPACK_Dtrtri_OMP_OFFLOAD_LP64_",
        "WOX_LAPACK_Strtri_OMP_OFFLOAD_ILP64", "WOX_LAPACK_Strtri_OMP_OFFLOAD_ILP64_",
        "WOX_LAPACK_Strtri_OMP_OFFLOAD_LP64",  "WOX_LAPACK_Strtri_OMP_OFFLOAD_LP64_",
        "WOX_LAPACK_Ztrtri_OMP_OFFLOAD_ILP64", "WOX_LAPACK_Ztrtri_OMP_OFFLOAD_ILP64_",
        "WOX_LAPACK_Ztrtri_OMP_OFFLOAD_LP64",  "WOX_LAPACK_Ztrtri_OMP_OFFLOAD_LP64_",
    };
    for (const std::string& name : irregular) {
        expect_lapack_offload(name);
        EXPECT_FALSE(exported(upper(name))) << "all-capital twin of " << name;
    }
    for (const char* name : {"wox_lapack_ctrtri_omp_offload_ilp64", "wox_lapack_strtri_omp_offload_lp64_",
                             "wox_lapack_ztrtri_omp_offload_lp64"})
        expect_lapack_offload(name);
    // Only trtri departs: its neighbours are capitals throughout.
    for (const char* name : {"WOX_LAPACK_CTRTRS_OMP_OFFLOAD_ILP64", "WOX_LAPACK_DPOTRI_OMP_OFFLOAD_LP64_"})
        expect_lapack_offload(name);
    for (const char* name : {"WOX_LAPACK_Ctrtrs_OMP_OFFLOAD_ILP64", "WOX_LAPACK_Dpotri_OMP_OFFLOAD_LP64_"})
        EXPECT_FALSE(exported(name)) << name;
}

// The argument counts that the rows document are those of the host Fortran
// entries of the same routines plus the offload argument: each host entry
// (LP64 and its _64 twin) takes one word fewer, the singular value
// decomposition under its name without the suffix, getrfnp under wox_.
TEST_F(OffloadLapackTableCases, CountsAreTheHostExplicitArgumentsPlusTheOffloadArgument) {
    for (const Stem& stem : stems()) {
        std::string host = stem.stem;
        for (const char* suffix : {"_cmplx", "_real"})
            if (wox_test::ends_with(host, suffix)) host.erase(host.size() - std::string(suffix).size());
        if (host.compare(1, std::string::npos, "getrfnp") == 0) host = "wox_" + host;
        for (const std::string& function : {host, host + "_64"}) {
            SCOPED_TRACE(stem.stem + " / " + function);
            const EntryRow* row = find(function);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->words, stem.count - 1);
        }
    }
}

// Names that differ only in case, trailing underscore or width are entries
// of their own, each resolving its own name; the edge cases of the family
// (the smallest and largest lists, the suffixed singular value stems, the
// batch forms) included.
TEST_F(OffloadLapackTableCases, LookAlikeNamesAreSeparateEntries) {
    expect_separate_entries({
        {"wox_lapack_cgetrf_omp_offload_ilp64", "wox_lapack_cgetrf_omp_offload_ilp64_"},
        {"wox_lapack_cgetrf_omp_offload_ilp64", "WOX_LAPACK_CGETRF_OMP_OFFLOAD_ILP64"},
        {"wox_lapack_cgetrf_omp_offload_ilp64", "wox_lapack_cgetrf_omp_offload_lp64"},
        {"wox_lapack_zgetri_omp_offload_ilp64", "WOX_LAPACK_ZGETRI_OMP_OFFLOAD_ILP64"},
        {"wox_lapack_dpotrf_omp_offload_lp64", "wox_lapack_dpotrf_omp_offload_lp64_"},
        {"wox_lapack_zheev_omp_offload_lp64", "wox_lapack_zheev_omp_offload_lp64_"},
        {"wox_lapack_zgeqrf_omp_offload_lp64", "wox_lapack_zgeqrf_omp_offload_ilp64"},
        {"WOX_LAPACK_Ztrtri_OMP_OFFLOAD_LP64", "WOX_LAPACK_Ztrtri_OMP_OFFLOAD_LP64_"},
        {"WOX_LAPACK_Ztrtri_OMP_OFFLOAD_LP64_", "wox_lapack_ztrtri_omp_offload_lp64_"},
        {"WOX_LAPACK_DGESVD_REAL_OMP_OFFLOAD_LP64_", "WOX_LAPACK_DGESVD_REAL_OMP_OFFLOAD_LP64"},
        {"wox_lapack_cgesvd_cmplx_omp_offload_ilp64", "wox_lapack_zgesvd_cmplx_omp_offload_ilp64"},
        {"wox_lapack_sgetrf_batch_omp_offload_lp64", "wox_lapack_sgetrf_batch_strided_omp_offload_lp64"},
        {"wox_lapack_dgetrf_omp_offload_ilp64", "wox_lapack_dgetrfnp_omp_offload_ilp64"},
        {"WOX_LAPACK_CGETRFNP_BATCH_STRIDED_OMP_OFFLOAD_LP64_", "WOX_LAPACK_CGETRFNP_BATCH_OMP_OFFLOAD_LP64_"},
        {"wox_lapack_sgetrs_batch_strided_omp_offload_lp64", "wox_lapack_sgetrsnp_batch_strided_omp_offload_lp64"},
        {"wox_lapack_cgetri_oop_batch_omp_offload_lp64", "wox_lapack_cgetri_oop_batch_strided_omp_offload_lp64"},
        {"wox_lapack_cpotrf_omp_offload_ilp64", "wox_lapack_cpotri_omp_offload_ilp64"},
        {"wox_lapack_ctrtri_omp_offload_ilp64", "wox_lapack_ctrtrs_omp_offload_ilp64"},
        {"wox_lapack_chegvx_omp_offload_ilp64", "wox_lapack_chegvd_omp_offload_ilp64"},
        {"wox_lapack_dsyevx_omp_offload_lp64", "wox_lapack_dsyevd_omp_offload_lp64"},
        {"wox_lapack_chetrd_omp_offload_ilp64", "wox_lapack_zhetrd_omp_offload_ilp64"},
    });
}

// Names these tables must not produce: forms without a width, with a
// doubled underscore or the host _64 spelling; the least-squares entries
// without _omp_offload; the singular value decomposition without its suffix
// or with the other precision's; symmetric and orthogonal stems in the
// complex precisions and Hermitian and unitary ones in the real precisions.
TEST_F(OffloadLapackTableCases, AbsentNamesAreNotExported) {
    std::vector<std::string> absent = {
        "wox_lapack_cgetrf_omp_offload",           "wox_lapack_cgetrf_omp_offload_",
        "WOX_LAPACK_CGETRF_OMP_OFFLOAD",           "wox_lapack_cgetrf_omp_offload_LP64",
        "WOX_LAPACK_CGETRF_OMP_OFFLOAD_lp64",      "WOX_LAPACK_cgetrf_OMP_OFFLOAD_LP64",
        "WOX_LAPACK_Cgetrf_OMP_OFFLOAD_LP64",      "wox_lapack_cgetrf_omp_offload_lp64__",
        "wox_lapack_cgetrf_omp_offload_64",        "wox_lapack_cgetrf_omp_offload_64_",
        "wox_lapack_cgels_batch_strided_ilp64",    "wox_lapack_cgels_batch_strided_lp64",
        "wox_lapack_cgels_batch_strided",          "WOX_LAPACK_DGELS_BATCH_STRIDED_ILP64_",
        "wox_lapack_wox_cgetrfnp_omp_offload_lp64", "wox_lapack_Ctrtri_omp_offload_ilp64",
    };
    for (const char* stem : {"cgesvd", "dgesvd", "sgesvd", "zgesvd", "cgesvd_real", "zgesvd_real", "dgesvd_cmplx",
                             "sgesvd_cmplx", "csytrd", "zsytrd", "dhetrd", "shetrd", "corgqr", "zormqr", "dungqr",
                             "sunmqr", "csyev", "zsyevd", "dheev", "sheevx", "dhegvd", "ssygvx_real", "cgels",
                             "dgetrs_batch", "zgetrsnp", "sgetri_batch", "cgetrfnp_strided"})
        for (const std::string& name : offload_names(stem)) absent.push_back(name);
    for (const std::string& name : absent) EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
