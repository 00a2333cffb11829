// Vector math over SLEEF, through the entry library into the open back end
// (build/backend), each suite in processes of its own with the settings
// its CTest names give: the vector code narrowed, the threading layer, a
// core without SLEEF or with a SLEEF that lacks functions.
// (Their accuracy against MPFR: test_vector_math_accuracy.cpp.)
//   - SpecialValues: NaNs, infinities, signed zeros, overflow, underflow,
//     subnormals and the thresholds where SLEEF's value is not libm's, as
//     the C library gives them, with its domain-error status;
//   - Arrays: tails, strides, in place, a repeated exponent, the mode and
//     _64 forms, nothing read or written past the arrays;
//   - Determinism: a lane's result whatever the call's length, the lane's
//     place and its neighbours, in every vector code;
//   - VectorThreads (and VectorThreadsSequential): the count, threads only
//     from the first long call on, a forked child, the status of a domain
//     error seen on another thread;
//   - OpenmpEnvironment: the default count OMP_NUM_THREADS gives, with the
//     setters over it (in processes of their own, OpenmpEnvironmentChild);
//   - SleefLoading, WithoutSleef, PartialSleef: when SLEEF is opened, and
//     what computes where it is missing or lacks a function.
#include <dirent.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "openmp_environment.h"
#include "probe_process.h"
#include "wox_rt_support.h"
#include "wox_vm.h"

namespace {

// ---------------------------------------------------------------- setting

// The vector code a run narrows to (WOX_BACKEND_TEST_VECTOR_CODE), "" for
// the widest the processor runs.
std::string narrowed_code() {
    const char* code = std::getenv("WOX_BACKEND_TEST_VECTOR_CODE");
    return code ? code : "";
}

// Whether the processor runs the code the run asks for.
bool processor_runs_narrowed_code() {
    const std::string code = narrowed_code();
    __builtin_cpu_init();
    if (code == "avx2") return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (code == "avx512f") return __builtin_cpu_supports("avx512f");
    return true;
}

// The label of the code the back end computes with, as its version string
// names it.
std::string expected_code_label() {
    const std::string code = narrowed_code();
    __builtin_cpu_init();
    if (code == "sse2") return "SSE2";
    if (code == "avx2" || !__builtin_cpu_supports("avx512f"))
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? "AVX2" : "SSE2";
    return "AVX-512";
}

bool sleef_installed() { return access(WOX_PROVIDER_LIBDIR "/libsleef.so.3", R_OK) == 0; }

#define REQUIRE_SLEEF()                                                                                     \
    if (!sleef_installed()) GTEST_SKIP() << "SLEEF (libsleef3) is not installed: vector math computes with libm"; \
    if (!processor_runs_narrowed_code()) GTEST_SKIP() << "the processor does not run " << narrowed_code()

// True when the process maps the file (symbolic links resolved).
bool mapped(const std::string& file_name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(file_name) != std::string::npos) return true;
    return false;
}

int task_count() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

int processors() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

std::string version_string() {
    char text[1536];
    WOX_Get_Version_String(text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- numbers

// |got - want| in units of the last place of want rounded to T (subnormal
// ones below the normal range); 0 for an overflow, or a NaN (a pole), both
// give.
template <typename T>
double ulp_error(T got, long double want) {
    if (std::isnan(want)) return std::isnan(got) ? 0 : INFINITY;
    const T rounded = static_cast<T>(want);
    if (std::isinf(rounded)) return got == rounded ? 0 : INFINITY;
    if (std::isnan(got)) return INFINITY;
    int exponent = 0;
    std::frexp(want, &exponent);
    const int lowest = std::numeric_limits<T>::min_exponent, digits = std::numeric_limits<T>::digits;
    const long double ulp = std::ldexp(1.0L, std::max(exponent, lowest) - digits);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// sin(pi x), cos(pi x) with x reduced exactly first.
long double sinpi_reference(long double x) {
    long double r = std::remainder(std::fabs(x), 2.0L);
    if (r > 0.5L) r = 1 - r;
    if (r < -0.5L) r = -1 - r;
    const long double s = std::sin(3.14159265358979323846264338327950288L * r);
    return std::signbit(x) ? -s : s;
}
long double cospi_reference(long double x) {
    const long double r = std::fabs(std::remainder(x, 2.0L));
    const long double pi = 3.14159265358979323846264338327950288L;
    return r < 0.25L ? std::cos(pi * r) : std::sin(pi * (0.5L - r));
}

// Arguments of a range: uniform, or uniform in the logarithm of the
// magnitude (both ends of one sign), its ends included.
struct Range {
    double low, high;
    bool logarithmic = false;
};

template <typename T>
std::vector<T> arguments(const Range& range, size_t count, unsigned seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<T> values{static_cast<T>(range.low), static_cast<T>(range.high)};
    const bool negative = range.high < 0;
    const double low = negative ? -range.high : range.low, high = negative ? -range.low : range.high;
    while (values.size() < count) {
        double value = range.logarithmic ? std::exp(std::log(low) + unit(engine) * (std::log(high) - std::log(low)))
                                         : low + unit(engine) * (high - low);
        values.push_back(static_cast<T>(negative ? -value : value));
    }
    return values;
}

constexpr double kDoubleTiny = 4.9406564584124654e-324;

// ---------------------------------------------------------------- special values

// The C library's value class of a result: the same NaN-ness, infinity,
// zero with its sign; a finite value, subnormal included, within a few ulp
// of libm's (which may itself be a few off).
template <typename T>
::testing::AssertionResult as_the_c_library(T got, T want) {
    bool same;
    if (std::isnan(want)) {
        same = std::isnan(got);
    } else if (std::isinf(want) || want == 0) {
        same = got == want && std::signbit(got) == std::signbit(want);
    } else {
        same = std::isfinite(got) && std::signbit(got) == std::signbit(want) && ulp_error<T>(got, want) <= 8;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << std::hexfloat << got << ", the C library gives " << want;
}

// IEEE's sinPi and cosPi, exact zeros signed so, as the back end's libm
// path computes them.
double sinpi_expected(double x) {
    if (!std::isfinite(x)) return NAN;
    const double value = static_cast<double>(sinpi_reference(x));
    return value == 0 ? std::copysign(0.0, x) : value;
}
double cospi_expected(double x) {
    if (!std::isfinite(x)) return NAN;
    const double value = static_cast<double>(cospi_reference(x));
    return value == 0 ? 0.0 : value;
}
double powr_expected(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (x < 0 || (x == 0 && y == 0) || (std::isinf(x) && y == 0) || (x == 1 && std::isinf(y))) return NAN;
    return std::pow(std::fabs(x), y);
}

struct SpecialRow {
    const char* name;
    void (*d)(wox_vm_int, const double*, double*);
    void (*s)(wox_vm_int, const float*, float*);
    std::function<double(double)> libm_d;
    std::function<float(float)> libm_s;
};

std::vector<double> special_arguments() {
    std::vector<double> values = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, kDoubleTiny, -kDoubleTiny, 1e-310,
                                  -1e-320, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 1, -1, 0.5, -0.5, 2, -2, 3, -4,
                                  1.5, -2.5, 1e300, -1e300, 1e22, -1e22, 1e154, 1e200, 1e307, 1.5e308,
                                  // exp, exp2, exp10 near their overflow and underflow
                                  709.782712893384, 709.79, -708.4, -745.13321910194122, -745.2, 1023.99, 1024,
                                  -1074, -1075.5, 308.25, 308.3, -323.6, -324.5,
                                  // sinh and cosh where SLEEF overflows early, and after
                                  709.5, -709.9, 710.47, 710.48,
                                  // log1p at -1, tgamma and lgamma at poles and underflow
                                  -1 + 1e-16, -171.5, -180.5, -184.5, -190.5, 171.62, 171.7, 2.5e305, 2.6e305,
                                  // sinpi and cospi beyond SLEEF's exact reduction
                                  0x1p26, 0x1p26 + 0.5, 0x1p30 + 0.5, 0x1p52 + 1, 0x1p53, -0x1p40 - 0.5,
                                  // float's thresholds
                                  88.72, 88.8, 89, 89.5, -103.9, -104, 1e19, 1e20, 1e38, 3e38, 0x1p21, 0x1p22 + 0.5,
                                  -0x1p23 + 0.5, 1e-38, 1e-40, 1e-45, 35.1, -39.5, -45.5};
    return values;
}

const std::vector<SpecialRow>& special_table() {
    auto d = [](double (*f)(double)) { return std::function<double(double)>(f); };
    auto s = [](float (*f)(float)) { return std::function<float(float)>(f); };
    static const std::vector<SpecialRow> table = {
        {"Exp", vdExp, vsExp, d(exp), s(expf)},
        {"Exp2", vdExp2, vsExp2, d(exp2), s(exp2f)},
        {"Exp10", vdExp10, vsExp10, [](double x) { return std::pow(10.0, x); },
         [](float x) { return std::pow(10.0f, x); }},
        {"Expm1", vdExpm1, vsExpm1, d(expm1), s(expm1f)},
        {"Ln", vdLn, vsLn, d(log), s(logf)},
        {"Log2", vdLog2, vsLog2, d(log2), s(log2f)},
        {"Log10", vdLog10, vsLog10, d(log10), s(log10f)},
        {"Log1p", vdLog1p, vsLog1p, d(log1p), s(log1pf)},
        {"Sin", vdSin, vsSin, d(sin), s(sinf)},
        {"Cos", vdCos, vsCos, d(cos), s(cosf)},
        {"Tan", vdTan, vsTan, d(tan), s(tanf)},
        {"Asin", vdAsin, vsAsin, d(asin), s(asinf)},
        {"Acos", vdAcos, vsAcos, d(acos), s(acosf)},
        {"Atan", vdAtan, vsAtan, d(atan), s(atanf)},
        {"Sinh", vdSinh, vsSinh, d(sinh), s(sinhf)},
        {"Cosh", vdCosh, vsCosh, d(cosh), s(coshf)},
        {"Tanh", vdTanh, vsTanh, d(tanh), s(tanhf)},
        {"Asinh", vdAsinh, vsAsinh, d(asinh), s(asinhf)},
        {"Acosh", vdAcosh, vsAcosh, d(acosh), s(acoshf)},
        {"Atanh", vdAtanh, vsAtanh, d(atanh), s(atanhf)},
        {"Cbrt", vdCbrt, vsCbrt, d(cbrt), s(cbrtf)},
        {"Sqrt", vdSqrt, vsSqrt, d(sqrt), s(sqrtf)},
        {"Erf", vdErf, vsErf, d(erf), s(erff)},
        {"TGamma", vdTGamma, vsTGamma, d(tgamma), s(tgammaf)},
        {"LGamma", vdLGamma, vsLGamma, d(lgamma), s(lgammaf)},
        {"Sinpi", vdSinpi, vsSinpi, sinpi_expected, [](float x) { return static_cast<float>(sinpi_expected(x)); }},
        {"Cospi", vdCospi, vsCospi, cospi_expected, [](float x) { return static_cast<float>(cospi_expected(x)); }},
        {"Pow3o2", vdPow3o2, vsPow3o2, [](double x) { return std::pow(x, 1.5); },
         [](float x) { return std::pow(x, 1.5f); }},
    };
    return table;
}

// Each special argument alone (n = 1) and all of them in one vector give
// the C library's class of value, and the domain-error status where it
// gives a NaN for an argument that is not.
template <typename T, typename Routine, typename Libm>
void expect_special_values(const char* name, Routine routine, const Libm& libm) {
    std::vector<T> a;
    for (double value : special_arguments()) a.push_back(static_cast<T>(value));
    std::vector<T> r(a.size());
    vmlClearErrStatus();
    routine(static_cast<wox_vm_int>(a.size()), a.data(), r.data());
    bool any_domain_error = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const T want = libm(a[i]);
        const bool domain_error = std::isnan(want) && !std::isnan(a[i]);
        any_domain_error |= domain_error;
        EXPECT_TRUE(as_the_c_library(r[i], want)) << (sizeof(T) == 8 ? "vd" : "vs") << name << "(" << std::hexfloat
                                                  << a[i] << ") in a vector";
        T alone;
        vmlClearErrStatus();
        routine(1, &a[i], &alone);
        EXPECT_TRUE(as_the_c_library(alone, want)) << (sizeof(T) == 8 ? "vd" : "vs") << name << "(" << std::hexfloat
                                                   << a[i] << ")";
        EXPECT_EQ(vmlGetErrStatus(), domain_error ? WOX_VM_STATUS_DOMAIN_ERROR : WOX_VM_STATUS_OK)
            << (sizeof(T) == 8 ? "vd" : "vs") << name << "(" << std::hexfloat << a[i] << ")";
    }
    vmlClearErrStatus();
    routine(static_cast<wox_vm_int>(a.size()), a.data(), r.data());
    EXPECT_EQ(vmlGetErrStatus(), any_domain_error ? WOX_VM_STATUS_DOMAIN_ERROR : WOX_VM_STATUS_OK) << name;
}

TEST(SpecialValues, OneArgumentRoutinesGiveTheCLibrarysSpecialValuesAndStatus) {
    REQUIRE_SLEEF();
    for (const SpecialRow& row : special_table()) {
        expect_special_values<double>(row.name, row.d, row.libm_d);
        expect_special_values<float>(row.name, row.s, row.libm_s);
    }
}

TEST(SpecialValues, TwoArgumentRoutinesGiveTheCLibrarysSpecialValuesAndStatus) {
    REQUIRE_SLEEF();
    const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 1, -1, 0.5, -0.5, 2, -2, 3, -3, 1.5,
                               1e300, -1e300, kDoubleTiny, DBL_MAX, 1e16, 0x1p53 + 2, 1000, -1000};
    struct Row {
        const char* name;
        void (*d)(wox_vm_int, const double*, const double*, double*);
        void (*s)(wox_vm_int, const float*, const float*, float*);
        double (*libm)(double, double);
    };
    const Row rows[] = {{"Pow", vdPow, vsPow, pow}, {"Powr", vdPowr, vsPowr, powr_expected},
                        {"Atan2", vdAtan2, vsAtan2, atan2}, {"Hypot", vdHypot, vsHypot, hypot}};
    for (const Row& row : rows) {
        std::vector<double> a, b, r;
        std::vector<float> a_s, b_s, r_s;
        for (double x : specials)
            for (double y : specials) a.push_back(x), b.push_back(y), a_s.push_back(x), b_s.push_back(y);
        r.resize(a.size());
        r_s.resize(a.size());
        row.d(static_cast<wox_vm_int>(a.size()), a.data(), b.data(), r.data());
        row.s(static_cast<wox_vm_int>(a.size()), a_s.data(), b_s.data(), r_s.data());
        for (size_t i = 0; i < a.size(); ++i) {
            const double want = row.libm(a[i], b[i]);
            EXPECT_TRUE(as_the_c_library(r[i], want)) << "vd" << row.name << "(" << a[i] << ", " << b[i] << ")";
            // The single-precision routines of libm's double functions round once.
            const float want_s = static_cast<float>(row.libm(a_s[i], b_s[i]));
            EXPECT_TRUE(as_the_c_library(r_s[i], want_s)) << "vs" << row.name << "(" << a_s[i] << ", " << b_s[i] << ")";
            double alone;
            vmlClearErrStatus();
            row.d(1, &a[i], &b[i], &alone);
            const bool domain_error = std::isnan(want) && !std::isnan(a[i]) && !std::isnan(b[i]);
            EXPECT_EQ(vmlGetErrStatus(), domain_error ? WOX_VM_STATUS_DOMAIN_ERROR : WOX_VM_STATUS_OK)
                << "vd" << row.name << "(" << a[i] << ", " << b[i] << ")";
        }
    }
}

// Where SLEEF's value is not libm's (beyond its bound of 1 ulp, or an
// early overflow), the routines give libm's: lgamma of negative arguments
// (near its zero -2.4570247), sinh, cosh, asinh and log1p near overflow,
// erf of subnormal arguments, tgamma's underflow, sinpi and cospi of large
// arguments.
TEST(SpecialValues, WhereSleefIsNotWithinItsBoundTheRoutinesGiveLibmsValues) {
    REQUIRE_SLEEF();
    struct Row {
        const char* name;
        void (*d)(wox_vm_int, const double*, double*);
        std::function<double(double)> libm;
        Range range;
    };
    const Row rows[] = {
        {"LGamma", vdLGamma, [](double x) { return std::lgamma(x); }, {-2.45703, -2.45702}},
        {"LGamma", vdLGamma, [](double x) { return std::lgamma(x); }, {-20, -0.01}},
        {"Sinh", vdSinh, [](double x) { return std::sinh(x); }, {709.79, 710.47}},
        {"Cosh", vdCosh, [](double x) { return std::cosh(x); }, {-710.47, -709.79}},
        {"Asinh", vdAsinh, [](double x) { return std::asinh(x); }, {2e154, DBL_MAX, true}},
        {"Log1p", vdLog1p, [](double x) { return std::log1p(x); }, {1.1e307, DBL_MAX, true}},
        {"Erf", vdErf, [](double x) { return std::erf(x); }, {kDoubleTiny, 1e-305, true}},
        {"TGamma", vdTGamma, [](double x) { return std::tgamma(x); }, {-190.9, -185.1}},
        {"Sinpi", vdSinpi, sinpi_expected, {0x1p27, 0x1p60, true}},
        {"Cospi", vdCospi, cospi_expected, {0x1p27, 0x1p60, true}},
    };
    unsigned seed = 7;
    for (const Row& row : rows) {
        const std::vector<double> a = arguments<double>(row.range, 500, seed++);
        std::vector<double> r(a.size());
        row.d(static_cast<wox_vm_int>(a.size()), a.data(), r.data());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(as_the_c_library(r[i], row.libm(a[i])))
                << "vd" << row.name << "(" << std::hexfloat << a[i] << ")";
            if (!as_the_c_library(r[i], row.libm(a[i]))) break;  // one line a range
        }
    }
}

// ---------------------------------------------------------------- arrays

// `count` elements whose last one ends a page, the next page inaccessible:
// a read or write past them stops the program.
template <typename T>
class Fenced {
   public:
    explicit Fenced(size_t count) : count_(count) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data = (count * sizeof(T) + page - 1) / page * page;
        size_ = data + page;
        base_ = static_cast<char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + data, page, PROT_NONE), 0);
        data_ = reinterpret_cast<T*>(base_ + data) - count;
    }
    ~Fenced() { munmap(base_, size_); }
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;
    T* data() { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    size_t size() const { return count_; }

   private:
    size_t count_, size_;
    char* base_;
    T* data_;
};

template <typename T>
std::vector<T> ramp(size_t count, double low, double high) {
    std::vector<T> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<T>(low + (high - low) * (i * 0.618034 - std::floor(i * 0.618034)));
    return values;
}

template <typename T>
bool same_bits(T x, T y) {
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

const size_t kLengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 255, 257, 1000};

// Each length, in fenced arrays, gives the same bits as the first elements
// of a long vector: whole vectors and the tail alike, nothing read or
// written past n.
template <typename T, typename Compute>
void expect_every_length_alike(const char* name, Compute compute, double low, double high) {
    const std::vector<T> a = ramp<T>(1024, low, high), b = ramp<T>(1024, 0.5, 3);
    std::vector<T> whole(1024), whole_second(1024);
    compute(1024, a.data(), b.data(), whole.data(), whole_second.data());
    for (size_t n : kLengths) {
        Fenced<T> fenced_a(n), fenced_b(n), r(n), second(n);
        std::copy(a.begin(), a.begin() + n, fenced_a.data());
        std::copy(b.begin(), b.begin() + n, fenced_b.data());
        compute(static_cast<wox_vm_int>(n), fenced_a.data(), fenced_b.data(), r.data(), second.data());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(same_bits(r[i], whole[i])) << name << " n = " << n << " element " << i;
            EXPECT_TRUE(same_bits(second[i], whole_second[i])) << name << " n = " << n << " element " << i;
        }
    }
}

TEST(Arrays, EveryLengthComputesWholeVectorsAndTheTailAlike) {
    REQUIRE_SLEEF();
    using D = const double*;
    using S = const float*;
    expect_every_length_alike<double>("vdExp", [](wox_vm_int n, D a, D, double* r, double*) { vdExp(n, a, r); }, -10, 10);
    expect_every_length_alike<float>("vsExp", [](wox_vm_int n, S a, S, float* r, float*) { vsExp(n, a, r); }, -10, 10);
    expect_every_length_alike<double>("vdPow", [](wox_vm_int n, D a, D b, double* r, double*) { vdPow(n, a, b, r); },
                                      0.1, 10);
    expect_every_length_alike<float>("vsPowr", [](wox_vm_int n, S a, S b, float* r, float*) { vsPowr(n, a, b, r); },
                                     -1, 10);
    expect_every_length_alike<double>("vdSinCos", [](wox_vm_int n, D a, D, double* r, double* c) { vdSinCos(n, a, r, c); },
                                      -10, 10);
    expect_every_length_alike<float>("vsSinCospi", [](wox_vm_int n, S a, S, float* r, float* c) { vsSinCospi(n, a, r, c); },
                                     -3, 3);
    expect_every_length_alike<double>("vdPowx", [](wox_vm_int n, D a, D, double* r, double*) { vdPowx(n, a, 2.5, r); },
                                      0.1, 10);
    // Through the double function, and lanes of libm among SLEEF's.
    expect_every_length_alike<float>("vsTGamma", [](wox_vm_int n, S a, S, float* r, float*) { vsTGamma(n, a, r); }, -5, 5);
    expect_every_length_alike<double>("vdSinpi", [](wox_vm_int n, D a, D, double* r, double*) { vdSinpi(n, a, r); }, -4, 4);
}

// Strided forms read and write the elements their increments name, and
// those only; in place, a result may replace its argument.
TEST(Arrays, StridedAndInPlaceFormsComputeWhatTheUnitStrideOnesDo) {
    REQUIRE_SLEEF();
    constexpr int n = 301;
    const std::vector<double> a = ramp<double>(n, -20, 20), b = ramp<double>(n, 0.5, 4);
    std::vector<double> exp_r(n), pow_r(n), sin_r(n), cos_r(n);
    vdExp(n, a.data(), exp_r.data());
    std::vector<double> positive(a);
    for (double& x : positive) x = std::fabs(x) + 0.25;
    vdPow(n, positive.data(), b.data(), pow_r.data());
    vdSinCos(n, a.data(), sin_r.data(), cos_r.data());

    const double sentinel = -12345.5;
    std::vector<double> strided_a(3 * n, sentinel), strided_b(2 * n, sentinel), out(4 * n, sentinel),
        out2(3 * n, sentinel);
    for (int i = 0; i < n; ++i) strided_a[3 * i] = a[i];
    vdExpI(n, strided_a.data(), 3, out.data(), 2);
    for (int i = 0; i < 2 * n; ++i)
        EXPECT_TRUE(i % 2 ? out[i] == sentinel : same_bits(out[i], exp_r[i / 2])) << "vdExpI element " << i;
    EXPECT_EQ(out[2 * n], sentinel);

    std::fill(out.begin(), out.end(), sentinel);
    for (int i = 0; i < n; ++i) strided_a[3 * i] = positive[i], strided_b[2 * i] = b[i];
    vdPowI(n, strided_a.data(), 3, strided_b.data(), 2, out.data(), 4);
    for (int i = 0; i < 4 * n; ++i)
        EXPECT_TRUE(i % 4 ? out[i] == sentinel : same_bits(out[i], pow_r[i / 4])) << "vdPowI element " << i;

    std::fill(out.begin(), out.end(), sentinel);
    for (int i = 0; i < n; ++i) strided_a[3 * i] = a[i];
    vdSinCosI(n, strided_a.data(), 3, out.data(), 1, out2.data(), 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(same_bits(out[i], sin_r[i])) << "vdSinCosI sine " << i;
        EXPECT_TRUE(same_bits(out2[3 * i], cos_r[i])) << "vdSinCosI cosine " << i;
    }
    EXPECT_EQ(out[n], sentinel);

    std::vector<double> in_place(a);
    vdExp(n, in_place.data(), in_place.data());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(same_bits(in_place[i], exp_r[i])) << "in place " << i;
    // In place with lanes libm computes and domain errors, in whole vectors
    // and the tail: computed from the arguments the results replace.
    std::vector<double> special(a);
    for (int at : {3, 130, 131, 298, 300}) special[at] = at % 2 ? -2.0 : 0x1p-1074;
    std::vector<double> want(n), in_place_special(special);
    vdLog1p(n, special.data(), want.data());
    vmlClearErrStatus();
    vdLog1p(n, in_place_special.data(), in_place_special.data());
    EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_DOMAIN_ERROR);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(same_bits(in_place_special[i], want[i])) << "vdLog1p in place " << i;
    std::vector<float> integers(n), sines(n), cosines(n);
    for (int i = 0; i < n; ++i) integers[i] = static_cast<float>(i - 150) * (i % 3 ? 1.0f : 0.5f);
    vsSinCospi(n, integers.data(), sines.data(), cosines.data());
    std::vector<float> first(integers), second(n);
    vsSinCospi(n, first.data(), first.data(), second.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(same_bits(first[i], sines[i])) << "vsSinCospi in place " << i;
        EXPECT_TRUE(same_bits(second[i], cosines[i])) << "vsSinCospi in place " << i;
    }

    // Single precision strided through the double function.
    const std::vector<float> a_s = ramp<float>(n, 0.1, 6);
    std::vector<float> gamma_r(n), strided_s(2 * n, -1.5f), gamma_strided(3 * n, -1.5f);
    vsTGamma(n, a_s.data(), gamma_r.data());
    for (int i = 0; i < n; ++i) strided_s[2 * i] = a_s[i];
    vsTGammaI(n, strided_s.data(), 2, gamma_strided.data(), 3);
    for (int i = 0; i < 3 * n; ++i)
        EXPECT_TRUE(i % 3 ? gamma_strided[i] == -1.5f : same_bits(gamma_strided[i], gamma_r[i / 3]))
            << "vsTGammaI element " << i;
}

// The mode forms and the _64 forms reach the same routines.
TEST(Arrays, ModeAnd64BitFormsGiveTheSameResults) {
    REQUIRE_SLEEF();
    constexpr int n = 77;
    const std::vector<double> a = ramp<double>(n, -30, 30);
    std::vector<double> plain(n), mode(n), wide(n), wide_mode(n), strided_wide(n);
    vdExp(n, a.data(), plain.data());
    vmdExp(n, a.data(), mode.data(), 0x1);
    vdExp_64(n, a.data(), wide.data());
    vmdExp_64(n, a.data(), wide_mode.data(), 0x3);
    vdExpI_64(n, a.data(), 1, strided_wide.data(), 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(same_bits(mode[i], plain[i])) << i;
        EXPECT_TRUE(same_bits(wide[i], plain[i])) << i;
        EXPECT_TRUE(same_bits(wide_mode[i], plain[i])) << i;
        EXPECT_TRUE(same_bits(strided_wide[i], plain[i])) << i;
    }
}

// ---------------------------------------------------------------- determinism

// A lane's result depends on its own argument alone: each argument computed
// alone (n = 1, its vector padded with copies of itself) gives the same bits
// as the same argument at any place of a longer call (whole vectors of
// every code and the tail) beside neighbours of every kind: NaNs,
// infinities, huge and large values (which send SLEEF's trigonometric
// functions down another reduction), the thresholds where the reductions
// change, zeros, subnormals and ordinary values; in the unit-stride and the
// strided forms. For two-argument routines the neighbours stand in either
// argument.
template <typename T>
struct DeterminismRoutine {
    const char* name;
    // (n, a, inc, b, inc, r1, inc, r2, inc): b or r2 ignored where the shape has none.
    std::function<void(wox_vm_int, const T*, wox_vm_int, const T*, wox_vm_int, T*, wox_vm_int, T*, wox_vm_int)> call;
    bool two_arguments;
};

template <typename T>
std::vector<T> determinism_arguments() {
    std::vector<T> values;
    std::mt19937_64 engine(20240607);
    std::uniform_real_distribution<double> exponent(-30, 60), unit(0, 1);
    for (int i = 0; i < 160; ++i) {
        const double magnitude = std::exp2(exponent(engine));
        values.push_back(static_cast<T>(unit(engine) < 0.5 ? -magnitude : magnitude));
    }
    for (int i = 0; i < 40; ++i) values.push_back(static_cast<T>(-20 + 40 * unit(engine)));
    const T specials[] = {static_cast<T>(0x1.884b740accb33p-2), static_cast<T>(0.5), static_cast<T>(1),
                          static_cast<T>(-2.5), static_cast<T>(124.5), static_cast<T>(126), static_cast<T>(1e13),
                          static_cast<T>(3e15), T(0), -T(0), std::numeric_limits<T>::denorm_min(),
                          std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN()};
    values.insert(values.end(), std::begin(specials), std::end(specials));
    return values;
}

template <typename T>
std::vector<T> neighbour_kinds() {
    const T huge = std::numeric_limits<T>::max() / 2;
    return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
            -std::numeric_limits<T>::infinity(), huge, static_cast<T>(1e15), static_cast<T>(1e14),
            static_cast<T>(-1e9), static_cast<T>(125), static_cast<T>(-124.9), static_cast<T>(15),
            static_cast<T>(0.5), T(0), std::numeric_limits<T>::denorm_min(), static_cast<T>(-7.25),
            static_cast<T>(700), static_cast<T>(3)};
}

template <typename T>
void expect_lanes_independent(const DeterminismRoutine<T>& routine) {
    constexpr int kCall = 37;  // whole vectors of every code, and a tail
    const int places[] = {0, 1, 7, 15, 16, 31, 36};
    const std::vector<T> arguments = determinism_arguments<T>(), neighbours = neighbour_kinds<T>();
    const T partner = static_cast<T>(1.75);  // the other argument of x, where there are two
    int reported = 0;
    for (T x : arguments) {
        T alone1 = 0, alone2 = 0;  // alone2 stays 0 where the routine has one result
        routine.call(1, &x, 1, &partner, 1, &alone1, 1, &alone2, 1);
        for (T neighbour : neighbours)
            for (int in_b = 0; in_b <= static_cast<int>(routine.two_arguments); ++in_b)
                for (int place : places)
                    for (int stride : {1, 2}) {
                        std::vector<T> a(kCall * stride, in_b ? partner : neighbour),
                            b(kCall * stride, in_b ? neighbour : partner), r1(kCall * stride), r2(kCall * stride);
                        a[place * stride] = x, b[place * stride] = partner;
                        routine.call(kCall, a.data(), stride, b.data(), stride, r1.data(), stride, r2.data(), stride);
                        const T got1 = r1[place * stride], got2 = r2[place * stride];
                        if ((!same_bits(got1, alone1) || !same_bits(got2, alone2)) && reported++ < 5)
                            ADD_FAILURE() << routine.name << "(" << std::hexfloat << x << ") alone gives " << alone1
                                          << " (" << alone2 << "), beside " << neighbour << (in_b ? " in b" : "")
                                          << " at " << std::dec << place << " with increment " << stride
                                          << " gives " << std::hexfloat << got1 << " (" << got2 << ")";
                    }
    }
}

#define DETERMINISM_ONE(p, T, base)                                                                             \
    DeterminismRoutine<T> {                                                                                     \
        "v" #p #base, [](wox_vm_int n, const T* a, wox_vm_int inca, const T*, wox_vm_int, T* r, wox_vm_int incr, \
                         T*, wox_vm_int) {                                                                      \
            if (inca == 1 && incr == 1) v##p##base(n, a, r);                                                    \
            else v##p##base##I(n, a, inca, r, incr);                                                            \
        },                                                                                                      \
        false                                                                                                   \
    }
#define DETERMINISM_TWO(p, T, base)                                                                             \
    DeterminismRoutine<T> {                                                                                     \
        "v" #p #base, [](wox_vm_int n, const T* a, wox_vm_int inca, const T* b, wox_vm_int incb, T* r,          \
                         wox_vm_int incr, T*, wox_vm_int) {                                                     \
            if (inca == 1 && incr == 1) v##p##base(n, a, b, r);                                                 \
            else v##p##base##I(n, a, inca, b, incb, r, incr);                                                   \
        },                                                                                                      \
        true                                                                                                    \
    }
#define DETERMINISM_PAIR(p, T, base)                                                                            \
    DeterminismRoutine<T> {                                                                                     \
        "v" #p #base, [](wox_vm_int n, const T* a, wox_vm_int inca, const T*, wox_vm_int, T* r1,                \
                         wox_vm_int incr1, T* r2, wox_vm_int incr2) {                                           \
            if (inca == 1 && incr1 == 1) v##p##base(n, a, r1, r2);                                              \
            else v##p##base##I(n, a, inca, r1, incr1, r2, incr2);                                               \
        },                                                                                                      \
        false                                                                                                   \
    }
#define DETERMINISM_POWX(p, T)                                                                                  \
    DeterminismRoutine<T> {                                                                                     \
        "v" #p "Powx", [](wox_vm_int n, const T* a, wox_vm_int inca, const T*, wox_vm_int, T* r, wox_vm_int incr, \
                          T*, wox_vm_int) {                                                                     \
            if (inca == 1 && incr == 1) v##p##Powx(n, a, static_cast<T>(2.5), r);                               \
            else v##p##PowxI(n, a, inca, static_cast<T>(2.5), r, incr);                                         \
        },                                                                                                      \
        false                                                                                                   \
    }
// Every routine SLEEF serves, in one precision.
#define DETERMINISM_ROUTINES(p, T)                                                                              \
    {DETERMINISM_ONE(p, T, Sqrt),     DETERMINISM_ONE(p, T, Cbrt),      DETERMINISM_ONE(p, T, Exp),              \
     DETERMINISM_ONE(p, T, Ln),       DETERMINISM_ONE(p, T, Log10),     DETERMINISM_ONE(p, T, Cos),              \
     DETERMINISM_ONE(p, T, Sin),      DETERMINISM_ONE(p, T, Tan),       DETERMINISM_ONE(p, T, Acos),             \
     DETERMINISM_ONE(p, T, Acosh),    DETERMINISM_ONE(p, T, Asin),      DETERMINISM_ONE(p, T, Asinh),            \
     DETERMINISM_ONE(p, T, Atan),     DETERMINISM_ONE(p, T, Atanh),     DETERMINISM_ONE(p, T, Cosh),             \
     DETERMINISM_ONE(p, T, Sinh),     DETERMINISM_ONE(p, T, Tanh),      DETERMINISM_ONE(p, T, Erf),              \
     DETERMINISM_ONE(p, T, Expm1),    DETERMINISM_ONE(p, T, Log1p),     DETERMINISM_ONE(p, T, LGamma),           \
     DETERMINISM_ONE(p, T, TGamma),   DETERMINISM_ONE(p, T, Sinpi),     DETERMINISM_ONE(p, T, Cospi),            \
     DETERMINISM_ONE(p, T, Exp2),     DETERMINISM_ONE(p, T, Exp10),     DETERMINISM_ONE(p, T, Log2),             \
     DETERMINISM_TWO(p, T, Pow),      DETERMINISM_TWO(p, T, Powr),      DETERMINISM_TWO(p, T, Atan2),            \
     DETERMINISM_TWO(p, T, Hypot),    DETERMINISM_POWX(p, T),           DETERMINISM_PAIR(p, T, SinCos),          \
     DETERMINISM_PAIR(p, T, SinCospi)}

TEST(Determinism, ALanesResultDependsOnItsOwnArgumentAlone) {
    REQUIRE_SLEEF();
    const std::vector<DeterminismRoutine<double>> doubles = DETERMINISM_ROUTINES(d, double);
    for (const auto& routine : doubles) expect_lanes_independent(routine);
    const std::vector<DeterminismRoutine<float>> floats = DETERMINISM_ROUTINES(s, float);
    for (const auto& routine : floats) expect_lanes_independent(routine);
}

// ---------------------------------------------------------------- domain status

TEST(DomainStatus, ANaNFromAnArgumentThatIsNotSetsItWhereverItStands) {
    REQUIRE_SLEEF();
    for (int at : {0, 7, 500, 998, 999}) {  // in whole vectors and in the tail
        std::vector<double> a(1000, 2.0), r(1000);
        a[at] = -1;
        vmlClearErrStatus();
        vdLn(1000, a.data(), r.data());
        EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_DOMAIN_ERROR) << "a negative at " << at;
        EXPECT_TRUE(std::isnan(r[at]));
        a[at] = NAN;
        vmlClearErrStatus();
        vdLn(1000, a.data(), r.data());
        EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_OK) << "a NaN argument at " << at;
    }
    // A status set before stays until cleared.
    const double two = 2;
    double r;
    vmlSetErrStatus(WOX_VM_STATUS_DOMAIN_ERROR);
    vdLn(1, &two, &r);
    EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_DOMAIN_ERROR);
    vmlClearErrStatus();
}

// ---------------------------------------------------------------- SLEEF loaded

TEST(SleefLoading, SleefOpensAtTheFirstRoutineThatComputesWithIt) {
    REQUIRE_SLEEF();
    const double x[4] = {1, 2, 3, 4};
    double r[4];
    vmlSetMode(0x2);
    vdAdd(4, x, x, r);  // a routine of no SLEEF function
    EXPECT_EQ(r[3], 8);
    EXPECT_FALSE(mapped("libsleef.so.3")) << "opened before a routine needed it";
    vdExp(4, x, r);
    EXPECT_TRUE(mapped("libsleef.so.3"));
    EXPECT_NE(version_string().find("vector math by SLEEF (" + expected_code_label() + " code)"), std::string::npos)
        << version_string();
}

// The test above, run in a process of its own with the trace on.
TEST(SleefLoading, TheDecisionTraceSaysThatVectorMathComputesWithSleef) {
    REQUIRE_SLEEF();
    const char* path = std::getenv("LD_LIBRARY_PATH");
    std::vector<std::string> settings = {"WOX_BACKEND_VERBOSE=1", std::string("LD_LIBRARY_PATH=") + (path ? path : "")};
    if (!narrowed_code().empty()) settings.push_back("WOX_BACKEND_TEST_VECTOR_CODE=" + narrowed_code());
    wox_test::Outcome outcome = wox_test::run_program(
        "/proc/self/exe", settings,
        {"--gtest_filter=SleefLoading.SleefOpensAtTheFirstRoutineThatComputesWithIt"});
    wox_test::expect_outcome(outcome, 0,
                             {"wox backend: vector math: SLEEF's " + expected_code_label() + " code",
                              "wox backend: vector math provider: sleef, which serves vector math for every provider"},
                             "libm, since SLEEF");
}

// ---------------------------------------------------------------- threads

constexpr int kLong = 1 << 20;

std::vector<double> long_arguments() { return ramp<double>(kLong, -100, 100); }

// Every count is held to the processors the process may run on, as the
// other domains' are.
TEST(VectorThreads, TheCountIsTheProcessorsUnlessOneIsAsked) {
    unsetenv("OMP_NUM_THREADS");  // read at the first count; its own tests are OpenmpEnvironment's
    const int most = processors();
    auto held = [most](int threads) { return std::min(threads, most); };
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), most);
    WOX_Domain_Set_Num_Threads(3, WOX_DOMAIN_VML);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), held(3));
    WOX_Set_Num_Threads(5);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), held(3)) << "vector math's own count holds";
    WOX_Domain_Set_Num_Threads(0, WOX_DOMAIN_VML);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), held(5)) << "then the count for all";
    WOX_Domain_Set_Num_Threads(2, WOX_DOMAIN_ALL);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), held(2));
    WOX_Set_Num_Threads(0);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), held(2)) << "a count below 1 changes nothing";
    WOX_Domain_Set_Num_Threads(most + 5, WOX_DOMAIN_VML);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), most) << "held to the processors";
}

// No thread starts, and the OpenMP runtime is not opened, before a long
// vector may share out; then the results are those of one thread.
TEST(VectorThreads, ALongVectorSharesOutOnlyOnceThreadsAreAllowed) {
    REQUIRE_SLEEF();
    if (processors() < 2) GTEST_SKIP() << "one processor";
    const std::vector<double> a = long_arguments();
    std::vector<double> one(kLong), shared(kLong);
    const int tasks = task_count();
    WOX_Domain_Set_Num_Threads(1, WOX_DOMAIN_VML);
    vdSin(kLong, a.data(), one.data());
    EXPECT_EQ(task_count(), tasks);
    EXPECT_FALSE(mapped("libgomp.so.1")) << "opened before a long vector could share out";
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    vdSin(kLong, a.data(), shared.data());
    EXPECT_TRUE(mapped("libgomp.so.1"));
    EXPECT_GT(task_count(), tasks) << "no thread started";
    for (int i = 0; i < kLong; ++i) ASSERT_TRUE(same_bits(shared[i], one[i])) << i;
}

// A routine SLEEF has no function for shares a long vector out too, each
// element libm's.
TEST(VectorThreads, ALongVectorOfARoutineOfLibmSharesOut) {
    if (processors() < 2) GTEST_SKIP() << "one processor";
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    const std::vector<double> a = ramp<double>(kLong, -5, 5);
    std::vector<double> r(kLong);
    const int tasks = task_count();
    vdErfc(kLong, a.data(), r.data());
    EXPECT_GT(task_count(), tasks) << "no thread started";
    for (int i = 0; i < kLong; ++i) ASSERT_EQ(r[i], std::erfc(a[i])) << i;
}

// The test above, in a process of its own with the trace on: the threads'
// provider is the OpenMP runtime, not SLEEF, whose row names it.
TEST(VectorThreads, TheDecisionTraceNamesTheRuntimeThatRunsTheThreads) {
    if (processors() < 2) GTEST_SKIP() << "one processor";
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const wox_test::Outcome outcome = wox_test::run_program(
        "/proc/self/exe", {"WOX_BACKEND_VERBOSE=1", std::string("LD_LIBRARY_PATH=") + (path ? path : "")},
        {"--gtest_filter=VectorThreads.ALongVectorOfARoutineOfLibmSharesOut"});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    wox_test::expect_outcome(outcome, 0,
                             {"wox backend: vector math's threads provider: libgomp.so.1, which runs them for every "
                              "provider"},
                             "threads provider: sleef");
}

TEST(VectorThreads, ADomainErrorOnAnotherThreadSetsTheCallersStatus) {
    REQUIRE_SLEEF();
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    std::vector<double> a(kLong, 2.0), r(kLong);
    a[kLong - 3] = -1;  // in the last part
    vmlClearErrStatus();
    vdLn(kLong, a.data(), r.data());
    EXPECT_EQ(vmlGetErrStatus(), WOX_VM_STATUS_DOMAIN_ERROR);
    EXPECT_TRUE(std::isnan(r[kLong - 3]));
    EXPECT_EQ(r[0], std::log(2.0));
}

// A child forked after the runtime's threads started computes on its
// calling thread (the threads did not survive the fork); one forked before
// may start threads of its own.
TEST(VectorThreads, AForkedChildComputesLongVectors) {
    REQUIRE_SLEEF();
    if (processors() < 2) GTEST_SKIP() << "one processor";
    const std::vector<double> a = long_arguments();
    std::vector<double> want(kLong);
    WOX_Domain_Set_Num_Threads(1, WOX_DOMAIN_VML);
    vdSin(kLong, a.data(), want.data());
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    // Exit status: 0 right, 1 wrong, 2 threads where none may start.
    auto child_computes = [&](bool threads_may_start) {
        const pid_t child = fork();
        if (child == 0) {
            std::vector<double> r(kLong);
            vdSin(kLong, a.data(), r.data());
            if (std::memcmp(r.data(), want.data(), sizeof(double) * kLong) != 0) _exit(1);
            _exit(!threads_may_start && task_count() != 1 ? 2 : 0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return status;
    };
    EXPECT_EQ(child_computes(true), 0) << "a child of a process whose threads had not started";
    std::vector<double> r(kLong);
    vdSin(kLong, a.data(), r.data());
    ASSERT_TRUE(mapped("libgomp.so.1"));
    EXPECT_EQ(child_computes(false), 0) << "a child of a process whose threads had started";
}

// One thread asked for by OMP_NUM_THREADS, as an HPC job gives each rank:
// a long vector starts no thread, and the OpenMP runtime is not opened.
TEST(VectorThreads, OneOpenmpThreadKeepsLongVectorsOnTheCallingThread) {
    if (processors() < 2) GTEST_SKIP() << "one processor";
    const char* path = std::getenv("LD_LIBRARY_PATH");
    wox_test::Outcome outcome =
        wox_test::run_program("/proc/self/exe", {"OMP_NUM_THREADS=1", std::string("LD_LIBRARY_PATH=") + (path ? path : "")},
                              {"--gtest_filter=OpenmpEnvironmentChild.ALongVector"});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    wox_test::expect_outcome(outcome, 0, {"vector math's count 1, threads started 0, libgomp mapped 0"}, "");
}

TEST(VectorThreadsSequential, LongVectorsStayOnTheCallingThread) {
    REQUIRE_SLEEF();
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), 1);
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), 1);
    const std::vector<double> a = long_arguments();
    std::vector<double> r(kLong);
    const int tasks = task_count();
    vdSin(kLong, a.data(), r.data());
    EXPECT_EQ(task_count(), tasks);
    EXPECT_FALSE(mapped("libgomp.so.1"));
    EXPECT_EQ(r[12345], std::sin(a[12345]));
}

// ---------------------------------------------------------------- OMP_NUM_THREADS

// The value as libgomp reads it, which OpenBLAS reads alike where both take
// it, and passes over as unset where both refuse it; where they differ
// ("4abc": OpenBLAS 4), as libgomp, which runs the threads.
TEST(OpenmpEnvironment, OmpNumThreadsIsReadAsLibgompReadsIt) {
    struct Case {
        const char* value;
        int count;  // 0: passed over
    };
    const Case cases[] = {
        {nullptr, 0}, {"1", 1},   {" 2 ", 2},  {"\t3\n", 3}, {"+3", 3},    {"4,2", 4},  {"4, 2 ,1", 4},
        {"007", 7},   {"", 0},    {"  ", 0},   {"0", 0},     {"-1", 0},    {"abc", 0},  {"4abc", 0},
        {"3 4", 0},   {"5,", 0},  {"2,x", 0},  {"2,0", 0},   {",2", 0},    {"0x3", 0},  {"1e1", 0},
        {"+ 3", 0},   {"2147483648", INT_MAX}, {"9223372036854775807", INT_MAX}, {"9223372036854775808", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wox_backend::openmp_thread_count(c.value), c.count) << (c.value ? c.value : "(unset)");
}

// The count each setting of OMP_NUM_THREADS gives (a process each), held
// to the processors, and the setters over it: vector math's own count, then
// removed, then the count for all; the local setter changes nothing.
TEST(OpenmpEnvironment, TheDefaultCountFollowsItAndTheSettersOverrideIt) {
    const int most = processors();
    auto held = [most](int threads) { return std::min(threads, most); };
    struct Case {
        const char* value;  // null: unset
        int count;
    };
    const Case cases[] = {{"1", 1},        {"3,1", held(3)}, {"100000", most},
                          {"4abc", most},  {"0", most},      {nullptr, most}};
    const char* path = std::getenv("LD_LIBRARY_PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("OMP_NUM_THREADS ") + (c.value ? std::string("\"") + c.value + "\"" : "unset"));
        std::vector<std::string> settings = {std::string("LD_LIBRARY_PATH=") + (path ? path : "")};
        if (c.value) settings.push_back(std::string("OMP_NUM_THREADS=") + c.value);
        const wox_test::Outcome outcome = wox_test::run_program(
            "/proc/self/exe", settings, {"--gtest_filter=OpenmpEnvironmentChild.TheCounts"});
        SCOPED_TRACE("---- output:\n" + outcome.output);
        const std::string want = "vector math's counts " + std::to_string(c.count) + ", " + std::to_string(held(3)) +
                                 ", " + std::to_string(c.count) + ", " + std::to_string(held(2)) + ", local -1, " +
                                 std::to_string(held(2));
        wox_test::expect_outcome(outcome, 0, {want}, "");
    }
}

// The programs the tests above run in processes of their own (no CTest
// name runs them).
TEST(OpenmpEnvironmentChild, TheCounts) {
    const int first = WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML);
    WOX_Domain_Set_Num_Threads(3, WOX_DOMAIN_VML);
    const int own = WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML);
    WOX_Domain_Set_Num_Threads(0, WOX_DOMAIN_VML);
    const int removed = WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML);
    WOX_Set_Num_Threads(2);
    const int for_all = WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML);
    const int local = WOX_Set_Num_Threads_Local(5);
    std::printf("vector math's counts %d, %d, %d, %d, local %d, %d\n", first, own, removed, for_all, local,
                WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML));
}

TEST(OpenmpEnvironmentChild, ALongVector) {
    const std::vector<double> a = long_arguments();
    std::vector<double> r(kLong);
    const int tasks = task_count();
    vdSin(kLong, a.data(), r.data());
    vdErfc(kLong, a.data(), r.data());  // of libm, whatever SLEEF has
    std::printf("vector math's count %d, threads started %d, libgomp mapped %d\n",
                WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), task_count() - tasks, mapped("libgomp.so.1") ? 1 : 0);
}

// ---------------------------------------------------------------- without SLEEF

// A core whose provider directory has neither SLEEF nor libgomp: every
// routine computes with libm, on the calling thread.
TEST(WithoutSleef, EveryRoutineComputesWithLibmOnTheCallingThread) {
    const std::vector<double> a = ramp<double>(1000, -30, 30);
    std::vector<double> r(1000), p(1000), b = ramp<double>(1000, -3, 3);
    vdExp(1000, a.data(), r.data());
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(r[i], std::exp(a[i])) << i;
    std::vector<double> positive(a);
    for (double& x : positive) x = std::fabs(x) + 0.5;
    vdPow(1000, positive.data(), b.data(), p.data());
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(p[i], std::pow(positive[i], b[i])) << i;
    EXPECT_FALSE(mapped("libsleef.so.3"));
    EXPECT_NE(version_string().find("vector math by the C library's libm (SLEEF could not be loaded)"),
              std::string::npos)
        << version_string();
    WOX_Domain_Set_Num_Threads(4, WOX_DOMAIN_VML);
    const std::vector<double> long_a = long_arguments();
    std::vector<double> long_r(kLong);
    const int tasks = task_count();
    vdSin(kLong, long_a.data(), long_r.data());
    EXPECT_EQ(task_count(), tasks);
    EXPECT_EQ(long_r[777], std::sin(long_a[777]));
}

// The test above, in a process of its own with the trace on: libm alone,
// no vector code of SLEEF's and no SLEEF as a provider.
TEST(WithoutSleef, TheDecisionTraceSaysLibmOnly) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const wox_test::Outcome outcome = wox_test::run_program(
        "/proc/self/exe", {"WOX_BACKEND_VERBOSE=1", std::string("LD_LIBRARY_PATH=") + (path ? path : "")},
        {"--gtest_filter=WithoutSleef.EveryRoutineComputesWithLibmOnTheCallingThread"});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    wox_test::expect_outcome(outcome, 0,
                             {"wox backend: vector math: the C library's libm, since SLEEF (libsleef.so.3, package "
                              "libsleef3) cannot be loaded"},
                             "SLEEF's");
    EXPECT_EQ(outcome.output.find("sleef,"), std::string::npos) << "SLEEF named as a provider";
}

// ---------------------------------------------------------------- a SLEEF lacking functions

// A core whose SLEEF (tests/backend/partial_sleef.c) has the double sine
// alone, which gives 42: the routine of each function SLEEF has computes
// with it, every other with libm.
TEST(PartialSleef, EachRoutineComputesWithSleefWhereItHasTheFunction) {
    const std::vector<double> a = ramp<double>(100, -3, 3);
    std::vector<double> r(100);
    vdSin(100, a.data(), r.data());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r[i], 42) << i;
    vdCos(100, a.data(), r.data());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r[i], std::cos(a[i])) << i;
    const std::vector<float> a_s = ramp<float>(100, -3, 3);
    std::vector<float> r_s(100);
    vsSin(100, a_s.data(), r_s.data());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r_s[i], std::sin(a_s[i])) << i;
}

// The test above, in a process of its own with the trace on: SLEEF's code
// is named, and each function it lacks.
TEST(PartialSleef, TheDecisionTraceNamesSleefsCodeAndWhatItLacks) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    std::vector<std::string> settings = {"WOX_BACKEND_VERBOSE=1", std::string("LD_LIBRARY_PATH=") + (path ? path : "")};
    const wox_test::Outcome outcome = wox_test::run_program(
        "/proc/self/exe", settings, {"--gtest_filter=PartialSleef.EachRoutineComputesWithSleefWhereItHasTheFunction"});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    wox_test::expect_outcome(outcome, 0,
                             {"wox backend: vector math: SLEEF's " + expected_code_label() + " code",
                              "wox backend: vector math: SLEEF has no Sleef_cosd"},
                             "the C library's libm, since SLEEF");
}

}  // namespace
