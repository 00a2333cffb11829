// The vector-math special functions libm lacks (vdErfInv, vsErfcx, vdI0 and
// kin), as the back end's routines compute them: against reference values
// of higher precision (special_functions.tsv, from mpmath) to 1 ulp in both
// precisions, the strided forms against the unit-stride ones, and the
// special values with the error status they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "wox_vm.h"

namespace {

struct Routines {
    void (*d)(wox_vm_int, const double*, double*);
    void (*s)(wox_vm_int, const float*, float*);
    void (*d_strided)(wox_vm_int, const double*, wox_vm_int, double*, wox_vm_int);
    void (*s_strided)(wox_vm_int, const float*, wox_vm_int, float*, wox_vm_int);
};
#define ROUTINES(name) {#name, {vd##name, vs##name, vd##name##I, vs##name##I}}
const std::map<std::string, Routines> kRoutines = {ROUTINES(ErfInv), ROUTINES(ErfcInv), ROUTINES(CdfNormInv),
                                                   ROUTINES(ExpInt1), ROUTINES(Erfcx), ROUTINES(I0),
                                                   ROUTINES(I1)};
#undef ROUTINES

void compute(const Routines& routines, const std::vector<double>& a, std::vector<double>& r) {
    routines.d(wox_vm_int(a.size()), a.data(), r.data());
}
void compute(const Routines& routines, const std::vector<float>& a, std::vector<float>& r) {
    routines.s(wox_vm_int(a.size()), a.data(), r.data());
}
void compute_strided(const Routines& routines, const double* a, wox_vm_int n, double* r) {
    routines.d_strided(n, a, 2, r, 3);
}
void compute_strided(const Routines& routines, const float* a, wox_vm_int n, float* r) {
    routines.s_strided(n, a, 2, r, 3);
}

// The distance of got from want in units in the last place of Real at want
// (the subnormals' spacing below the normal range).
template <class Real>
long double ulps(Real got, long double want) {
    int exponent = std::numeric_limits<Real>::min_exponent;
    if (want != 0) std::frexp(want, &exponent);
    if (exponent < std::numeric_limits<Real>::min_exponent) exponent = std::numeric_limits<Real>::min_exponent;
    long double spacing = std::ldexp(1.0L, exponent - std::numeric_limits<Real>::digits);
    return std::fabs(static_cast<long double>(got) - want) / spacing;
}

struct Reference {
    std::vector<double> arguments;
    std::vector<long double> values;
};
// The table by function and precision letter.
std::map<std::pair<std::string, char>, Reference> read_table() {
    std::map<std::pair<std::string, char>, Reference> table;
    std::ifstream file(WOX_SPECIAL_FUNCTIONS_TABLE);
    EXPECT_TRUE(file) << "cannot read " << WOX_SPECIAL_FUNCTIONS_TABLE;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, precision, argument, value;
        fields >> name >> precision >> argument >> value;
        Reference& reference = table[{name, precision[0]}];
        reference.arguments.push_back(std::strtod(argument.c_str(), nullptr));
        reference.values.push_back(std::strtold(value.c_str(), nullptr));
    }
    return table;
}

constexpr long double kToleranceUlps = 1;

// Every argument of one function and precision in one call, then the same
// arguments through the strided form (reading every other place, writing
// every third), which must give the same results.
template <class Real>
void check_against_reference(const std::string& name, const Reference& reference) {
    const Routines& routines = kRoutines.at(name);
    std::vector<Real> a(reference.arguments.begin(), reference.arguments.end()), r(a.size());
    vmlClearErrStatus();
    compute(routines, a, r);
    EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_OK) << name << ": no argument is outside the domain";
    long double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        long double error = ulps(r[i], reference.values[i]);
        EXPECT_LE(error, kToleranceUlps) << name << "(" << std::hexfloat << a[i] << ") = " << r[i] << ", want "
                                         << std::defaultfloat << std::setprecision(21) << reference.values[i];
        if (error > worst) worst = error;
    }
    std::printf("%-11s %s: %3zu arguments, at most %.3Lf ulp\n", name.c_str(),
                sizeof(Real) == sizeof(double) ? "double" : "single", a.size(), worst);

    wox_vm_int n = wox_vm_int(a.size());
    std::vector<Real> spread(2 * a.size()), strided(3 * a.size(), Real(-7));
    for (size_t i = 0; i < a.size(); ++i) spread[2 * i] = a[i];
    compute_strided(routines, spread.data(), n, strided.data());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(strided[3 * i], r[i]) << name << "I at " << i;
        EXPECT_EQ(strided[3 * i + 1], Real(-7)) << name << "I wrote between its results";
    }
}

TEST(SpecialFunctions, AgreeWithReferenceToOneUlp) {
    auto table = read_table();
    for (const auto& [name, routines] : kRoutines) {
        for (char precision : {'d', 's'}) {
            auto found = table.find({name, precision});
            ASSERT_NE(found, table.end()) << "the table has no " << precision << " rows for " << name;
            if (precision == 'd')
                check_against_reference<double>(name, found->second);
            else
                check_against_reference<float>(name, found->second);
        }
    }
}

// A special argument, its value (the same in both precisions) and the status
// it leaves.
struct SpecialCase {
    const char* name;
    double argument, value;
    int status;
};
constexpr double kInf = std::numeric_limits<double>::infinity(), kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kOk = WOX_VM_STATUS_OK, kDomain = WOX_VM_STATUS_DOMAIN_ERROR;
const SpecialCase kSpecialCases[] = {
    {"ErfInv", 1, kInf, kOk},         {"ErfInv", -1, -kInf, kOk},       {"ErfInv", -0.0, -0.0, kOk},
    {"ErfInv", 0, 0, kOk},            {"ErfInv", 1.5, kNaN, kDomain},   {"ErfInv", -kInf, kNaN, kDomain},
    {"ErfcInv", 0, kInf, kOk},        {"ErfcInv", 2, -kInf, kOk},       {"ErfcInv", 1, 0, kOk},
    {"ErfcInv", -0.5, kNaN, kDomain}, {"ErfcInv", 2.5, kNaN, kDomain},  {"ErfcInv", kInf, kNaN, kDomain},
    {"CdfNormInv", 0, -kInf, kOk},    {"CdfNormInv", 1, kInf, kOk},     {"CdfNormInv", 0.5, 0, kOk},
    {"CdfNormInv", -0.25, kNaN, kDomain}, {"CdfNormInv", 1.25, kNaN, kDomain},
    {"ExpInt1", 0, kInf, kOk},        {"ExpInt1", -0.0, kInf, kOk},     {"ExpInt1", kInf, 0, kOk},
    {"ExpInt1", 800, 0, kOk},         {"ExpInt1", -1, kNaN, kDomain},   {"ExpInt1", -kInf, kNaN, kDomain},
    {"Erfcx", 0, 1, kOk},             {"Erfcx", kInf, 0, kOk},          {"Erfcx", -kInf, kInf, kOk},
    {"Erfcx", -30, kInf, kOk},        {"I0", 0, 1, kOk},                {"I0", kInf, kInf, kOk},
    {"I0", -kInf, kInf, kOk},         {"I0", 800, kInf, kOk},           {"I0", -800, kInf, kOk},
    {"I1", 0, 0, kOk},                {"I1", -0.0, -0.0, kOk},          {"I1", kInf, kInf, kOk},
    {"I1", -kInf, -kInf, kOk},        {"I1", 800, kInf, kOk},           {"I1", -800, -kInf, kOk},
};

// The same value: NaN for NaN, zeros with their sign.
bool same(double got, double want) {
    if (std::isnan(want)) return std::isnan(got);
    return got == want && std::signbit(got) == std::signbit(want);
}

TEST(SpecialFunctions, SpecialValuesAndDomainErrors) {
    for (const SpecialCase& c : kSpecialCases) {
        const Routines& routines = kRoutines.at(c.name);
        double r;
        float argument_s = float(c.argument), r_s;
        vmlClearErrStatus();
        routines.d(1, &c.argument, &r);
        EXPECT_TRUE(same(r, c.value)) << "vd" << c.name << "(" << c.argument << ") = " << r << ", want " << c.value;
        EXPECT_EQ(vmlGetErrStatus(), c.status) << "vd" << c.name << "(" << c.argument << ")";
        vmlClearErrStatus();
        routines.s(1, &argument_s, &r_s);
        EXPECT_TRUE(same(r_s, c.value)) << "vs" << c.name << "(" << c.argument << ") = " << r_s << ", want "
                                        << c.value;
        EXPECT_EQ(vmlGetErrStatus(), c.status) << "vs" << c.name << "(" << c.argument << ")";
    }
}

// A NaN argument gives a NaN and leaves the status as it was, and single
// precision overflows where its range ends (erfcx(-10) = 5.4e43, I0(100) =
// 1.1e42), in every routine.
TEST(SpecialFunctions, NaNQuietlyAndSingleOverflow) {
    for (const auto& [name, routines] : kRoutines) {
        double nan_d = kNaN, r;
        float nan_s = float(kNaN), r_s;
        vmlClearErrStatus();
        routines.d(1, &nan_d, &r);
        routines.s(1, &nan_s, &r_s);
        EXPECT_TRUE(std::isnan(r) && std::isnan(r_s)) << name;
        EXPECT_EQ(vmlGetErrStatus(), kOk) << name;
    }
    const std::pair<const char*, float> overflows[] = {{"Erfcx", -10}, {"I0", 100}, {"I0", -100}, {"I1", 100}};
    for (auto [name, argument] : overflows) {
        float r;
        kRoutines.at(name).s(1, &argument, &r);
        EXPECT_EQ(std::fabs(r), std::numeric_limits<float>::infinity()) << "vs" << name << "(" << argument << ")";
    }
}

}  // namespace
