// Rows of the offload tables of the random-number generators (continuous
// and integer distributions) and of the summary-statistics compute routine,
// checked in the generated fixture (entries.tsv, named by WOX_ENTRIES_TSV).
// The ABI tests prove that every stub does what its row says; these cases
// prove that the rows say the right thing: eight functions per routine, one
// name each, three by-reference forms and one by-value form per width, each
// resolving its own name exactly as written in its device library (6 for
// random numbers, 7 for summary statistics), exit-and-return failure and an
// int status.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::ends_with;
using wox_test::lower;
using wox_test::upper;

// One routine as the C interface spells it, its group, the number of
// arguments its entries take (the offload argument included; the host
// stub passes every word it gets, so this documents the row) and the
// resolver of its device library.
struct Routine {
    const char* name;
    const char* group;
    int count;
    const char* resolver;
};

const std::vector<Routine>& routines() {
    static const std::vector<Routine> table = {
        // Continuous distributions, double and single precision.
        {"vdRngBeta", "continuous", 9, "sycl:6"},
        {"vsRngBeta", "continuous", 9, "sycl:6"},
        {"vdRngCauchy", "continuous", 7, "sycl:6"},
        {"vsRngCauchy", "continuous", 7, "sycl:6"},
        {"vdRngChiSquare", "continuous", 6, "sycl:6"},
        {"vsRngChiSquare", "continuous", 6, "sycl:6"},
        {"vdRngExponential", "continuous", 7, "sycl:6"},
        {"vsRngExponential", "continuous", 7, "sycl:6"},
        {"vdRngGamma", "continuous", 8, "sycl:6"},
        {"vsRngGamma", "continuous", 8, "sycl:6"},
        {"vdRngGaussian", "continuous", 7, "sycl:6"},
        {"vsRngGaussian", "continuous", 7, "sycl:6"},
        {"vdRngGaussianMV", "continuous", 9, "sycl:6"},
        {"vsRngGaussianMV", "continuous", 9, "sycl:6"},
        {"vdRngGumbel", "continuous", 7, "sycl:6"},
        {"vsRngGumbel", "continuous", 7, "sycl:6"},
        {"vdRngLaplace", "continuous", 7, "sycl:6"},
        {"vsRngLaplace", "continuous", 7, "sycl:6"},
        {"vdRngLognormal", "continuous", 9, "sycl:6"},
        {"vsRngLognormal", "continuous", 9, "sycl:6"},
        {"vdRngRayleigh", "continuous", 7, "sycl:6"},
        {"vsRngRayleigh", "continuous", 7, "sycl:6"},
        {"vdRngUniform", "continuous", 7, "sycl:6"},
        {"vsRngUniform", "continuous", 7, "sycl:6"},
        {"vdRngWeibull", "continuous", 8, "sycl:6"},
        {"vsRngWeibull", "continuous", 8, "sycl:6"},
        // Integer distributions.
        {"viRngBernoulli", "integer", 6, "sycl:6"},
        {"viRngBinomial", "integer", 7, "sycl:6"},
        {"viRngGeometric", "integer", 6, "sycl:6"},
        {"viRngHypergeometric", "integer", 8, "sycl:6"},
        {"viRngMultinomial", "integer", 8, "sycl:6"},
        {"viRngNegbinomial", "integer", 7, "sycl:6"},
        {"viRngPoisson", "integer", 6, "sycl:6"},
        {"viRngPoissonV", "integer", 6, "sycl:6"},
        {"viRngUniform", "integer", 7, "sycl:6"},
        {"viRngUniformBits", "integer", 5, "sycl:6"},
        {"viRngUniformBits32", "integer", 5, "sycl:6"},
        {"viRngUniformBits64", "integer", 5, "sycl:6"},
        // Summary statistics: their own device library.
        {"dSSCompute", "stats", 4, "sycl:7"},
        {"sSSCompute", "stats", 4, "sycl:7"},
    };
    return table;
}

// The eight exported names of a routine, in the family's order. The third
// (upper-case, 64-bit) form of the multivariate Gaussian routines drops the
// M; every other form keeps it.
std::vector<std::string> eight_names(const std::string& routine) {
    const std::string x = lower(routine);
    const std::string big = upper(routine);
    std::string third = big;
    if (ends_with(big, "GAUSSIANMV")) third = big.substr(0, big.size() - 2) + "V";
    return {
        "wox_vsl_" + x + "_omp_offload",       "wox_vsl_" + x + "_omp_offload_",
        "WOX_VSL_" + third + "_OMP_OFFLOAD",   "wox_vsl_" + routine + "_omp_offload_ilp64",
        "wox_vsl_" + x + "_omp_offload_lp64",  "wox_vsl_" + x + "_omp_offload_lp64_",
        "WOX_VSL_" + big + "_OMP_OFFLOAD_LP64", "wox_vsl_" + routine + "_omp_offload_lp64",
    };
}

class OffloadRngStatsTableCases : public wox_test::EntryTableCases {
protected:
    // Every entry function of the statistics offload family: a name that,
    // in lower case, starts with wox_vsl_ and holds _omp_offload.
    static std::set<std::string> family_functions() {
        std::set<std::string> out;
        for (const auto& [function, row] : rows_) {
            const std::string name = lower(function);
            if (name.rfind("wox_vsl_", 0) == 0 && name.find("_omp_offload") != std::string::npos)
                out.insert(function);
        }
        return out;
    }
};

// Every routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in its device library, passing
// its words on untouched, with exit-and-return failure and a status result.
TEST_F(OffloadRngStatsTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.name);
        const std::vector<std::string> names = eight_names(routine.name);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
        for (const std::string& name : names) expect_offload_function(name, routine.resolver, "status");
    }
}

// The family has exactly the listed routines' entries, nothing stray, and
// the stated totals: 26 continuous routines (208 entries), 12 integer ones
// (96), 304 random-number entries in library 6, 2 summary-statistics
// routines (16 entries) in library 7; 320 names, 320 back-end names.
TEST_F(OffloadRngStatsTableCases, FamilyHasItsTotals) {
    std::set<std::string> expected;
    std::map<std::string, int> routines_per_group, entries_per_group, per_resolver;
    for (const Routine& routine : routines()) {
        ++routines_per_group[routine.group];
        for (const std::string& name : eight_names(routine.name)) {
            expected.insert(name);
            ++entries_per_group[routine.group];
        }
    }
    const std::set<std::string> functions = family_functions();
    EXPECT_EQ(functions, expected);

    std::set<std::string> backends;
    int names = 0;
    for (const std::string& function : functions) {
        const wox_test::EntryRow* row = find(function);
        ++per_resolver[row->resolver];
        names += 1 + static_cast<int>(row->aliases.size());
        backends.insert(row->backend);
    }
    EXPECT_EQ(routines_per_group["continuous"], 26);
    EXPECT_EQ(routines_per_group["integer"], 12);
    EXPECT_EQ(routines_per_group["stats"], 2);
    EXPECT_EQ(entries_per_group["continuous"], 208);
    EXPECT_EQ(entries_per_group["integer"], 96);
    EXPECT_EQ(entries_per_group["stats"], 16);
    EXPECT_EQ(per_resolver["sycl:6"], 304);
    EXPECT_EQ(per_resolver["sycl:7"], 16);
    EXPECT_EQ(per_resolver.size(), 2u);
    EXPECT_EQ(names, 320);
    EXPECT_EQ(backends.size(), 320u);
}

// The two irregular upper-case multivariate Gaussian names: exported and
// resolved exactly as spelt, without the M; the regular spelling of that
// form does not exist, and the other forms keep the M.
TEST_F(OffloadRngStatsTableCases, MultivariateGaussianThirdFormLacksTheM) {
    for (const std::string name : {"WOX_VSL_VDRNGGAUSSIANV_OMP_OFFLOAD", "WOX_VSL_VSRNGGAUSSIANV_OMP_OFFLOAD"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "sycl:6");
    }
    for (const std::string name :
         {"WOX_VSL_VDRNGGAUSSIANMV_OMP_OFFLOAD", "WOX_VSL_VSRNGGAUSSIANMV_OMP_OFFLOAD",
          "WOX_VSL_VDRNGGAUSSIANV_OMP_OFFLOAD_LP64", "WOX_VSL_VSRNGGAUSSIANV_OMP_OFFLOAD_LP64",
          "wox_vsl_vdrnggaussianv_omp_offload", "wox_vsl_vdrnggaussianv_omp_offload_",
          "wox_vsl_vdRngGaussianV_omp_offload_ilp64", "wox_vsl_vsRngGaussianV_omp_offload_lp64"})
        EXPECT_FALSE(exported(name)) << name;
    for (const std::string name :
         {"wox_vsl_vdrnggaussianmv_omp_offload", "wox_vsl_vdrnggaussianmv_omp_offload_",
          "wox_vsl_vdRngGaussianMV_omp_offload_ilp64", "WOX_VSL_VDRNGGAUSSIANMV_OMP_OFFLOAD_LP64",
          "WOX_VSL_VSRNGGAUSSIANMV_OMP_OFFLOAD_LP64", "wox_vsl_vsRngGaussianMV_omp_offload_lp64"})
        EXPECT_TRUE(exported(name)) << name;
}

// Look-alike entries stay apart: the by-value and by-reference forms of one
// width (same letters, other case), trailing underscore, the two widths,
// the two precisions, generators whose names are prefixes of others, and
// the real and integer uniform generators.
TEST_F(OffloadRngStatsTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"wox_vsl_vdRngBeta_omp_offload_lp64", "wox_vsl_vdrngbeta_omp_offload_lp64"},
        {"wox_vsl_vdrngbeta_omp_offload", "wox_vsl_vdrngbeta_omp_offload_"},
        {"wox_vsl_vdrngbeta_omp_offload", "WOX_VSL_VDRNGBETA_OMP_OFFLOAD"},
        {"wox_vsl_vdrngbeta_omp_offload", "wox_vsl_vdrngbeta_omp_offload_lp64"},
        {"wox_vsl_vdRngBeta_omp_offload_ilp64", "wox_vsl_vdRngBeta_omp_offload_lp64"},
        {"wox_vsl_vdRngBeta_omp_offload_ilp64", "wox_vsl_vdrngbeta_omp_offload"},
        {"WOX_VSL_VDRNGBETA_OMP_OFFLOAD", "WOX_VSL_VDRNGBETA_OMP_OFFLOAD_LP64"},
        {"wox_vsl_vdRngBeta_omp_offload_lp64", "wox_vsl_vsRngBeta_omp_offload_lp64"},
        {"wox_vsl_vdRngChiSquare_omp_offload_ilp64", "wox_vsl_vdRngChiSquare_omp_offload_lp64"},
        {"wox_vsl_vdRngGaussian_omp_offload_lp64", "wox_vsl_vdRngGaussianMV_omp_offload_lp64"},
        {"WOX_VSL_VDRNGGAUSSIANV_OMP_OFFLOAD", "WOX_VSL_VDRNGGAUSSIAN_OMP_OFFLOAD"},
        {"WOX_VSL_VDRNGGAUSSIANV_OMP_OFFLOAD", "WOX_VSL_VSRNGGAUSSIANV_OMP_OFFLOAD"},
        {"wox_vsl_vdRngUniform_omp_offload_lp64", "wox_vsl_viRngUniform_omp_offload_lp64"},
        {"wox_vsl_vsRngUniform_omp_offload_lp64", "wox_vsl_viRngUniform_omp_offload_lp64"},
        {"wox_vsl_viRngUniform_omp_offload_lp64", "wox_vsl_viRngUniformBits_omp_offload_lp64"},
        {"wox_vsl_viRngUniformBits_omp_offload_lp64", "wox_vsl_viRngUniformBits32_omp_offload_lp64"},
        {"wox_vsl_viRngUniformBits32_omp_offload_lp64", "wox_vsl_viRngUniformBits64_omp_offload_lp64"},
        {"wox_vsl_viRngPoisson_omp_offload_ilp64", "wox_vsl_viRngPoissonV_omp_offload_ilp64"},
        {"wox_vsl_virngpoisson_omp_offload", "wox_vsl_virngpoisson_omp_offload_"},
        {"wox_vsl_viRngBinomial_omp_offload_lp64", "wox_vsl_viRngNegbinomial_omp_offload_lp64"},
        {"wox_vsl_viRngNegbinomial_omp_offload_lp64", "wox_vsl_virngnegbinomial_omp_offload_lp64"},
        {"wox_vsl_viRngGeometric_omp_offload_lp64", "wox_vsl_viRngHypergeometric_omp_offload_lp64"},
        {"wox_vsl_dSSCompute_omp_offload_lp64", "wox_vsl_sSSCompute_omp_offload_lp64"},
        {"wox_vsl_dSSCompute_omp_offload_lp64", "wox_vsl_dsscompute_omp_offload_lp64"},
        {"WOX_VSL_DSSCOMPUTE_OMP_OFFLOAD", "WOX_VSL_SSSCOMPUTE_OMP_OFFLOAD"},
    });
}

// Random numbers and summary statistics use different device libraries.
TEST_F(OffloadRngStatsTableCases, StatisticsAndRandomNumbersUseTheirOwnDeviceLibraries) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wox_vsl_dSSCompute_omp_offload_lp64", "sycl:7"},
        {"WOX_VSL_SSSCOMPUTE_OMP_OFFLOAD", "sycl:7"},
        {"wox_vsl_viRngUniform_omp_offload_lp64", "sycl:6"},
        {"wox_vsl_vdRngBeta_omp_offload_ilp64", "sycl:6"},
    };
    for (const auto& [name, resolver] : cases) {
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->resolver, resolver) << name;
    }
}

// Names the tables must not produce: trailing underscores on upper-case
// forms, a width suffix on the 64-bit by-reference forms or none on the
// by-value forms, upper-case width suffixes on lower-case names, the
// spelling NegBinomial, and the host routine names or source unit names in
// place of the statistics stems.
TEST_F(OffloadRngStatsTableCases, IrregularSpellingsDoNotExist) {
    const std::vector<std::string> absent = {
        "WOX_VSL_VDRNGBETA_OMP_OFFLOAD_",
        "WOX_VSL_VDRNGBETA_OMP_OFFLOAD_LP64_",
        "WOX_VSL_VDRNGBETA_OMP_OFFLOAD_ILP64",
        "WOX_VSL_VIRNGBERNOULLI_OMP_OFFLOAD_",
        "WOX_VSL_DSSCOMPUTE_OMP_OFFLOAD_LP64_",
        "wox_vsl_vdrngbeta_omp_offload_ilp64",
        "wox_vsl_vdrngbeta_omp_offload_ilp64_",
        "wox_vsl_vdRngBeta_omp_offload",
        "wox_vsl_vdRngBeta_omp_offload_",
        "wox_vsl_vdRngBeta_omp_offload_lp64_",
        "wox_vsl_vdRngBeta_omp_offload_LP64",
        "wox_vsl_dsscompute_omp_offload_ilp64",
        "wox_vsl_viRngNegBinomial_omp_offload_ilp64",
        "wox_vsl_viRngNegBinomial_omp_offload_lp64",
        "wox_vsl_vdsscompute_omp_offload",
        "wox_vsl_vssscompute_omp_offload_lp64",
        "wox_vsl_vsldSSCompute_omp_offload_lp64",
        "wox_vsl_vslsSSCompute_omp_offload_ilp64",
        "wox_vsl_vdrngbeta_omp_rt",
        "vdrngbeta_omp_rt",
    };
    for (const std::string& name : absent) EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
