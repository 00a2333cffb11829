// The open back end behind the entry library, in this process: results
// against independent answers, the providers it maps, its bindings, the
// threading and interface layers, and its support functions. Each suite
// runs in a process of its own under the settings its CTest names give
// (the provider, the layers); the program calls the entries only.
#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <semaphore>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probe_process.h"
#include "provider_bindings.h"
#include "temporary_files.h"
#include "wox_fftw3.h"
#include "wox_rt_service.h"
#include "wox_rt_support.h"

extern "C" {
// Entries with 32-bit integers (LP64), and the _64 ones.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double ddot_64_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy);
double cblas_ddot(int n, const double* x, int incx, const double* y, int incy);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
void dgemm_64_(const char* transa, const char* transb, const int64_t* m, const int64_t* n, const int64_t* k,
               const double* alpha, const double* a, const int64_t* lda, const double* b, const int64_t* ldb,
               const double* beta, double* c, const int64_t* ldc, size_t, size_t);
void cblas_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha, const double* a, int lda,
                 const double* b, int ldb, double beta, double* c, int ldc);
int LAPACKE_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);
int64_t LAPACKE_dgesv_64(int layout, int64_t n, int64_t nrhs, double* a, int64_t lda, int64_t* ipiv, double* b,
                         int64_t ldb);
// By-reference forms of the support functions.
void* wox_malloc(const size_t* size, const int* alignment);
void* wox_calloc(const size_t* count, const size_t* size, const int* alignment);
void* wox_realloc(void* const* block, const size_t* size);
void wox_free(void* const* block);
int64_t wox_peak_mem_usage(const int* mode);
void wox_set_num_threads(const int* threads);
void wox_get_version_string(char* buffer, int length);
int64_t wox_mem_stat_(int* allocated_buffers);
void wox_free_buffers_(void);
void wox_thread_free_buffers_(void);
void wox_finalize_(void);
int wox_disable_fast_mm_(void);
int wox_set_memory_limit_(const int* type, const size_t* limit);
int wox_set_num_threads_local_(const int* threads);
int wox_domain_get_max_threads_(const int* domain);
void wox_domain_set_num_threads_(const int* threads, const int* domain);
int wox_get_dynamic_(void);
void wox_set_dynamic_(const int* dynamic);
int wox_get_num_stripes_(void);
void wox_set_num_stripes_(const int* stripes);
void wox_get_version_(WOX_Version* version);
int wox_enable_instructions_(const int* instructions);
int wox_cbwr_get_(const int* option);
int wox_cbwr_set_(const int* setting);
int wox_cbwr_get_auto_branch_(void);
int wox_verbose_(const int* mode);
int wox_verbose_output_file_(const char* file);
int wox_set_env_mode_(const int* mode);
int wox_set_mpi_(const int* vendor, const char* library);
}

namespace {

// ---------------------------------------------------------------- helpers

using wox_test::chosen_provider;
using wox_test::primary_file;

// The row of the provider chosen (providers.tbl).
wox_test::ProviderRow chosen_row() { return wox_test::provider_row(chosen_provider()); }

bool installed(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// True when the process maps the file (symbolic links resolved).
bool mapped(const std::string& path) {
    std::string wanted = wox_test::real_path(path);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (!wanted.empty() && line.size() >= wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    return false;
}

#define REQUIRE_PROVIDER_INSTALLED()                                                                    \
    if (!installed(primary_file(chosen_provider(), "lp64")))                                            \
    GTEST_SKIP() << "provider " << chosen_provider() << " not installed: " << primary_file(chosen_provider(), "lp64")

// Column-major C = alpha A B + beta C, by plain loops.
std::vector<double> product(int m, int n, int k, double alpha, const std::vector<double>& a,
                            const std::vector<double>& b, double beta, std::vector<double> c) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int l = 0; l < k; ++l) sum += a[i + l * m] * b[l + j * k];
            c[i + j * m] = alpha * sum + beta * c[i + j * m];
        }
    return c;
}

std::vector<double> random_values(size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> values(count);
    for (double& v : values) v = value(engine);
    return values;
}

double largest_difference(const std::vector<double>& got, const std::vector<double>& want) {
    double largest = 0;
    for (size_t i = 0; i < got.size(); ++i) largest = std::max(largest, std::fabs(got[i] - want[i]));
    return largest;
}

// CPU time (clock ticks) of the calling thread and of all others of the
// process, from /proc/self/task.
struct CpuTicks {
    long own = 0, others = 0;
};

CpuTicks cpu_ticks() {
    CpuTicks ticks;
    long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return ticks;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14) utime = std::stol(field);
            if (index == 15) {
                stime = std::stol(field);
                break;
            }
        }
        (std::atol(entry->d_name) == self ? ticks.own : ticks.others) += utime + stime;
    }
    closedir(tasks);
    return ticks;
}

// The CPU time a large matrix product takes on the calling thread and on
// the others.
CpuTicks ticks_of_a_large_product() {
    const int n = 1200;
    std::vector<double> a = random_values(size_t(n) * n, 1), b = random_values(size_t(n) * n, 2), c(size_t(n) * n);
    const double one = 1, zero = 0;
    CpuTicks before = cpu_ticks();
    for (int repeat = 0; repeat < 2; ++repeat)
        dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
    CpuTicks after = cpu_ticks();
    return {after.own - before.own, after.others - before.others};
}

// An integer whose low 32 bits read 3 and whose 64 bits read a negative
// count: a 32-bit routine sums three products, a 64-bit one returns 0.
constexpr int64_t kWidthProbe = static_cast<int64_t>(0xFFFFFFFF00000003ull);
const double kX[3] = {1, 2, 3}, kY[3] = {4, 5, 6};

// ---------------------------------------------------------------- results

TEST(Results, DgemmLapackeAndFftAgreeWithIndependentAnswers) {
    REQUIRE_PROVIDER_INSTALLED();
    // C = 1.5 A B + 0.5 C, column-major, 70x50 times 50x40.
    const int m = 70, n = 40, k = 50;
    std::vector<double> a = random_values(m * k, 3), b = random_values(k * n, 4), c = random_values(m * n, 5);
    std::vector<double> want = product(m, n, k, 1.5, a, b, 0.5, c);
    const double alpha = 1.5, beta = 0.5;
    std::vector<double> got = c;
    dgemm_("N", "N", &m, &n, &k, &alpha, a.data(), &m, b.data(), &k, &beta, got.data(), &m, 1, 1);
    EXPECT_LT(largest_difference(got, want), 1e-12) << "dgemm_";
    got = c;
    cblas_dgemm(102 /* column major */, 111, 111, m, n, k, 1.5, a.data(), m, b.data(), k, 0.5, got.data(), m);
    EXPECT_LT(largest_difference(got, want), 1e-12) << "cblas_dgemm";

    // A x = r with x chosen: an 8x8 system, diagonally dominant, row-major.
    const int order = 8;
    std::vector<double> system = random_values(order * order, 6), x = random_values(order, 7), r(order);
    for (int i = 0; i < order; ++i) system[i * order + i] += order;
    for (int i = 0; i < order; ++i)
        for (int j = 0; j < order; ++j) r[i] += system[i * order + j] * x[j];
    std::vector<int> pivots(order);
    EXPECT_EQ(LAPACKE_dgesv(101 /* row major */, order, 1, system.data(), order, pivots.data(), r.data(), 1), 0);
    EXPECT_LT(largest_difference(r, x), 1e-12) << "LAPACKE_dgesv";

    // A complex FFT of 48 points against the sum that defines it.
    const int points = 48;
    auto* in = fftw_alloc_complex(points);
    auto* out = fftw_alloc_complex(points);
    ASSERT_TRUE(in && out);
    std::vector<double> values = random_values(2 * points, 8);
    std::memcpy(in, values.data(), sizeof(double) * 2 * points);
    fftw_plan plan = fftw_plan_dft_1d(points, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr);
    fftw_execute(plan);
    double largest = 0;
    for (int f = 0; f < points; ++f) {
        std::complex<double> sum = 0;
        for (int t = 0; t < points; ++t)
            sum += std::complex<double>(values[2 * t], values[2 * t + 1]) * std::polar(1.0, -2 * M_PI * f * t / points);
        largest = std::max(largest, std::abs(sum - std::complex<double>(out[f][0], out[f][1])));
    }
    EXPECT_LT(largest, 1e-12) << "fftw_plan_dft_1d";
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

TEST(Results, TheProcessMapsTheChosenProviderAndFftw) {
    REQUIRE_PROVIDER_INSTALLED();
    // A BLAS and an FFT call, in case the test runs alone.
    const int three = 3, one = 1;
    EXPECT_EQ(ddot_(&three, kX, &one, kY, &one), 32);
    auto* data = fftw_alloc_complex(4);
    fftw_plan plan = fftw_plan_dft_1d(4, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr);
    fftw_destroy_plan(plan);
    fftw_free(data);
    EXPECT_TRUE(mapped(primary_file(chosen_provider(), "lp64"))) << primary_file(chosen_provider(), "lp64");
    EXPECT_TRUE(mapped(primary_file("fftw", "fftw"))) << primary_file("fftw", "fftw");
    const std::string default_provider = wox_test::provider_row("").name;
    if (chosen_provider() != default_provider) {
        EXPECT_FALSE(mapped(primary_file(default_provider, "lp64"))) << "the default provider is mapped";
    }
    char version[512];
    WOX_Get_Version_String(version, sizeof version);
    EXPECT_NE(std::string(version).find("by the " + chosen_provider() + " provider"), std::string::npos) << version;
}

// The version string, first call of the process: the group of the layer
// in force (32-bit integers), loaded for it, with the provider's own
// version; the 64-bit group is named once a _64 routine has chosen its
// provider.
std::string version_string() {
    char text[1024];
    WOX_Get_Version_String(text, sizeof text);
    return text;
}

// How the provider's version begins, as its row says.
std::string provider_version_word() { return wox_test::version_beginning(chosen_row()); }

TEST(Results, TheVersionStringNamesEachGroupInUseWithItsVersion) {
    REQUIRE_PROVIDER_INSTALLED();
    const std::string named = " by the " + chosen_provider() + " provider (" + provider_version_word();
    std::string first = version_string();
    EXPECT_NE(first.find("(32-bit integers)" + named), std::string::npos) << first;
    EXPECT_EQ(first.find("64-bit"), std::string::npos) << first;
    if (chosen_row().version == "version") {
        EXPECT_NE(first.find(", LAPACK 3."), std::string::npos) << first;
    }

    const int64_t three = 3, one = 1;
    EXPECT_EQ(ddot_64_(&three, kX, &one, kY, &one), 32);
    std::string both = version_string();
    EXPECT_NE(both.find("(32-bit integers)" + named), std::string::npos) << both;
    EXPECT_NE(both.find("(64-bit integers)" + named), std::string::npos) << both;
}

TEST(Results, ProvidersNeverBindIntoTheEntryLibraryNorAcrossWidths) {
    REQUIRE_PROVIDER_INSTALLED();
    // Both widths, every family: LAPACKE loads the libraries before it.
    double one_by_one = 2, rhs = 4;
    int pivot32 = 0;
    int64_t pivot64 = 0;
    EXPECT_EQ(LAPACKE_dgesv(102, 1, 1, &one_by_one, 1, &pivot32, &rhs, 1), 0);
    one_by_one = 2, rhs = 4;
    EXPECT_EQ(LAPACKE_dgesv_64(102, 1, 1, &one_by_one, 1, &pivot64, &rhs, 1), 0);
    EXPECT_EQ(rhs, 2);
    EXPECT_TRUE(mapped(primary_file(chosen_provider(), "ilp64")));
    for (const std::string& binding : wox_test::stray_bindings()) ADD_FAILURE() << binding;
}

// ---------------------------------------------------------------- layers

// The provider's own answer to the threads it computes with, by the getter
// its row names (looked up in its first library and those it needs); -1 for
// a provider without thread control, -2 while it is not loaded.
int provider_own_threads() {
    const wox_test::ProviderRow row = chosen_row();
    void* provider = dlopen(primary_file(row.name, "lp64").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!provider) return -2;
    void* getter = row.threads_get.empty() ? nullptr : dlsym(provider, row.threads_get.c_str());
    int threads = -1;
    if (getter && row.threads == "own_int") threads = reinterpret_cast<int (*)(void)>(getter)();
    if (getter && row.threads == "own_int64") threads = static_cast<int>(reinterpret_cast<int64_t (*)(void)>(getter)());
    dlclose(provider);
    return threads;
}

bool provider_has_thread_control() { return chosen_row().threads != "none"; }

// The processors this process may run on, to which the back end holds
// every thread count; a count asked for, as it is held.
int usable_processors() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}
int bounded(int asked) { return std::min(asked, usable_processors()); }

TEST(Threaded, TheSettersActOnTheProvidersOwnThreadControl) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_TRUE(provider_has_thread_control()) << "runs on the default provider, which has thread control";
    const int three = 3, one = 1;
    EXPECT_EQ(ddot_(&three, kX, &one, kY, &one), 32);  // the provider is loaded on first use
    EXPECT_EQ(WOX_Get_Max_Threads(), provider_own_threads());
    WOX_Set_Num_Threads(2);
    EXPECT_EQ(provider_own_threads(), bounded(2));
    EXPECT_EQ(WOX_Get_Max_Threads(), bounded(2));
    const int three_threads = 3;
    wox_set_num_threads(&three_threads);
    EXPECT_EQ(provider_own_threads(), bounded(3));
    WOX_Set_Num_Threads(0);  // changes nothing
    EXPECT_EQ(WOX_Get_Max_Threads(), bounded(3));
}

TEST(Threaded, TheProviderComputesWithItsThreads) {
    REQUIRE_PROVIDER_INSTALLED();
    if (usable_processors() < 2) GTEST_SKIP() << "one processor";
    WOX_Set_Num_Threads(2);
    ASSERT_EQ(WOX_Get_Max_Threads(), 2);
    CpuTicks ticks = ticks_of_a_large_product();
    EXPECT_GT(ticks.others * 4, ticks.own) << "own " << ticks.own << " ticks, other threads " << ticks.others;
}

TEST(Sequential, TheProviderComputesOnTheCallingThread) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_EQ(wox_sdl_get_threading_layer(), -1) << "runs before the first call";
    EXPECT_EQ(WOX_Get_Max_Threads(), 1);
    EXPECT_EQ(wox_sdl_get_threading_layer(), 1);
    WOX_Set_Num_Threads(4);
    EXPECT_EQ(WOX_Get_Max_Threads(), 1);
    if (provider_has_thread_control()) {
        EXPECT_EQ(provider_own_threads(), 1);
    }
    // OpenBLAS starts its idle threads when it is loaded; they wait busily
    // for a while before they sleep, which is not computing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    CpuTicks ticks = ticks_of_a_large_product();
    EXPECT_GT(ticks.own, 0);
    EXPECT_LT(ticks.others * 10, ticks.own + 10) << "own " << ticks.own << " ticks, other threads " << ticks.others;
}

// FFTW3's own answer: the threads its planner gives the plans to come, in
// double precision (group fftw) or single (fftwf).
int fftw_planner_threads(const std::string& group = "fftw") {
    const std::string planner_name = group + "_planner_nthreads";
    for (const wox_test::ProviderFile& file : wox_test::provider_files()) {
        if (file.group != group || file.path.find("threads") == std::string::npos) continue;
        void* threads = dlopen(file.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        auto planner = threads ? reinterpret_cast<int (*)(void)>(dlsym(threads, planner_name.c_str())) : nullptr;
        return planner ? planner() : -1;
    }
    return -1;
}

extern "C" void dfftw_plan_with_nthreads_(const int* threads);
extern "C" void sfftw_plan_with_nthreads_(const int* threads);

// Plans with threads: FFTW3 with the threads asked for, but under the
// sequential layer with one.
void expect_fftw_plans_with(int threads) {
    ASSERT_EQ(fftw_init_threads(), 1);
    fftw_plan_with_nthreads(4);
    EXPECT_EQ(fftw_planner_threads(), threads == 1 ? 1 : bounded(4));
    const int three = 3;
    dfftw_plan_with_nthreads_(&three);
    EXPECT_EQ(fftw_planner_threads(), threads == 1 ? 1 : bounded(3));
}

TEST(Sequential, FftwPlansGetOneThread) { expect_fftw_plans_with(1); }
TEST(Threaded, FftwPlansGetTheThreadsAskedFor) { expect_fftw_plans_with(0); }

TEST(Ilp64, PlainNamesComputeThroughThe64BitProvider) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_EQ(wox_determine_interface_layer() & 1, 1) << "runs under WOX_INTERFACE_LAYER=ILP64";
    // Read as 32 bits the count is 3 and the sum 32; read as 64 it is negative.
    int64_t n = kWidthProbe, one = 1;
    EXPECT_EQ(ddot_(reinterpret_cast<const int*>(&n), kX, reinterpret_cast<const int*>(&one), kY,
                    reinterpret_cast<const int*>(&one)),
              0);
    EXPECT_EQ(ddot_64_(&n, kX, &one, kY, &one), 0);
    EXPECT_EQ(cblas_ddot(static_cast<int>(3), kX, 1, kY, 1), 32);  // small values read alike

    // A product whose dimensions need 64-bit integers' upper halves to be 0.
    const int64_t m = 3, k = 2;
    const double a[6] = {1, 2, 3, 4, 5, 6}, b[4] = {1, 0, 0, 1}, alpha = 1, beta = 0;
    double c[6] = {0};
    dgemm_64_("N", "N", &m, &k, &k, &alpha, a, &m, b, &k, &beta, c, &m, 1, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], a[i]);

    EXPECT_TRUE(mapped(primary_file(chosen_provider(), "ilp64"))) << primary_file(chosen_provider(), "ilp64");
    EXPECT_FALSE(mapped(primary_file(chosen_provider(), "lp64"))) << "nothing called a 32-bit routine";
}

// ---------------------------------------------------------------- complex values

// A complex value as the conventions hand it over: the GNU convention
// returns it in registers (the System V classes of this structure are those
// of C's complex types: two floats in %xmm0, two doubles in %xmm0 and
// %xmm1); the product's own stores it through the first argument.
template <class Real>
struct Complex {
    Real re, im;
};

// Calls a complex-valued entry by the convention of the layer in force.
template <class Real, class... Arguments>
Complex<Real> value_of(void* entry, bool by_address, Arguments... arguments) {
    if (!by_address) return reinterpret_cast<Complex<Real> (*)(Arguments...)>(entry)(arguments...);
    Complex<Real> result{-99, -99};
    reinterpret_cast<void (*)(Complex<Real>*, Arguments...)>(entry)(&result, arguments...);
    return result;
}

template <class Real>
void expect_value(Complex<Real> got, Complex<Real> want, const char* what) {
    const Real tolerance = sizeof(Real) == 4 ? 1e-5 : 1e-13;
    EXPECT_NEAR(got.re, want.re, tolerance) << what;
    EXPECT_NEAR(got.im, want.im, tolerance) << what;
}

enum class ComplexFunction { dotc, dotu, ladiv, latm2 };

struct ComplexCase {
    const char* entry;
    bool single;
    ComplexFunction function;
    bool wide_name;  // a _64 name: 64-bit integers whatever the layer
};

const ComplexCase kComplexCases[] = {
    {"cdotc_", true, ComplexFunction::dotc, false},      {"zdotc_", false, ComplexFunction::dotc, false},
    {"cdotu_", true, ComplexFunction::dotu, false},      {"zdotu_", false, ComplexFunction::dotu, false},
    {"cladiv_", true, ComplexFunction::ladiv, false},    {"zladiv_", false, ComplexFunction::ladiv, false},
    {"clatm2_", true, ComplexFunction::latm2, false},    {"zlatm2_", false, ComplexFunction::latm2, false},
    {"cdotc_64", true, ComplexFunction::dotc, true},     {"zdotc_64", false, ComplexFunction::dotc, true},
    {"cdotu_64", true, ComplexFunction::dotu, true},     {"zdotu_64", false, ComplexFunction::dotu, true},
    {"cladiv_64", true, ComplexFunction::ladiv, true},   {"zladiv_64", false, ComplexFunction::ladiv, true},
    {"clatm2_64", true, ComplexFunction::latm2, true},   {"zlatm2_64", false, ComplexFunction::latm2, true},
};

// Checks one function's values. Integers are held in 64 bits, which a
// 32-bit routine reads alike while they are small; kWidthProbe-like counts
// tell the widths apart (a 64-bit routine reads them negative).
template <class Real>
void check_complex_values(const ComplexCase& c, void* entry, bool by_address, bool wide) {
    using Value = Complex<Real>;
    const int64_t probe = static_cast<int64_t>(0xFFFFFFFF00000002ull), one = 1, two = 2;
    switch (c.function) {
        case ComplexFunction::dotc:
        case ComplexFunction::dotu: {
            const Value x[2] = {{1, 2}, {3, 4}}, y[2] = {{5, 6}, {7, 8}};
            const Value want = c.function == ComplexFunction::dotc ? Value{70, -8} : Value{-18, 68};
            expect_value(value_of<Real>(entry, by_address, &two, x, &one, y, &one), want, "n = 2");
            expect_value(value_of<Real>(entry, by_address, &probe, x, &one, y, &one), wide ? Value{0, 0} : want,
                         wide ? "a count negative in 64 bits" : "a count of 2 in its low 32 bits");
            break;
        }
        case ComplexFunction::ladiv: {
            const Value x{-5, 10}, y{3, 4};
            expect_value(value_of<Real>(entry, by_address, &x, &y), Value{1, 2}, "(-5+10i) / (3+4i)");
            break;
        }
        case ComplexFunction::latm2: {
            // The (2,2) entry of a 3x3 band matrix, graded from the right:
            // D(2) DR(2) = (2+3i)(1-i) = 5+i; with SPARSE = 2, the last of
            // the 15 arguments, every entry is zero. In 64 bits a row count
            // of kWidthProbe's kind is negative: the entry lies outside.
            const int64_t rows = probe + 1, three = 3, band = 1, uniform = 1, right = 2, no_pivoting = 0;
            int64_t seed[4] = {1, 2, 3, 5}, work[3] = {1, 2, 3};
            const Value d[3] = {{1, 0}, {2, 3}, {4, 0}}, dl[3] = {{1, 0}, {1, 0}, {1, 0}},
                        dr[3] = {{1, 0}, {1, -1}, {1, 0}};
            const Real dense = 0, all_sparse = 2;
            auto entry_of = [&](const int64_t* m, const Real* sparse) {
                return value_of<Real>(entry, by_address, m, &three, &two, &two, &band, &band, &uniform, seed, d,
                                      &right, dl, dr, &no_pivoting, work, sparse);
            };
            expect_value(entry_of(&three, &dense), Value{5, 1}, "D(2) DR(2)");
            expect_value(entry_of(&three, &all_sparse), Value{0, 0}, "SPARSE = 2");
            expect_value(entry_of(&rows, &dense), wide ? Value{0, 0} : Value{5, 1},
                         wide ? "a row count negative in 64 bits" : "a row count of 3 in its low 32 bits");
            break;
        }
    }
}

// A provider's own calls of its complex-valued functions keep reaching its
// own routines whatever the layer: ?potf2 computes each diagonal entry with
// ?dotc. The upper Cholesky factor of [[4, 2+2i], [2-2i, 6]] is
// [[2, 1+i], [0, 2]].
template <class Real>
void expect_cholesky_factor(const char* entry) {
    SCOPED_TRACE(entry);
    auto factor = reinterpret_cast<void (*)(const char*, const int64_t*, Complex<Real>*, const int64_t*, int64_t*,
                                            size_t)>(dlsym(RTLD_DEFAULT, entry));
    ASSERT_NE(factor, nullptr);
    Complex<Real> a[4] = {{4, 0}, {2, -2}, {2, 2}, {6, 0}};
    const int64_t two = 2;
    int64_t info = -1;
    factor("U", &two, a, &two, &info, 1);
    EXPECT_EQ(static_cast<int32_t>(info), 0);
    expect_value(a[0], Complex<Real>{2, 0}, "U(1,1)");
    expect_value(a[2], Complex<Real>{1, 1}, "U(1,2)");
    expect_value(a[3], Complex<Real>{2, 0}, "U(2,2)");
}

// Fixes the interface layer for this process (each test runs in one of its
// own), then calls every case twice (the first call resolves the routine,
// the second takes the resolved one): under layers 0 and 1 by the result's
// address, under the GNU layers 2 and 3 for a value in registers.
void expect_complex_values_under(int layer) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_EQ(WOX_Set_Interface_Layer(layer), layer) << "runs in a process of its own, before any entry call";
    const bool by_address = layer < 2, wide_layer = (layer & 1) != 0;
    for (const ComplexCase& c : kComplexCases) {
        SCOPED_TRACE(c.entry);
        void* entry = dlsym(RTLD_DEFAULT, c.entry);
        ASSERT_NE(entry, nullptr);
        for (int call = 0; call < 2; ++call) {
            if (c.single) {
                check_complex_values<float>(c, entry, by_address, c.wide_name || wide_layer);
            } else {
                check_complex_values<double>(c, entry, by_address, c.wide_name || wide_layer);
            }
        }
    }
    expect_cholesky_factor<float>("cpotf2_");
    expect_cholesky_factor<double>("zpotf2_");
}

TEST(ComplexValues, OwnConventionStoresThroughTheFirstArgument) { expect_complex_values_under(0); }
TEST(ComplexValues, OwnConventionIlp64StoresThroughTheFirstArgument) { expect_complex_values_under(1); }
TEST(ComplexValues, GnuConventionReturnsInRegisters) { expect_complex_values_under(2); }
TEST(ComplexValues, GnuConventionIlp64ReturnsInRegisters) { expect_complex_values_under(3); }

// An exit handler that counts its calls and returns.
std::atomic<int> handler_calls{0};
int counting_handler(int) {
    ++handler_calls;
    return 0;
}

// Under a provider that cannot be loaded and an exit handler that returns,
// an own-convention routine stores nothing, and the next call tries again.
void expect_nothing_stored_under(int layer) {
    ASSERT_EQ(WOX_Set_Interface_Layer(layer), layer) << "runs in a process of its own, before any entry call";
    WOX_Set_Exit_Handler(counting_handler);
    const int64_t two = 2, one = 1;
    const Complex<double> x[2] = {{1, 2}, {3, 4}};
    const Complex<float> xs[2] = {{1, 2}, {3, 4}};
    for (int call = 1; call <= 2; ++call) {
        Complex<double> untouched = value_of<double>(dlsym(RTLD_DEFAULT, "zdotc_"), true, &two, x, &one, x, &one);
        EXPECT_EQ(untouched.re, -99);
        EXPECT_EQ(untouched.im, -99);
        Complex<float> single = value_of<float>(dlsym(RTLD_DEFAULT, "cdotu_64"), true, &two, xs, &one, xs, &one);
        EXPECT_EQ(single.re, -99);
        EXPECT_EQ(single.im, -99);
        EXPECT_EQ(handler_calls, 2 * call);
    }
    WOX_Set_Exit_Handler(nullptr);
}

TEST(ComplexFailure, NothingIsStoredWhenTheProviderCannotBeLoaded) { expect_nothing_stored_under(0); }
TEST(ComplexFailure, NothingIsStoredWhenTheProviderCannotBeLoadedIlp64) { expect_nothing_stored_under(1); }

TEST(Ilp64, TheVersionStringNamesThe64BitGroup) {
    REQUIRE_PROVIDER_INSTALLED();
    std::string text = version_string();
    EXPECT_NE(text.find("(64-bit integers) by the " + chosen_provider() + " provider (" + provider_version_word()),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("32-bit"), std::string::npos) << text;
}

// ---------------------------------------------------------------- support

struct Totals {
    int64_t bytes;
    int blocks;
};

Totals totals() {
    int blocks = -1;
    int64_t bytes = WOX_Mem_Stat(&blocks);
    return {bytes, blocks};
}

bool aligned(const void* address, size_t alignment) { return reinterpret_cast<uintptr_t>(address) % alignment == 0; }

TEST(Memory, StatisticsFollowEveryAllocationAndRelease) {
    Totals start = totals();
    auto* block = static_cast<unsigned char*>(WOX_malloc(1000, 128));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(aligned(block, 128));
    for (int i = 0; i < 1000; ++i) block[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(totals().bytes, start.bytes + 1000);
    EXPECT_EQ(totals().blocks, start.blocks + 1);

    auto* zeros = static_cast<unsigned char*>(WOX_calloc(10, 8, 64));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(zeros[i], 0) << i;
    EXPECT_EQ(totals().bytes, start.bytes + 1080);

    // A larger block keeps the contents and the alignment asked for first.
    block = static_cast<unsigned char*>(WOX_realloc(block, 3000));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(aligned(block, 128));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i)) << i;
    EXPECT_EQ(totals().bytes, start.bytes + 3080);
    EXPECT_EQ(totals().blocks, start.blocks + 2);

    WOX_free(block);
    WOX_free(zeros);
    WOX_free(nullptr);
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(totals().blocks, start.blocks);

    // Arrays of the FFTW3 allocation functions count until fftw_free; FFTW3's
    // own memory never does.
    auto* complex = fftw_alloc_complex(10);
    EXPECT_EQ(totals().bytes, start.bytes + 160);
    fftw_free(complex);
    auto* single = fftwf_alloc_real(10);
    EXPECT_EQ(totals().bytes, start.bytes + 40);
    fftwf_free(single);
    void* fftw_own = fftw_malloc(100);
    ASSERT_NE(fftw_own, nullptr);
    EXPECT_EQ(totals().bytes, start.bytes);
    fftw_free(fftw_own);
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(totals().blocks, start.blocks);

    // A size that does not fit allocates nothing.
    EXPECT_EQ(WOX_calloc(SIZE_MAX / 2, 4, 64), nullptr);
    EXPECT_EQ(totals().blocks, start.blocks);
}

TEST(Memory, AlignmentIsAPowerOfTwoElseTheDefault) {
    struct Case {
        int requested;
        size_t guaranteed;
    };
    const Case cases[] = {{64, 64}, {4096, 4096}, {1, 16}, {0, 64}, {3, 64}, {-64, 64}, {96, 64}};
    for (const Case& c : cases) {
        void* block = WOX_malloc(10, c.requested);
        ASSERT_NE(block, nullptr) << c.requested;
        EXPECT_TRUE(aligned(block, c.guaranteed)) << c.requested;
        WOX_free(block);
    }
    // The by-reference forms read their values through the addresses.
    const size_t size = 24, count = 3, item = 8;
    const int alignment = 256;
    void* block = wox_malloc(&size, &alignment);
    EXPECT_TRUE(aligned(block, 256));
    void* zeros = wox_calloc(&count, &item, &alignment);
    EXPECT_TRUE(aligned(zeros, 256));
    const size_t larger = 48;
    block = wox_realloc(&block, &larger);
    EXPECT_TRUE(aligned(block, 256));
    Totals held = totals();
    wox_free(&block);
    wox_free(&zeros);
    EXPECT_EQ(totals().blocks, held.blocks - 2);
}

// Each alignment, from the C library's own to beyond a page, with sizes
// around a page: the block is aligned, keeps its contents through a larger
// and a smaller reallocation, and counts exactly what was asked for.
TEST(Memory, EveryAlignmentAndSizeKeepsItsContentsAndCountsExactly) {
    for (int alignment : {16, 32, 64, 256, 4096, 65536})
        for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}, size_t{100000}}) {
            SCOPED_TRACE("alignment " + std::to_string(alignment) + ", size " + std::to_string(size));
            Totals start = totals();
            auto* block = static_cast<unsigned char*>(WOX_malloc(size, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(aligned(block, alignment));
            for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
            EXPECT_EQ(totals().bytes, start.bytes + static_cast<int64_t>(size));
            EXPECT_EQ(totals().blocks, start.blocks + 1);

            const size_t larger = 2 * size + 1, smaller = size / 2;
            block = static_cast<unsigned char*>(WOX_realloc(block, larger));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(aligned(block, alignment));
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
            EXPECT_EQ(totals().bytes, start.bytes + static_cast<int64_t>(larger));
            block = static_cast<unsigned char*>(WOX_realloc(block, smaller));
            ASSERT_NE(block, nullptr);
            for (size_t i = 0; i < smaller; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
            EXPECT_EQ(totals().bytes, start.bytes + static_cast<int64_t>(smaller));
            EXPECT_EQ(totals().blocks, start.blocks + 1);

            WOX_free(block);
            EXPECT_EQ(totals().bytes, start.bytes);
            EXPECT_EQ(totals().blocks, start.blocks);
        }
    // Sizes no block can have.
    EXPECT_EQ(WOX_malloc(SIZE_MAX, 64), nullptr);
    EXPECT_EQ(WOX_malloc(SIZE_MAX / 16, 64), nullptr);
}

// Memory of the C library or of FFTW3 given to the back end's release
// functions goes to its own release, and counts nowhere; on a page of its
// own too, where the bytes below it may be unreadable.
TEST(Memory, PointersOfOtherAllocatorsGoToTheirOwnRelease) {
    Totals start = totals();
    const char text[] = "kept through realloc";
    enum class Release { wox_free, wox_realloc, fftw_free, fftwf_free };
    const struct {
        const char* name;
        Release release;
        void* (*allocate)(size_t);
    } cases[] = {
        {"WOX_free of malloc", Release::wox_free, [](size_t size) { return std::malloc(size); }},
        {"WOX_free of a page", Release::wox_free, [](size_t size) { return std::aligned_alloc(4096, size); }},
        {"WOX_realloc of malloc", Release::wox_realloc, [](size_t size) { return std::malloc(size); }},
        {"WOX_realloc of a page", Release::wox_realloc, [](size_t size) { return std::aligned_alloc(4096, size); }},
        {"fftw_free of fftw_malloc", Release::fftw_free, [](size_t size) { return fftw_malloc(size); }},
        {"fftwf_free of fftwf_malloc", Release::fftwf_free, [](size_t size) { return fftwf_malloc(size); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* memory = static_cast<char*>(c.allocate(8192));
        ASSERT_NE(memory, nullptr);
        std::memcpy(memory, text, sizeof text);
        EXPECT_EQ(totals().bytes, start.bytes);
        switch (c.release) {
            case Release::wox_free: WOX_free(memory); break;
            case Release::fftw_free: fftw_free(memory); break;
            case Release::fftwf_free: fftwf_free(memory); break;
            case Release::wox_realloc: {
                auto* moved = static_cast<char*>(WOX_realloc(memory, 100000));
                ASSERT_NE(moved, nullptr);
                EXPECT_STREQ(moved, text);
                EXPECT_EQ(totals().bytes, start.bytes);
                std::free(moved);
                break;
            }
        }
        EXPECT_EQ(totals().bytes, start.bytes);
        EXPECT_EQ(totals().blocks, start.blocks);
    }
}

TEST(Memory, PeakCountsTheMostHeldAndResets) {
    WOX_Peak_Mem_Usage(1);
    Totals start = totals();
    void* block = WOX_malloc(5000, 64);
    WOX_free(block);
    EXPECT_EQ(WOX_Peak_Mem_Usage(0), start.bytes + 5000);
    EXPECT_EQ(WOX_Peak_Mem_Usage(1), start.bytes + 5000);  // the peak before the reset
    EXPECT_EQ(WOX_Peak_Mem_Usage(0), start.bytes);
    const int reset = 1;
    EXPECT_EQ(wox_peak_mem_usage(&reset), start.bytes);
    EXPECT_EQ(WOX_Peak_Mem_Usage(7), -1);
}

TEST(Memory, ManyThreadsAllocatingAtOnceLeaveTheTotalsAsTheyFoundThem) {
    Totals start = totals();
    std::vector<std::thread> threads;
    std::atomic<int> misaligned{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &misaligned] {
            std::mt19937 engine(t);
            std::vector<void*> held;
            for (int i = 0; i < 3000; ++i) {
                if (held.empty() || engine() % 3) {
                    void* block = WOX_malloc(1 + engine() % 300, 32);
                    if (!aligned(block, 32)) ++misaligned;
                    held.push_back(block);
                } else {
                    size_t index = engine() % held.size();
                    WOX_free(held[index]);
                    held[index] = held.back();
                    held.pop_back();
                }
            }
            for (void* block : held) WOX_free(block);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(misaligned, 0);
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(totals().blocks, start.blocks);
}

TEST(Support, TheExitHandlerSetterInstallsWithoutCallingIt) {
    WOX_Set_Exit_Handler(counting_handler);
    WOX_Set_Exit_Handler(nullptr);
    WOX_Set_Exit_Handler(counting_handler);
    EXPECT_EQ(handler_calls, 0);
    WOX_Set_Exit_Handler(nullptr);
}

TEST(Support, TheVersionStringNamesTheBackEndAndItsProviders) {
    char text[512];
    WOX_Get_Version_String(text, sizeof text);
    std::string version = text;
    EXPECT_NE(version.find("Wox open back end"), std::string::npos) << version;
    EXPECT_NE(version.find("by the " + chosen_provider() + " provider"), std::string::npos) << version;
    EXPECT_NE(version.find("FFTW3 (fftw-3"), std::string::npos) << version;

    // C form: cut to the length, with its zero.
    char short_text[11];
    std::memset(short_text, 'x', sizeof short_text);
    WOX_Get_Version_String(short_text, 10);
    EXPECT_EQ(std::string(short_text), version.substr(0, 9));
    EXPECT_EQ(short_text[10], 'x');
    // Fortran form: the whole length, padded with blanks, no zero.
    std::vector<char> padded(version.size() + 5, 'x');
    wox_get_version_string(padded.data(), static_cast<int>(padded.size()));
    EXPECT_EQ(std::string(padded.data(), version.size()), version);
    EXPECT_EQ(std::string(padded.data() + version.size(), 5), "     ");
}

TEST(Support, ClocksCountAtTheFrequencyTheyReport) {
    // Each counter read lies between two clock reads, so that the span
    // counted lies between the inner and the outer span of the clock
    // however long the process waits between reads.
    using Clock = std::chrono::steady_clock;
    uint64_t first = 0, second_reading = 0;
    const Clock::time_point outer_start = Clock::now();
    WOX_Get_Cpu_Clocks(&first);
    const Clock::time_point inner_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point inner_end = Clock::now();
    WOX_Get_Cpu_Clocks(&second_reading);
    const Clock::time_point outer_end = Clock::now();
    double ghz = WOX_Get_Clocks_Frequency();
    ASSERT_GT(ghz, 0.1);
    double counted = static_cast<double>(second_reading - first) / (ghz * 1e9);
    // The rate itself is measured over a few milliseconds: 2% for its error.
    EXPECT_GE(counted, std::chrono::duration<double>(inner_end - inner_start).count() * 0.98);
    EXPECT_LE(counted, std::chrono::duration<double>(outer_end - outer_start).count() * 1.02);
    EXPECT_GT(WOX_Get_Cpu_Frequency(), 0.1);
    EXPECT_GT(WOX_Get_Max_Cpu_Frequency(), 0.1);
}

double process_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// How far both timers move while the process is busy computing for
// `seconds` of its processor time, or while it sleeps that long.
struct TimerAdvance {
    double double_timer, single_timer;
};

TimerAdvance timers_across(bool busy, double seconds) {
    const double start = dsecnd_();
    const float start_single = second_();
    if (busy) {
        volatile double sink = 0;
        const double begin = process_seconds();
        // Mostly arithmetic between the clock reads.
        while (process_seconds() - begin < seconds)
            for (int i = 0; i < 100000; ++i) sink = sink + 1;
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    return {dsecnd_() - start, second_() - start_single};
}

// The timers count the process's processor time: they never go back, a
// busy stretch moves them, and a sleep as long moves them less. Judged by
// order, never against a duration.
TEST(Support, TheTimersAreTheProvidersProcessorTime) {
    double previous = dsecnd_();
    float previous_single = second_();
    for (int read = 0; read < 1000; ++read) {
        const double now = dsecnd_();
        const float now_single = second_();
        ASSERT_GE(now, previous);
        ASSERT_GE(now_single, previous_single);
        previous = now, previous_single = now_single;
    }
    const TimerAdvance busy = timers_across(true, 0.05), asleep = timers_across(false, 0.05);
    EXPECT_GT(busy.double_timer, 0);
    EXPECT_GT(busy.single_timer, 0);
    EXPECT_LT(asleep.double_timer, busy.double_timer);
    EXPECT_LT(asleep.single_timer, busy.single_timer);
}

using wox_test::kSanitized;

const std::string kBackendPath = std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR;

// Threads allocating and releasing blocks of one size while others read the
// statistics and the process forks: every pair read, in the parent or in a
// child, must be bytes = blocks x the block size.
TEST(Memory, StatisticsAreOneConsistentPairForReadersAndForkedChildren) {
    constexpr int64_t kBlockSize = 4096;
    const Totals start = totals();
    auto consistent = [start](Totals now) { return now.bytes - start.bytes == (now.blocks - start.blocks) * kBlockSize; };
    std::atomic<bool> done{false};
    std::atomic<long> torn_reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&done] {
            void* held[16];
            while (!done.load(std::memory_order_relaxed)) {
                for (void*& block : held) block = WOX_malloc(kBlockSize, 64);
                for (void* block : held) WOX_free(block);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed))
                if (!consistent(totals())) ++torn_reads;
        });
    int torn_children = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        if (child == 0) _exit(consistent(totals()) ? 0 : 1);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++torn_children;
    }
    done = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn_reads, 0);
    EXPECT_EQ(torn_children, 0) << "of 40 children";
    EXPECT_EQ(totals().bytes, start.bytes);
}

// A thread allocating and releasing blocks of varying sizes while told to,
// which keeps in memory a forked child inherits which blocks it holds and
// the size of the one it is allocating or releasing (0 for none): the
// record holds the blocks it keeps, and holds or does not hold that one.
struct ChurningThread {
    static constexpr int kSlots = 32;
    std::atomic<void*> blocks[kSlots] = {};
    std::atomic<size_t> sizes[kSlots] = {};
    std::atomic<size_t> in_flight{0};

    enum Phase { rest, work, stop };
    void churn(unsigned seed, const std::atomic<int>& phase) {
        std::mt19937 engine(seed);
        for (unsigned step = 0;; ++step) {
            int now = phase.load();
            if (now == stop) return;
            if (now == rest) {
                phase.wait(rest);
                continue;
            }
            const int slot = static_cast<int>(step % kSlots);
            if (void* block = blocks[slot].load()) {
                in_flight = sizes[slot].load();
                blocks[slot] = nullptr;
                WOX_free(block);
            } else {
                const size_t size = 1 + engine() % 5000;
                in_flight = size;
                void* allocated = WOX_malloc(size, 64);
                sizes[slot] = size;
                blocks[slot] = allocated;
            }
            in_flight = 0;
        }
    }
};

// In a child: whether the statistics are the blocks the threads keep beside
// those the child started with, with each thread's block in flight counted
// or not, and each kept block releases as one of the back end's (another
// pointer would end the child in the C library's free()); then the
// statistics are what the child started with and the blocks in flight the
// record had, and an allocation is counted.
bool record_is_whole(const std::vector<ChurningThread>& threads, Totals start) {
    Totals kept = start;
    for (const ChurningThread& thread : threads)
        for (int slot = 0; slot < ChurningThread::kSlots; ++slot)
            if (thread.blocks[slot].load()) {
                kept.bytes += static_cast<int64_t>(thread.sizes[slot].load());
                ++kept.blocks;
            }
    const Totals now = totals();
    std::optional<Totals> in_flight;  // those of the blocks in flight the record has
    for (unsigned counted = 0; counted < 1u << threads.size(); ++counted) {
        Totals guess{0, 0};
        for (size_t index = 0; index < threads.size(); ++index)
            if (counted >> index & 1) {
                guess.bytes += static_cast<int64_t>(threads[index].in_flight.load());
                guess.blocks += threads[index].in_flight.load() != 0;
            }
        if (now.bytes == kept.bytes + guess.bytes && now.blocks == kept.blocks + guess.blocks) in_flight = guess;
    }
    if (!in_flight) return false;
    for (const ChurningThread& thread : threads)
        for (const auto& block : thread.blocks) WOX_free(block.load());
    const Totals released = totals();
    if (released.bytes != start.bytes + in_flight->bytes || released.blocks != start.blocks + in_flight->blocks)
        return false;
    void* again = WOX_malloc(100, 64);
    const bool counted = again && totals().bytes == released.bytes + 100;
    WOX_free(again);
    return counted && totals().bytes == released.bytes;
}

// The process forks while threads allocate and release: each child finds a
// record no update was halfway through. The threads rest while a child runs.
TEST(Memory, AChildForkedDuringUpdatesInheritsAWholeRecord) {
    constexpr int kForks = 20;
    const Totals start = totals();
    std::vector<ChurningThread> churning(4);
    std::atomic<int> phase{ChurningThread::rest};
    auto set_phase = [&phase](int now) {
        phase = now;
        phase.notify_all();
    };
    std::vector<std::thread> threads;
    for (size_t index = 0; index < churning.size(); ++index)
        threads.emplace_back([&, index] { churning[index].churn(static_cast<unsigned>(index), phase); });
    int broken = 0;
    for (int round = 0; round < kForks; ++round) {
        set_phase(ChurningThread::work);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const pid_t child = fork();
        if (child == 0) _exit(record_is_whole(churning, start) ? 0 : 1);
        set_phase(ChurningThread::rest);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++broken;
    }
    set_phase(ChurningThread::stop);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(broken, 0) << "of " << kForks << " children";
    for (const ChurningThread& thread : churning)
        for (const auto& block : thread.blocks) WOX_free(block.load());
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(totals().blocks, start.blocks);
}

// Own blocks and other allocators' (a page-aligned one among them) go
// through WOX_free, WOX_realloc and fftw_free where the kernel refuses
// process_vm_readv, by ending the process or with an error, and where
// every block of the C library's allocator begins after an unreadable
// page: no release reads below a block it did not allocate.
TEST(Memory, ReleasesReadNothingOutsideTheBackEndsOwnAllocations) {
    const struct {
        const char* program;
        const char* filter;
    } cases[] = {
        {WOX_RELEASE_PROBE, "none"},          {WOX_RELEASE_PROBE, "kill"},
        {WOX_RELEASE_PROBE, "errno"},         {WOX_RELEASE_PROBE_GUARDED, "none"},
        {WOX_RELEASE_PROBE_GUARDED, "errno"}, {WOX_RELEASE_PROBE_GUARDED, "kill"},
    };
    for (const auto& c : cases) {
        const bool guarded = std::string(c.program) == WOX_RELEASE_PROBE_GUARDED;
        if (guarded && kSanitized) continue;  // the sanitizer's allocator stays
        wox_test::Outcome outcome = wox_test::run_program(c.program, {kBackendPath, "WOX_PROVIDER=reference"}, {c.filter});
        SCOPED_TRACE(std::string(c.program) + " " + c.filter + "\n---- output:\n" + outcome.output);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.output.find("released 21 blocks, 0 bytes held in 0 blocks"), std::string::npos);
    }
}

TEST(Memory, ValgrindSeesNoInvalidReadInAnyRelease) {
    if (kSanitized) GTEST_SKIP() << "an instrumented program does not run under valgrind";
    if (!*WOX_VALGRIND) GTEST_SKIP() << "valgrind is not installed";
    wox_test::Outcome outcome =
        wox_test::run_program(WOX_VALGRIND, {kBackendPath, "WOX_PROVIDER=reference"},
                              {"--error-exitcode=99", "--leak-check=no", WOX_RELEASE_PROBE, "none"});
    SCOPED_TRACE(outcome.output);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.output.find("released 21 blocks"), std::string::npos);
    EXPECT_EQ(outcome.output.find("Invalid read"), std::string::npos);
}

// The count asked for, as the provider reports it: a provider without
// thread control computes on one thread.
int expected_threads(int asked) { return provider_has_thread_control() ? bounded(asked) : 1; }
int expected_own_answer(int asked) { return provider_has_thread_control() ? bounded(asked) : -1; }

// Many rounds, each in a fresh child: one thread sets a count while another
// makes the process's first BLAS call; the provider must end with the count.
TEST(ThreadSetting, ASettingRacingTheFirstCallReachesTheProvider) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_FALSE(mapped(primary_file(chosen_provider(), "lp64"))) << "runs before the first call";
    int lost = 0;
    for (int round = 0; round < 60; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            std::atomic<int> ready{0};
            std::thread setter([&ready] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                WOX_Set_Num_Threads(3);
            });
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            const int three = 3, one = 1;
            const bool computed = ddot_(&three, kX, &one, kY, &one) == 32;
            setter.join();
            _exit(computed && provider_own_threads() == expected_own_answer(3) &&
                          WOX_Get_Max_Threads() == expected_threads(3)
                      ? 0
                      : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++lost;
    }
    EXPECT_EQ(lost, 0) << "of 60 rounds";
}

// Every count asked for is held to the processors the process may run on,
// as OpenBLAS holds its own, under every provider and in every domain, and
// no count reported is larger: the test holds itself to two processors (or
// the one it has) and asks each setter for INT_MAX.
TEST(ThreadSetting, EveryCountIsHeldToTheProcessorsTheProcessMayRunOn) {
    REQUIRE_PROVIDER_INSTALLED();
    ASSERT_FALSE(mapped(primary_file(chosen_provider(), "lp64"))) << "runs before the first call";
    cpu_set_t allowed, kept;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&kept);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &kept);
    ASSERT_EQ(sched_setaffinity(0, sizeof kept, &kept), 0);
    const int most = CPU_COUNT(&kept), huge = INT_MAX;

    WOX_Set_Num_Threads(INT_MAX);
    // Asserted before computing: a product on an unbounded count never ends.
    ASSERT_EQ(WOX_Get_Max_Threads(), expected_threads(most));
    ASSERT_EQ(provider_own_threads(), expected_own_answer(most));
    const int n = 24;
    const double one = 1, zero = 0;
    std::vector<double> a = random_values(n * n, 3), b = random_values(n * n, 4), c(n * n);
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
    EXPECT_LT(largest_difference(c, product(n, n, n, 1, a, b, 0, c)), 1e-12);
    wox_set_num_threads(&huge);
    EXPECT_EQ(WOX_Get_Max_Threads(), expected_threads(most));

    for (int domain : {WOX_DOMAIN_ALL, WOX_DOMAIN_BLAS, WOX_DOMAIN_FFT, WOX_DOMAIN_VML, WOX_DOMAIN_PARDISO}) {
        WOX_Domain_Set_Num_Threads(INT_MAX, domain);
        wox_domain_set_num_threads_(&huge, &domain);
        EXPECT_LE(WOX_Domain_Get_Max_Threads(domain), most) << "domain " << domain;
        EXPECT_LE(wox_domain_get_max_threads_(&domain), most) << "domain " << domain;
    }
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_BLAS), expected_threads(most));
    EXPECT_EQ(provider_own_threads(), expected_own_answer(most));
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_FFT), most);
    EXPECT_EQ(fftw_planner_threads(), most);

    // FFTW3's own setters, each precision and form.
    ASSERT_EQ(fftw_init_threads(), 1);
    ASSERT_EQ(fftwf_init_threads(), 1);
    fftw_plan_with_nthreads(1);
    fftw_plan_with_nthreads(INT_MAX);
    EXPECT_EQ(fftw_planner_threads(), most);
    fftw_plan_with_nthreads(1);
    dfftw_plan_with_nthreads_(&huge);
    EXPECT_EQ(fftw_planner_threads(), most);
    fftwf_plan_with_nthreads(INT_MAX);
    EXPECT_EQ(fftw_planner_threads("fftwf"), most);
    fftwf_plan_with_nthreads(1);
    sfftw_plan_with_nthreads_(&huge);
    EXPECT_EQ(fftw_planner_threads("fftwf"), most);
}

// With WOX_BACKEND_VERBOSE=1, a line tells each count applied and the call
// that asked for it.
TEST(ThreadSetting, TheDecisionTraceNamesTheCountAndTheCall) {
    REQUIRE_PROVIDER_INSTALLED();
    if (!provider_has_thread_control()) GTEST_SKIP() << chosen_provider() << " has no thread control";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
        setenv("WOX_BACKEND_VERBOSE", "1", 1);
        WOX_Set_Num_Threads(2);
        const int three = 3, one = 1;
        ddot_(&three, kX, &one, kY, &one);
        WOX_Domain_Set_Num_Threads(3, WOX_DOMAIN_BLAS);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(ends[1]);
    std::string trace;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) trace.append(buffer, got);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto threads_for = [](int count) {
        return std::to_string(count) + (count == 1 ? " thread" : " threads") + " for the " + chosen_provider() +
               " provider of BLAS and LAPACK (32-bit integers)";
    };
    EXPECT_NE(trace.find(threads_for(bounded(2)) + ", from WOX_Set_Num_Threads, applied as the provider opened"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(threads_for(bounded(3)) + ", from WOX_Domain_Set_Num_Threads, applied at once"),
              std::string::npos)
        << trace;
}

// ---------------------------------------------------------------- support functions

TEST(Support, BuffersFreedAndFinalizeLeaveTheBackEndUsable) {
    const int three = 3, one = 1;
    const struct {
        const char* name;
        void (*release)(void);
    } releases[] = {
        {"WOX_Free_Buffers", WOX_Free_Buffers},
        {"wox_free_buffers_", wox_free_buffers_},
        {"WOX_Thread_Free_Buffers", WOX_Thread_Free_Buffers},
        {"wox_thread_free_buffers_", wox_thread_free_buffers_},
        {"WOX_Finalize", WOX_Finalize},
        {"wox_finalize_", wox_finalize_},
    };
    for (const auto& r : releases) {
        SCOPED_TRACE(r.name);
        const Totals start = totals();
        // With a live block, and with none.
        auto* kept = static_cast<unsigned char*>(WOX_malloc(300, 64));
        std::memset(kept, 9, 300);
        r.release();
        EXPECT_EQ(totals().bytes, start.bytes + 300);
        EXPECT_EQ(kept[299], 9);
        WOX_free(kept);
        r.release();
        EXPECT_EQ(totals().blocks, start.blocks);
        EXPECT_EQ(ddot_(&three, kX, &one, kY, &one), 32);
        std::vector<void*> blocks;
        for (int i = 0; i < 200; ++i) blocks.push_back(WOX_malloc(8, 16));
        EXPECT_EQ(totals().blocks, start.blocks + 200);
        for (void* block : blocks) WOX_free(block);
        EXPECT_EQ(totals().bytes, start.bytes);
    }
    EXPECT_EQ(WOX_Disable_Fast_MM(), WOX_FAST_MM_DISABLED);
    EXPECT_EQ(wox_disable_fast_mm_(), WOX_FAST_MM_DISABLED);
    int blocks = -1;
    EXPECT_EQ(wox_mem_stat_(&blocks), totals().bytes);
    EXPECT_EQ(blocks, totals().blocks);
}

TEST(Support, AMemoryLimitCapsTheBackEndsBlocks) {
    const Totals start = totals();
    void* held = WOX_malloc(1000, 64);
    ASSERT_NE(held, nullptr);
    // Below what is held, or of memory this stack does not have: refused.
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, start.bytes + 999), WOX_MEM_LIMIT_REFUSED);
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_HIGH_BANDWIDTH, SIZE_MAX), WOX_MEM_LIMIT_REFUSED);
    EXPECT_EQ(WOX_Set_Memory_Limit(7, SIZE_MAX), WOX_MEM_LIMIT_REFUSED);
    EXPECT_NE(WOX_malloc(100000, 64), nullptr) << "no limit was set";

    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, totals().bytes + 4000), WOX_MEM_LIMIT_SET);
    auto* more = static_cast<char*>(WOX_malloc(4000, 64));
    ASSERT_NE(more, nullptr) << "up to the limit";
    std::memset(more, 5, 4000);
    const Totals full = totals();
    EXPECT_EQ(WOX_malloc(1, 64), nullptr);
    EXPECT_EQ(WOX_calloc(1, 1, 64), nullptr);
    EXPECT_EQ(fftw_alloc_real(1), nullptr);
    EXPECT_EQ(WOX_realloc(more, 8000), nullptr);
    EXPECT_EQ(more[3999], 5) << "the block stays as it was";
    EXPECT_EQ(totals().bytes, full.bytes);
    EXPECT_EQ(totals().blocks, full.blocks);
    // A release makes room again.
    WOX_free(held);
    void* again = WOX_malloc(1000, 64);
    EXPECT_NE(again, nullptr);
    WOX_free(again);

    // The Fortran form; SIZE_MAX is no limit.
    const int type = WOX_MEM_BACKEND_BLOCKS;
    const size_t no_limit = SIZE_MAX;
    EXPECT_EQ(wox_set_memory_limit_(&type, &no_limit), WOX_MEM_LIMIT_SET);
    void* large = WOX_malloc(1 << 20, 64);
    EXPECT_NE(large, nullptr);
    WOX_free(large);
    WOX_free(more);
}

// A reallocation under a limit needs room for the new block only, since the
// old one is released in the same step; one that does not fit gives null
// and leaves the old block as it was. Neither passes the limit, not even
// for a moment: the peak shows it.
TEST(Support, AReallocationUnderALimitNeedsRoomForTheNewBlockOnly) {
    constexpr size_t kMiB = size_t{1} << 20;
    const struct {
        const char* name;
        size_t size;
        bool fits;
    } cases[] = {
        {"1 MiB to 1.1 MiB", kMiB + kMiB / 10, true},
        {"1 MiB to the limit", kMiB + kMiB / 2, true},
        {"1 MiB to 0.5 MiB", kMiB / 2, true},
        {"1 MiB to a byte beyond the limit", kMiB + kMiB / 2 + 1, false},
        {"1 MiB to 2 MiB", 2 * kMiB, false},
    };
    auto pattern = [](size_t i) { return static_cast<unsigned char>(i * 7 + i / 4096); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, SIZE_MAX), WOX_MEM_LIMIT_SET);
        auto* block = static_cast<unsigned char*>(WOX_malloc(kMiB, 64));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < kMiB; ++i) block[i] = pattern(i);
        const Totals before = totals();
        // 1.5 MiB for this block, beside what the process held already.
        const size_t limit = static_cast<size_t>(before.bytes) + kMiB / 2;
        ASSERT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, limit), WOX_MEM_LIMIT_SET);
        WOX_Peak_Mem_Usage(1);

        auto* moved = static_cast<unsigned char*>(WOX_realloc(block, c.size));
        const int64_t after = before.bytes - static_cast<int64_t>(kMiB) + static_cast<int64_t>(c.size);
        if (c.fits) {
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(aligned(moved, 64));
            const size_t kept = c.size < kMiB ? c.size : kMiB;
            for (size_t i = 0; i < kept; ++i) ASSERT_EQ(moved[i], pattern(i)) << i;
            EXPECT_EQ(totals().bytes, after);
            EXPECT_EQ(WOX_Peak_Mem_Usage(0), std::max(before.bytes, after));
            block = moved;
        } else {
            EXPECT_EQ(moved, nullptr);
            for (size_t i = 0; i < kMiB; ++i) ASSERT_EQ(block[i], pattern(i)) << i;
            EXPECT_EQ(totals().bytes, before.bytes);
            EXPECT_EQ(WOX_Peak_Mem_Usage(0), before.bytes);
        }
        EXPECT_EQ(totals().blocks, before.blocks);
        WOX_free(block);
    }
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, SIZE_MAX), WOX_MEM_LIMIT_SET);
}

// Threads filling the room under a limit at once, round after round: each
// round they get together exactly the blocks that fit, never one more, and
// the peak is the limit.
TEST(Support, ThreadsAllocatingUnderALimitGetExactlyWhatFits) {
    constexpr int kThreads = 4, kRounds = 20, kFitting = 300;
    constexpr size_t kBlock = 1000;
    const Totals start = totals();
    const size_t limit = static_cast<size_t>(start.bytes) + kFitting * kBlock;
    ASSERT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, limit), WOX_MEM_LIMIT_SET);
    WOX_Peak_Mem_Usage(1);
    std::vector<int> held_after_round(kRounds);
    std::barrier round_end(kThreads, [&, round = 0]() mutable { held_after_round[round++] = totals().blocks; });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &round_end] {
            std::mt19937 engine(t);
            std::vector<void*> held;
            for (int round = 0; round < kRounds; ++round) {
                while (void* block = WOX_malloc(kBlock, 64)) held.push_back(block);
                round_end.arrive_and_wait();
                // Releases some, and the next round fills the room again.
                std::shuffle(held.begin(), held.end(), engine);
                const size_t kept = held.size() / 2;
                for (size_t index = kept; index < held.size(); ++index) WOX_free(held[index]);
                held.resize(kept);
            }
            for (void* block : held) WOX_free(block);
        });
    for (std::thread& thread : threads) thread.join();
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(held_after_round[round], start.blocks + kFitting) << "round " << round;
    EXPECT_EQ(WOX_Peak_Mem_Usage(0), static_cast<int64_t>(limit));
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, SIZE_MAX), WOX_MEM_LIMIT_SET);
}

// Threads allocating and releasing blocks of many sizes (the large ones
// spread over several shards), each holding at most its share of a total,
// most of the time close to it, and exactly its share whenever they meet:
// the peak is that total, neither more nor less; under a limit of that
// total no allocation is refused, and a byte more is refused whenever they
// meet.
TEST(Support, ThePeakAndTheLimitStayExactForThreadsAllocatingInManyShards) {
    constexpr int kThreads = 4, kMeetings = 30, kStepsBetween = 200;
    constexpr int64_t kShare = int64_t{1} << 20;
    const Totals start = totals();
    const int64_t full = start.bytes + kThreads * kShare;
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "under a limit of the total" : "without a limit");
        ASSERT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, limited ? static_cast<size_t>(full) : SIZE_MAX),
                  WOX_MEM_LIMIT_SET);
        WOX_Peak_Mem_Usage(1);
        std::atomic<int> refused{0}, meetings_not_full{0}, bytes_beyond_the_limit{0};
        std::barrier meet(kThreads, [&]() noexcept {
            if (totals().bytes != full) ++meetings_not_full;
            if (!limited) return;
            if (void* more = WOX_malloc(1, 64)) {
                ++bytes_beyond_the_limit;
                WOX_free(more);
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                struct Held {
                    void* block;
                    int64_t size;
                };
                std::mt19937 engine(static_cast<unsigned>(t));
                std::vector<Held> held;
                int64_t bytes = 0;
                auto allocate = [&](int64_t size) {
                    if (void* block = WOX_malloc(static_cast<size_t>(size), 64)) {
                        held.push_back({block, size});
                        bytes += size;
                    } else {
                        ++refused;
                    }
                };
                for (int meeting = 0; meeting < kMeetings; ++meeting) {
                    for (int step = 0; step < kStepsBetween; ++step) {
                        const int64_t size = engine() % 4 ? 1 + engine() % 1000 : 65536 + engine() % 200000;
                        if (bytes + size <= kShare) {
                            allocate(size);
                        } else if (!held.empty()) {
                            const size_t index = engine() % held.size();
                            WOX_free(held[index].block);
                            bytes -= held[index].size;
                            held[index] = held.back();
                            held.pop_back();
                        }
                    }
                    if (bytes < kShare) allocate(kShare - bytes);
                    meet.arrive_and_wait();
                }
                for (const Held& block : held) WOX_free(block.block);
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(meetings_not_full, 0) << "of " << kMeetings;
        EXPECT_EQ(bytes_beyond_the_limit, 0) << "of " << kMeetings;
        EXPECT_EQ(WOX_Peak_Mem_Usage(0), full);
        EXPECT_EQ(totals().bytes, start.bytes);
    }
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, SIZE_MAX), WOX_MEM_LIMIT_SET);
}

// Steps of two threads in turn (the test's own and another) on blocks of
// many sizes under a limit, the peak reset now and then: after
// every step the bytes held are those of the blocks kept, the peak is the
// most they held since the last reset, and an allocation or a reallocation
// is refused exactly when it would pass the limit.
TEST(Support, ThePeakAndTheLimitFollowEveryStepOfTwoThreads) {
    constexpr int kSteps = 3000, kSlots = 24;
    constexpr int64_t kRoom = 600000;
    const Totals start = totals();
    const int64_t limit = start.bytes + kRoom;
    ASSERT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, static_cast<size_t>(limit)), WOX_MEM_LIMIT_SET);
    WOX_Peak_Mem_Usage(1);
    void* blocks[kSlots] = {};
    int64_t sizes[kSlots] = {};
    int64_t held = start.bytes, peak = start.bytes;
    std::mt19937 engine(5);
    int wrong_steps = 0;
    std::string first_wrong;
    // The other thread runs the step `task` points to, between the two
    // semaphores; null ends it.
    std::function<void()>* task = nullptr;
    std::binary_semaphore given{0}, done{0};
    std::thread other([&] {
        for (given.acquire(); task; given.acquire()) {
            (*task)();
            done.release();
        }
    });
    for (int step = 0; step < kSteps; ++step) {
        const int slot = static_cast<int>(engine() % kSlots);
        const int64_t size = engine() % 3 ? 1 + engine() % 2000 : 50000 + engine() % 150000;
        const bool reset = engine() % 300 == 0, reallocate = engine() % 2 == 0;
        std::string what;
        bool refused_as_expected = true;
        std::function<void()> act = [&] {
            void*& block = blocks[slot];
            if (reset) {
                what = "reset";
                WOX_Peak_Mem_Usage(1);
                peak = held;
            } else if (!block) {
                what = "allocate " + std::to_string(size);
                block = WOX_malloc(static_cast<size_t>(size), 64);
                refused_as_expected = (block == nullptr) == (held + size > limit);
                if (block) sizes[slot] = size;
            } else if (!reallocate) {
                what = "free " + std::to_string(sizes[slot]);
                WOX_free(block);
                block = nullptr;
                sizes[slot] = 0;
            } else {
                what = "reallocate " + std::to_string(sizes[slot]) + " to " + std::to_string(size);
                void* moved = WOX_realloc(block, static_cast<size_t>(size));
                refused_as_expected = (moved == nullptr) == (size > sizes[slot] && held - sizes[slot] + size > limit);
                if (moved) {
                    block = moved;
                    sizes[slot] = size;
                }
            }
        };
        if (engine() % 2) {
            task = &act;
            given.release();
            done.acquire();
        } else {
            act();
        }
        held = start.bytes;
        for (int64_t kept : sizes) held += kept;
        peak = std::max(peak, held);
        if (refused_as_expected && totals().bytes == held && WOX_Peak_Mem_Usage(0) == peak) continue;
        if (wrong_steps++ == 0)
            first_wrong = "step " + std::to_string(step) + ", " + what + ": held " + std::to_string(totals().bytes) +
                          " (expected " + std::to_string(held) + "), peak " + std::to_string(WOX_Peak_Mem_Usage(0)) +
                          " (expected " + std::to_string(peak) + ")" + (refused_as_expected ? "" : ", refusal wrong");
    }
    task = nullptr;
    given.release();
    other.join();
    EXPECT_EQ(wrong_steps, 0) << first_wrong;
    for (void* block : blocks) WOX_free(block);
    EXPECT_EQ(totals().bytes, start.bytes);
    EXPECT_EQ(WOX_Set_Memory_Limit(WOX_MEM_BACKEND_BLOCKS, SIZE_MAX), WOX_MEM_LIMIT_SET);
}

TEST(Support, DomainCountsReachTheProviderComputingTheDomain) {
    REQUIRE_PROVIDER_INSTALLED();
    // Asked for before the providers open: applied as they open.
    WOX_Domain_Set_Num_Threads(3, WOX_DOMAIN_BLAS);
    WOX_Domain_Set_Num_Threads(2, WOX_DOMAIN_FFT);
    EXPECT_EQ(WOX_Get_Max_Threads(), expected_threads(3));
    EXPECT_EQ(provider_own_threads(), expected_own_answer(3));
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_BLAS), expected_threads(3));
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_ALL), expected_threads(3));
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_FFT), bounded(2));
    EXPECT_EQ(fftw_planner_threads(), bounded(2));

    // The count for all domains reaches those without one of their own.
    WOX_Set_Num_Threads(4);
    EXPECT_EQ(provider_own_threads(), expected_own_answer(3));
    EXPECT_EQ(fftw_planner_threads(), bounded(2));
    const int zero = 0, blas = WOX_DOMAIN_BLAS, fft = WOX_DOMAIN_FFT, five = 5, all = WOX_DOMAIN_ALL;
    wox_domain_set_num_threads_(&zero, &blas);
    EXPECT_EQ(provider_own_threads(), expected_own_answer(4));
    WOX_Domain_Set_Num_Threads(0, WOX_DOMAIN_FFT);
    EXPECT_EQ(fftw_planner_threads(), bounded(4));
    EXPECT_EQ(wox_domain_get_max_threads_(&fft), bounded(4));
    wox_domain_set_num_threads_(&five, &all);
    EXPECT_EQ(provider_own_threads(), expected_own_answer(5));
    EXPECT_EQ(wox_domain_get_max_threads_(&blas), expected_threads(5));
    EXPECT_EQ(fftw_planner_threads(), bounded(5));
    WOX_Domain_Set_Num_Threads(0, WOX_DOMAIN_ALL);  // changes nothing
    EXPECT_EQ(provider_own_threads(), expected_own_answer(5));

    // Vector math follows the count for all until it has its own; no sparse
    // solver is served.
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), bounded(5));
    WOX_Domain_Set_Num_Threads(6, WOX_DOMAIN_VML);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_VML), bounded(6));
    EXPECT_EQ(provider_own_threads(), expected_own_answer(5));
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_PARDISO), 0);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(99), 0);
    WOX_Domain_Set_Num_Threads(7, 99);
    EXPECT_EQ(provider_own_threads(), expected_own_answer(5));
}

TEST(Support, AThreadsOwnCountIsRefusedAndTheQueriesStayTrue) {
    REQUIRE_PROVIDER_INSTALLED();
    WOX_Set_Num_Threads(2);
    const int before = WOX_Get_Max_Threads();
    EXPECT_EQ(before, expected_threads(2));
    EXPECT_EQ(WOX_Set_Num_Threads_Local(3), WOX_THREADS_LOCAL_NOT_HONOURED);
    EXPECT_EQ(WOX_Get_Max_Threads(), before);
    EXPECT_EQ(WOX_Domain_Get_Max_Threads(WOX_DOMAIN_BLAS), before);
    EXPECT_EQ(provider_own_threads(), expected_own_answer(2));
    const int zero = 0, four = 4;
    EXPECT_EQ(wox_set_num_threads_local_(&zero), 0) << "no count of its own was ever in force";
    EXPECT_EQ(wox_set_num_threads_local_(&four), WOX_THREADS_LOCAL_NOT_HONOURED);
    EXPECT_EQ(WOX_Set_Num_Threads_Local(-1), WOX_THREADS_LOCAL_NOT_HONOURED);
    int other_answer = -1, other_max = -1;
    std::thread([&] {
        other_answer = WOX_Set_Num_Threads_Local(1);
        other_max = WOX_Get_Max_Threads();
    }).join();
    EXPECT_EQ(other_answer, WOX_THREADS_LOCAL_NOT_HONOURED);
    EXPECT_EQ(other_max, before);
}

TEST(Support, DynamicAdjustmentAndStripesAreStoredAndReturned) {
    EXPECT_EQ(WOX_Get_Dynamic(), 1);
    WOX_Set_Dynamic(0);
    EXPECT_EQ(WOX_Get_Dynamic(), 0);
    const int seven = 7, minus_two = -2, two = 2;
    wox_set_dynamic_(&seven);
    EXPECT_EQ(wox_get_dynamic_(), 1);
    EXPECT_EQ(WOX_Get_Num_Stripes(), 0);
    WOX_Set_Num_Stripes(4);
    EXPECT_EQ(WOX_Get_Num_Stripes(), 4);
    wox_set_num_stripes_(&minus_two);
    EXPECT_EQ(wox_get_num_stripes_(), 4);
    wox_set_num_stripes_(&two);
    EXPECT_EQ(WOX_Get_Num_Stripes(), 2);
}

TEST(Support, TheVersionRecordGivesTheReleaseAndNamesTheProvider) {
    WOX_Version version;
    std::memset(&version, 0, sizeof version);
    WOX_Get_Version(&version);
    EXPECT_EQ(version.major_version, WOX_RELEASE_MAJOR);
    EXPECT_EQ(version.minor_version, WOX_RELEASE_MINOR);
    EXPECT_EQ(version.update_version, WOX_RELEASE_UPDATE);
    ASSERT_NE(version.product_status, nullptr);
    ASSERT_NE(version.build, nullptr);
    ASSERT_NE(version.processor, nullptr);
    ASSERT_NE(version.platform, nullptr);
    EXPECT_STREQ(version.product_status, "open back end");
    const std::string build = version.build;
    EXPECT_NE(build.find("Wox open back end"), std::string::npos) << build;
    EXPECT_NE(build.find("(32-bit integers) by the " + chosen_provider() + " provider"), std::string::npos) << build;
    EXPECT_GT(std::strlen(version.processor), 0u);
    EXPECT_STREQ(version.platform, "Linux x86-64");
    // The Fortran form fills the same record; the texts stay where they are.
    WOX_Version again;
    std::memset(&again, 0, sizeof again);
    wox_get_version_(&again);
    EXPECT_EQ(again.major_version, version.major_version);
    EXPECT_EQ(again.build, version.build);
    EXPECT_EQ(again.processor, version.processor);
    WOX_Get_Version(nullptr);  // nothing to fill
}

TEST(Support, InstructionSetsAndReproducibilityGiveTheirStatus) {
    for (int instructions : {WOX_ENABLE_SSE4_2, WOX_ENABLE_AVX, WOX_ENABLE_AVX2, WOX_ENABLE_AVX512, 99})
        EXPECT_EQ(WOX_Enable_Instructions(instructions), WOX_INSTRUCTIONS_NOT_HONOURED) << instructions;
    const int avx2 = WOX_ENABLE_AVX2;
    EXPECT_EQ(wox_enable_instructions_(&avx2), WOX_INSTRUCTIONS_NOT_HONOURED);

    EXPECT_EQ(WOX_CBWR_Get(WOX_CBWR_ALL), WOX_CBWR_OFF);
    const struct {
        int setting, status;
    } settings[] = {
        {WOX_CBWR_OFF, WOX_CBWR_SUCCESS},
        {WOX_CBWR_AUTO, WOX_CBWR_ERR_UNSUPPORTED},
        {WOX_CBWR_COMPATIBLE, WOX_CBWR_ERR_UNSUPPORTED},
        {WOX_CBWR_COMPATIBLE | WOX_CBWR_STRICT, WOX_CBWR_ERR_UNSUPPORTED},
        {WOX_CBWR_AVX2, WOX_CBWR_ERR_UNSUPPORTED},
        {WOX_CBWR_AVX512 | WOX_CBWR_STRICT, WOX_CBWR_ERR_UNSUPPORTED},
        {WOX_CBWR_STRICT, WOX_CBWR_ERR_INVALID_SETTING},
        {77, WOX_CBWR_ERR_INVALID_SETTING},
        {-5, WOX_CBWR_ERR_INVALID_SETTING},
    };
    for (const auto& c : settings) {
        EXPECT_EQ(WOX_CBWR_Set(c.setting), c.status) << c.setting;
        EXPECT_EQ(wox_cbwr_set_(&c.setting), c.status) << c.setting;
        EXPECT_EQ(WOX_CBWR_Get(WOX_CBWR_BRANCH), WOX_CBWR_OFF) << c.setting;
    }
    const int branch = WOX_CBWR_BRANCH, unknown = 42;
    EXPECT_EQ(wox_cbwr_get_(&branch), WOX_CBWR_OFF);
    EXPECT_EQ(WOX_CBWR_Get(unknown), WOX_CBWR_ERR_INVALID_OPTION);
    EXPECT_EQ(WOX_CBWR_Get_Auto_Branch(), WOX_CBWR_OFF);
    EXPECT_EQ(wox_cbwr_get_auto_branch_(), WOX_CBWR_OFF);
}

TEST(Support, VerboseModeAndTheClusterLayerSayWhatTheyCannotHonour) {
    EXPECT_EQ(WOX_Verbose(WOX_VERBOSE_OFF), WOX_VERBOSE_OFF);
    EXPECT_EQ(WOX_Verbose(WOX_VERBOSE_ON), WOX_VERBOSE_NOT_HONOURED);
    EXPECT_EQ(WOX_Verbose(5), WOX_VERBOSE_INVALID);
    const int on = WOX_VERBOSE_ON, off = WOX_VERBOSE_OFF;
    EXPECT_EQ(wox_verbose_(&on), WOX_VERBOSE_NOT_HONOURED);
    EXPECT_EQ(wox_verbose_(&off), WOX_VERBOSE_OFF) << "the mode stayed off";
    const std::string directory = wox_test::make_temporary_directory("wox-verbose-");
    ASSERT_NE(directory, "");
    const std::string named = directory + "/output";
    const char* file = named.c_str();
    EXPECT_EQ(WOX_Verbose_Output_File(file), WOX_VERBOSE_NOT_HONOURED);
    EXPECT_EQ(wox_verbose_output_file_(file), WOX_VERBOSE_NOT_HONOURED);
    EXPECT_NE(access(file, F_OK), 0) << "no file is made";
    rmdir(directory.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    wox_serv_iface_print_verbose_info(1, "dgemm", 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(WOX_Set_mpi(0, nullptr), WOX_MPI_NOT_SERVED);
    const int vendor = 1;
    EXPECT_EQ(wox_set_mpi_(&vendor, "libmpi.so"), WOX_MPI_NOT_SERVED);
    EXPECT_EQ(wox_serv_get_mpi_wrappers(), nullptr);
}

TEST(Support, TheEnvironmentModeIsTheEntryLibrarys) {
    ASSERT_EQ(setenv("WOX_TEST_ENVIRONMENT_MODE", "read", 1), 0);
    char value[16];
    EXPECT_EQ(WOX_Set_Env_Mode(WOX_ENV_MODE_QUERY), WOX_ENV_MODE_READ);
    EXPECT_EQ(wox_serv_get_envmode_variable(), 0);
    EXPECT_EQ(WOX_Set_Env_Mode(7), WOX_ENV_MODE_INVALID);
    EXPECT_EQ(wox_serv_getenv("WOX_TEST_ENVIRONMENT_MODE", value, sizeof value), 4);
    EXPECT_EQ(WOX_Set_Env_Mode(WOX_ENV_MODE_IGNORE), WOX_ENV_MODE_IGNORE);
    EXPECT_GT(wox_serv_get_envmode_variable(), 0);
    EXPECT_EQ(wox_serv_getenv("WOX_TEST_ENVIRONMENT_MODE", value, sizeof value), 0) << "ignored now";
    const int query = WOX_ENV_MODE_QUERY, unknown = -3;
    EXPECT_EQ(wox_set_env_mode_(&query), WOX_ENV_MODE_IGNORE);
    EXPECT_EQ(wox_set_env_mode_(&unknown), WOX_ENV_MODE_INVALID);
    wox_serv_set_envmode_variable(0);
    unsetenv("WOX_TEST_ENVIRONMENT_MODE");
}

// A null pointer where a value or a result belongs: the call returns the
// status of a value it does not take, or does nothing, and never crashes.
TEST(Support, NullPointersGetAStatusOrAreIgnored) {
    WOX_Get_Cpu_Clocks(nullptr);
    EXPECT_EQ(wox_enable_instructions_(nullptr), WOX_INSTRUCTIONS_NOT_HONOURED);
    EXPECT_EQ(wox_cbwr_set_(nullptr), WOX_CBWR_ERR_INVALID_SETTING);
    EXPECT_EQ(wox_cbwr_get_(nullptr), WOX_CBWR_ERR_INVALID_OPTION);
    EXPECT_EQ(wox_verbose_(nullptr), WOX_VERBOSE_INVALID);
    EXPECT_EQ(wox_set_env_mode_(nullptr), WOX_ENV_MODE_INVALID);
    EXPECT_EQ(WOX_CBWR_Get(WOX_CBWR_ALL), WOX_CBWR_OFF) << "nothing changed";

    // By-reference memory functions: nothing allocated, freed or set.
    const size_t bytes = 64, big = size_t{1} << 40;
    const int alignment = 64, mode = 0, blocks_type = WOX_MEM_BACKEND_BLOCKS;
    int blocks_before = 0;
    const int64_t held_before = WOX_Mem_Stat(&blocks_before);
    EXPECT_EQ(wox_malloc(nullptr, &alignment), nullptr);
    EXPECT_EQ(wox_malloc(&bytes, nullptr), nullptr);
    EXPECT_EQ(wox_calloc(nullptr, &bytes, &alignment), nullptr);
    EXPECT_EQ(wox_calloc(&bytes, nullptr, &alignment), nullptr);
    EXPECT_EQ(wox_calloc(&bytes, &bytes, nullptr), nullptr);
    EXPECT_EQ(wox_realloc(nullptr, &bytes), nullptr);
    void* block = WOX_malloc(bytes, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(wox_realloc(&block, nullptr), nullptr);
    wox_free(nullptr);
    EXPECT_EQ(wox_peak_mem_usage(nullptr), -1);
    EXPECT_EQ(wox_set_memory_limit_(nullptr, &big), WOX_MEM_LIMIT_REFUSED);
    EXPECT_EQ(wox_set_memory_limit_(&blocks_type, nullptr), WOX_MEM_LIMIT_REFUSED);
    wox_free(&block);
    int blocks_after = 0;
    EXPECT_EQ(WOX_Mem_Stat(&blocks_after), held_before) << "the block survived the null calls and was freed";
    EXPECT_EQ(blocks_after, blocks_before);
    EXPECT_GE(wox_peak_mem_usage(&mode), 64);

    // By-reference thread setters and getters: no count changes.
    const int threads_before = WOX_Get_Max_Threads(), stripes_before = WOX_Get_Num_Stripes();
    const int dynamic_before = WOX_Get_Dynamic(), blas = WOX_DOMAIN_BLAS;
    wox_set_num_threads(nullptr);
    wox_domain_set_num_threads_(nullptr, &blas);
    const int two = 2;
    wox_domain_set_num_threads_(&two, nullptr);
    EXPECT_EQ(wox_domain_get_max_threads_(nullptr), 0);
    EXPECT_EQ(wox_set_num_threads_local_(nullptr), WOX_THREADS_LOCAL_NOT_HONOURED);
    wox_set_dynamic_(nullptr);
    wox_set_num_stripes_(nullptr);
    dfftw_plan_with_nthreads_(nullptr);
    EXPECT_EQ(WOX_Get_Max_Threads(), threads_before);
    EXPECT_EQ(WOX_Get_Num_Stripes(), stripes_before);
    EXPECT_EQ(WOX_Get_Dynamic(), dynamic_before);
}

// Every function the installed header declares, in each spelling the
// support table gives it, resolves a back-end name the core defines.
TEST(Support, EveryDeclaredFunctionIsServedByTheCore) {
    std::ifstream header_file(WOX_SUPPORT_HEADER), table_file(WOX_SUPPORT_TABLE);
    std::string header((std::istreambuf_iterator<char>(header_file)), std::istreambuf_iterator<char>());
    header = std::regex_replace(header, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    header = std::regex_replace(header, std::regex(R"(#[^\n]*|typedef struct[\s\S]*?\}[^;]*;)"), " ");
    std::set<std::string> declared;
    const std::regex declaration(R"((\w+)\s*\([^;()]*\)\s*;)");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    ASSERT_GE(declared.size(), 38u) << "the header parsed";

    // Each spelling of the table, with the back-end name it resolves.
    std::map<std::string, std::string> backend_of;
    for (std::string line; std::getline(table_file, line);) {
        if (line.empty() || line[0] != '|') continue;
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
        if (cells.size() < 2) continue;
        std::string backend = std::regex_replace(cells[1], std::regex(R"(\s)"), "");
        std::stringstream names(cells[0]);
        for (std::string name; std::getline(names, name, ',');)
            backend_of[std::regex_replace(name, std::regex(R"(\s)"), "")] = backend;
    }
    void* core = dlopen((std::string(WOX_BACKEND_DIR) + "/libwox_core.so.2").c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << dlerror();
    for (const std::string& name : declared) {
        std::string lower = name, upper = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int spellings = 0;
        for (const std::string& spelling : {name, lower, lower + "_", upper}) {
            auto found = backend_of.find(spelling);
            if (found == backend_of.end()) continue;
            ++spellings;
            EXPECT_NE(dlsym(core, found->second.c_str()), nullptr) << spelling << " resolves " << found->second;
        }
        EXPECT_GT(spellings, 0) << name << " has no entry";
    }
    dlclose(core);
}

// No provider can be loaded (WOX_PROVIDER names none): the failure is
// reported through the exit handler, and the version string says so.
TEST(Unloadable, TheVersionStringSaysNoProviderCouldBeLoaded) {
    WOX_Set_Exit_Handler(counting_handler);
    std::string text = version_string();
    EXPECT_NE(text.find("(32-bit integers): no provider could be loaded; FFT by FFTW3 (fftw-3"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(" by the no provider"), std::string::npos) << text;
    EXPECT_EQ(handler_calls, 1);
    WOX_Set_Exit_Handler(nullptr);
}

}  // namespace
