// Rows of the statistics and data-fitting tables, checked in the generated
// fixture (entries.tsv, named by WOX_ENTRIES_TSV) against a model built here
// from the family's own lists: every function with its names, template,
// back-end name and parameter kinds, and which functions share a slot. The
// ABI tests prove that the stubs do what their rows say; these cases prove
// that the rows say what the family needs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::lower;
using wox_test::upper;

// One expected function. Functions with the same `unit` share their slots;
// functions of different units share none.
struct Want {
    std::string name;
    std::set<std::string> aliases;
    std::string kind;
    std::string backend;
    std::string unit;
    std::string params;  // width-dispatch parameter kinds
};

// ---------------------------------------------------------------- data fitting
struct FitName {
    const char* name;
    const char* params;
};

const std::vector<FitName> kDataFitting = {
    {"dfsNewTask1D", "AIPNNPN"},
    {"dfdNewTask1D", "AIPNNPN"},
    {"dfsEditPtr", "HIP"},
    {"dfdEditPtr", "HIP"},
    {"dfsQueryPtr", "HIP"},
    {"dfdQueryPtr", "HIP"},
    {"dfsEditIdxPtr", "HIIP"},
    {"dfdEditIdxPtr", "HIIP"},
    {"dfsQueryIdxPtr", "HIIP"},
    {"dfdQueryIdxPtr", "HIIP"},
    {"dfiEditVal", "HII"},
    {"dfiQueryVal", "HIP"},
    {"dfsEditPPSpline1D", "HIINPNPPN"},
    {"dfdEditPPSpline1D", "HIINPNPPN"},
    {"dfsConstruct1D", "HII"},
    {"dfdConstruct1D", "HII"},
    {"dfsInterpolate1D", "HIIIPNNPPPNP"},
    {"dfdInterpolate1D", "HIIIPNNPPPNP"},
    {"dfsInterpolateEx1D", "HIIIPNNPPPNPPPPPPPPP"},
    {"dfdInterpolateEx1D", "HIIIPNNPPPNPPPPPPPPP"},
    {"dfsIntegrate1D", "HIIPNPNPPPN"},
    {"dfdIntegrate1D", "HIIPNPNPPPN"},
    {"dfsIntegrateEx1D", "HIIPNPNPPPNPPPPPPPP"},
    {"dfdIntegrateEx1D", "HIIPNPNPPPNPPPPPPPP"},
    {"dfsSearchCells1D", "HIIPNPP"},
    {"dfdSearchCells1D", "HIIPNPP"},
    {"dfsSearchCellsEx1D", "HIIPNPPPP"},
    {"dfdSearchCellsEx1D", "HIIPNPPPP"},
};

void add_data_fitting(std::vector<Want>& out) {
    for (const FitName& fit : kDataFitting) {
        const std::string c = fit.name;
        out.push_back({c, {}, "width", c, c, fit.params});
        out.push_back({lower(c) + "_", {}, "width_ref", c, lower(c) + "_", fit.params});
        out.push_back({upper(c) + "_", {}, "width_ref", c, upper(c) + "_", fit.params});
    }
    for (const std::string& name : {"dfDeleteTask", "dfdeletetask_", "DFDELETETASK_"})
        out.push_back({name, {}, "host", "dfDeleteTask", name, ""});
}

// ---------------------------------------------------------------- streams
// The fixture's parameters of a Fortran form that reads by `reads` (one
// letter per C parameter: n interface-width integer, h handle, q 64-bit
// integer, i 32-bit integer, s float, d double, a address passed on).
std::string deref_params(const std::string& reads) {
    std::string list;
    for (char letter : reads) list += std::string(list.empty() ? "" : ",") + letter;
    return "reads=" + list + " spelling=f";
}

struct StreamOperation {
    const char* name;
    bool has_64;
    const char* reads;
};

const std::vector<StreamOperation> kStreams = {
    {"vslNewStreamEx", true, "aiia"},      {"vsliNewAbstractStream", false, "aiaa"},
    {"vsldNewAbstractStream", false, "aiadda"}, {"vslsNewAbstractStream", false, "aiassa"},
    {"vslDeleteStream", true, "a"},        {"vslCopyStream", true, "ah"},
    {"vslCopyStreamState", true, "hh"},    {"vslLeapfrogStream", true, "hii"},
    {"vslSkipAheadStream", true, "hq"},    {"vslSkipAheadStreamEx", true, "hia"},
    {"vslGetStreamStateBrng", false, "h"}, {"vslGetStreamSize", true, "h"},
    {"vslSaveStreamM", true, "ha"},        {"vslLoadStreamM", true, "aa"},
    {"vslGetNumRegBrngs", false, ""},      {"vslRegisterBrng", false, "a"},
    {"vslGetBrngProperties", false, "ia"},
};

void add_streams(std::vector<Want>& out) {
    for (const StreamOperation& op : kStreams) {
        const std::string c = op.name;
        out.push_back({c, {}, "host", c, c, ""});
        if (op.has_64) out.push_back({c + "_64", {}, "host", c, c, ""});
        out.push_back({lower(c) + "_", {}, "deref", c, c, deref_params(op.reads)});
        out.push_back({upper(c) + "_", {}, "deref", c, c, deref_params(op.reads)});
    }
    // The forms of vslNewStream live in the slot of vslNewStreamEx.
    out.push_back({"vslNewStream", {}, "seed_stream", "vslNewStreamEx", "vslNewStreamEx", ""});
    out.push_back({"vslNewStream_64", {}, "seed_stream", "vslNewStreamEx", "vslNewStreamEx", ""});
    out.push_back({"vslnewstream_", {}, "seed_stream_ref", "vslNewStreamEx", "vslNewStreamEx", ""});
    out.push_back({"VSLNEWSTREAM_", {}, "seed_stream_ref", "vslNewStreamEx", "vslNewStreamEx", ""});
    // The file operations: one slot for the C forms, one for the Fortran
    // forms, which resolve the back end's Fortran-convention name.
    for (const std::string& c : {"vslSaveStreamF", "vslLoadStreamF"}) {
        const std::string fortran = lower(c) + "_";
        out.push_back({c, {}, "stream_file", c, c, ""});
        out.push_back({c + "_64", {}, "stream_file", c, c, ""});
        out.push_back({fortran, {}, "host", fortran, fortran, ""});
        out.push_back({upper(c) + "_", {}, "host", fortran, fortran, ""});
    }
}

// ---------------------------------------------------------------- distributions
// Each distribution with what its Fortran forms read for its own
// parameters, after method, stream, n and the result array (n h n a).
const std::vector<std::pair<std::string, std::string>> kDistributions = {
    {"vsRngCauchy", "ss"},        {"vdRngCauchy", "dd"},         {"vsRngExponential", "ss"},
    {"vdRngExponential", "dd"},   {"vsRngGaussian", "ss"},       {"vdRngGaussian", "dd"},
    {"vsRngGaussianMV", "iiaa"},  {"vdRngGaussianMV", "iiaa"},   {"vsRngGumbel", "ss"},
    {"vdRngGumbel", "dd"},        {"vsRngLaplace", "ss"},        {"vdRngLaplace", "dd"},
    {"vsRngLognormal", "ssss"},   {"vdRngLognormal", "dddd"},    {"vsRngRayleigh", "ss"},
    {"vdRngRayleigh", "dd"},      {"vsRngUniform", "ss"},        {"vdRngUniform", "dd"},
    {"vsRngWeibull", "sss"},      {"vdRngWeibull", "ddd"},       {"vsRngBeta", "ssss"},
    {"vdRngBeta", "dddd"},        {"vsRngGamma", "sss"},         {"vdRngGamma", "ddd"},
    {"vsRngChiSquare", "i"},      {"vdRngChiSquare", "i"},       {"viRngBernoulli", "d"},
    {"viRngBinomial", "id"},      {"viRngMultinomial", "iia"},   {"viRngGeometric", "d"},
    {"viRngHypergeometric", "iii"}, {"viRngNegbinomial", "dd"},  {"viRngPoisson", "d"},
    {"viRngPoissonV", "a"},       {"viRngUniform", "ii"},        {"viRngUniformBits", ""},
    {"viRngUniformBits32", ""},   {"viRngUniformBits64", ""},
};

void add_distributions(std::vector<Want>& out) {
    for (const auto& [c, own] : kDistributions) {
        const std::string reads = deref_params("nhna" + own);
        out.push_back({c, {}, "host", c, c, ""});
        out.push_back({c + "_64", {}, "host", c + "_64", c + "_64", ""});
        out.push_back({upper(c) + "_", {}, "deref", c, c, reads});
        out.push_back({lower(c) + "_", {}, "deref", c, c, reads});
    }
    // The second C name of the negative binomial, in the same slot.
    out.push_back({"viRngNegBinomial", {}, "host", "viRngNegbinomial", "viRngNegbinomial", ""});
}

// ---------------------------------------------------------------- summary statistics
// Each C name with what its Fortran forms read: the task creators and
// deletion pass their addresses on; the others read the task.
const std::vector<std::pair<std::string, std::string>> kStatistics = {
    {"vslsSSNewTask", "aaaaaaa"},
    {"vsldSSNewTask", "aaaaaaa"},
    {"vslSSDeleteTask", "a"},
    {"vslsSSEditTask", "hia"},
    {"vsldSSEditTask", "hia"},
    {"vsliSSEditTask", "hia"},
    {"vslsSSEditMoments", "haaaaaaa"},
    {"vsldSSEditMoments", "haaaaaaa"},
    {"vslsSSEditSums", "haaaaaaa"},
    {"vsldSSEditSums", "haaaaaaa"},
    {"vslsSSEditCovCor", "haaaaa"},
    {"vsldSSEditCovCor", "haaaaa"},
    {"vslsSSEditCP", "haaaa"},
    {"vsldSSEditCP", "haaaa"},
    {"vslsSSEditPartialCovCor", "haaaaaaaaa"},
    {"vsldSSEditPartialCovCor", "haaaaaaaaa"},
    {"vslsSSEditQuantiles", "haaaaa"},
    {"vsldSSEditQuantiles", "haaaaa"},
    {"vslsSSEditStreamQuantiles", "haaaaa"},
    {"vsldSSEditStreamQuantiles", "haaaaa"},
    {"vslsSSEditPooledCovariance", "haaaaaa"},
    {"vsldSSEditPooledCovariance", "haaaaaa"},
    {"vslsSSEditRobustCovariance", "haaaaa"},
    {"vsldSSEditRobustCovariance", "haaaaa"},
    {"vslsSSEditOutliersDetection", "haaa"},
    {"vsldSSEditOutliersDetection", "haaa"},
    {"vslsSSEditMissingValues", "haaaaaaaaaa"},
    {"vsldSSEditMissingValues", "haaaaaaaaaa"},
    {"vslsSSEditCorParameterization", "haaaa"},
    {"vsldSSEditCorParameterization", "haaaa"},
    {"vslsSSCompute", "hqi"},
    {"vsldSSCompute", "hqi"},
};

void add_statistics(std::vector<Want>& out) {
    for (const auto& [c, reads] : kStatistics) {
        out.push_back({c, {}, "host", c, c, ""});
        if (c.find("NewTask") != std::string::npos) out.push_back({c + "_64", {}, "host", c + "_64", c + "_64", ""});
        out.push_back({lower(c) + "_", {}, "deref", c, lower(c) + "_", deref_params(reads)});
        out.push_back({upper(c) + "_", {}, "deref", c, upper(c) + "_", deref_params(reads)});
    }
}

// ---------------------------------------------------------------- convolution
std::vector<std::string> convolution_names() {
    std::vector<std::string> out;
    for (const char* kind : {"Conv", "Corr"}) {
        for (const char* word : {"CopyTask", "DeleteTask", "SetDecimation", "SetInternalPrecision", "SetMode",
                                 "SetStart"})
            out.push_back(std::string("vsl") + kind + word);
        for (const char* precision : {"s", "d", "c", "z"})
            for (const char* word :
                 {"NewTask", "NewTask1D", "NewTaskX", "NewTaskX1D", "Exec", "Exec1D", "ExecX", "ExecX1D"})
                out.push_back(std::string("vsl") + precision + kind + word);
    }
    return out;
}

void add_convolution(std::vector<Want>& out) {
    for (const std::string& c : convolution_names()) {
        out.push_back({c, {}, "host", c, c, ""});
        out.push_back({lower(c), {lower(c) + "_", upper(c) + "_"}, "host", lower(c), lower(c), ""});
    }
}

std::vector<Want> family() {
    std::vector<Want> out;
    add_data_fitting(out);
    add_streams(out);
    add_distributions(out);
    add_statistics(out);
    add_convolution(out);
    return out;
}

class VsDfTableCases : public wox_test::EntryTableCases {
protected:
    static const std::vector<Want>& built() {
        static const std::vector<Want> all = family();
        return all;
    }
};

// The family's totals: 563 functions under 715 names, 84 of them
// width-dispatch forms; and no entry beyond the model resolves one of the
// family's back-end names.
TEST_F(VsDfTableCases, FamilyHasItsTotalsAndNothingStray) {
    std::set<std::string> names, backends, functions;
    int width = 0;
    for (const Want& want : built()) {
        functions.insert(want.name);
        names.insert(want.name);
        names.insert(want.aliases.begin(), want.aliases.end());
        backends.insert(want.backend);
        if (want.kind.rfind("width", 0) == 0) ++width;
    }
    EXPECT_EQ(functions.size(), 563u);
    EXPECT_EQ(names.size(), 715u);
    EXPECT_EQ(width, 84);
    for (const auto& [function, row] : rows_)
        if (backends.count(row.backend)) EXPECT_TRUE(functions.count(function)) << function << " resolves " << row.backend;
}

// Every function of the family: its names (no aliases but the convolution
// Fortran entry's), template, back-end name, parameters, host resolver and
// exit-and-return failure.
TEST_F(VsDfTableCases, EveryFunctionHasItsNamesTemplateAndBackEndName) {
    for (const Want& want : built()) {
        SCOPED_TRACE(want.name);
        const wox_test::EntryRow* row = find(want.name);
        ASSERT_NE(row, nullptr) << "no entry function " << want.name;
        EXPECT_EQ(row->aliases, want.aliases);
        EXPECT_EQ(row->kind, want.kind);
        EXPECT_EQ(row->backend, want.backend);
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->fail, "exit");
        EXPECT_EQ(row->params, want.params);
        EXPECT_EQ(row->slots.size(), want.kind.rfind("width", 0) == 0 ? 2u : 1u);
    }
}

// Functions of one unit share their slots, functions of different units
// share none: the eight stream-creation forms, the forms of a stream
// operation and of a distribution share; the forms of a summary-statistics
// or data-fitting name, the _64 form of a distribution, the convolution C
// and Fortran entries and the stream file forms of each language do not.
TEST_F(VsDfTableCases, SlotsAreSharedExactlyWithinAUnit) {
    std::map<std::string, std::vector<std::string>> slots_of_unit;
    std::map<std::string, std::string> unit_of_slot;
    for (const Want& want : built()) {
        SCOPED_TRACE(want.name);
        const wox_test::EntryRow* row = find(want.name);
        ASSERT_NE(row, nullptr);
        auto [it, fresh] = slots_of_unit.emplace(want.unit, row->slots);
        if (!fresh) EXPECT_EQ(row->slots, it->second) << "not in the slot of its unit " << want.unit;
        for (const std::string& slot : row->slots) {
            auto [owner, first] = unit_of_slot.emplace(slot, want.unit);
            if (!first) EXPECT_EQ(owner->second, want.unit) << "slot " << slot << " shared across units";
        }
    }
}

// The two slots of a width-dispatch form: LP64 first, ILP64 second, its
// own (no sibling form fills them).
TEST_F(VsDfTableCases, WidthDispatchFormsHaveAnLp64AndAnIlp64Slot) {
    int forms = 0;
    for (const Want& want : built()) {
        if (want.kind.rfind("width", 0) != 0) continue;
        ++forms;
        const wox_test::EntryRow* row = find(want.name);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(wox_test::ends_with(row->slots.at(0), "_lp")) << want.name;
        EXPECT_TRUE(wox_test::ends_with(row->slots.at(1), "_ilp")) << want.name;
    }
    EXPECT_EQ(forms, 84);
}

// Names the family does not have.
TEST_F(VsDfTableCases, NoFormBeyondTheFamilysNames) {
    for (const std::string name :
         {"dfdNewTask1D_64", "dfdnewtask1d_64_", "dfdnewtask1d", "DFDNEWTASK1D", "dfDeleteTask_64",
          "viRngNegBinomial_64", "vsRngCauchy_64_", "vsrngcauchy", "VSLNEWSTREAM", "vslnewstream_64_",
          "vslGetNumRegBrngs_64", "vslRegisterBrng_64", "vsliNewAbstractStream_64", "vslsavestreamf",
          "vsldSSEditTask_64", "vsldssnewtask_64_", "vsldConvExec_64", "VSLDCONVEXEC", "vsldconvexec__"})
        EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
