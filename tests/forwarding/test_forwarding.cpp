// The open back end on the reference provider (WOX_PROVIDER=reference)
// behind the entry library: calls reach the reference library of the right
// integer width for the interface layer in force, the program's own error
// handlers are reached, the provider libraries never bind into the entry
// library nor a 64-bit one into a 32-bit one, and the back end defines
// every name it serves and no other. Run once per interface layer
// (WOX_INTERFACE_LAYER) with build/backend on the library path.
//
// The program is linked against a library whose soname is "libblas.so.3";
// the library path resolves that name to the entry library, as it does for
// the reference test programs, so the reference LAPACK's own dependency on
// "libblas.so.3" lands in the entry library and must be rebound.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "provider_bindings.h"
#include "wox_rt_service.h"
#include "wox_rt_support.h"

extern "C" {
// Entries of the library (argument integers: 32 or 64 bits per the entry).
double ddot_(const void* n, const double* x, const void* incx, const double* y, const void* incy);
double ddot_64_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy);
double cblas_ddot(int64_t n, const double* x, int64_t incx, const double* y, int64_t incy);
double cblas_ddot_64(int64_t n, const double* x, int64_t incx, const double* y, int64_t incy);
void dgemm_(const char* transa, const char* transb, const void* m, const void* n, const void* k,
            const double* alpha, const double* a, const void* lda, const double* b, const void* ldb,
            const double* beta, double* c, const void* ldc, size_t, size_t);
void cblas_dgemm(int layout, int transa, int transb, int64_t m, int64_t n, int64_t k, double alpha,
                 const double* a, int64_t lda, const double* b, int64_t ldb, double beta, double* c,
                 int64_t ldc);
void dgesv_(const void* n, const void* nrhs, double* a, const void* lda, void* ipiv, double* b, const void* ldb,
            void* info);
int64_t LAPACKE_dgesv_64(int layout, int64_t n, int64_t nrhs, double* a, int64_t lda, int64_t* ipiv, double* b,
                         int64_t ldb);
int64_t LAPACKE_dgesv(int layout, int64_t n, int64_t nrhs, double* a, int64_t lda, int64_t* ipiv, double* b,
                      int64_t ldb);

// The program's own error handlers, which the references must reach.
char last_xerbla_name[8];
int64_t last_xerbla_info = -1;
int xerbla_calls = 0;
__attribute__((visibility("default"))) void xerbla_(const char* name, const void* info, size_t length) {
    ++xerbla_calls;
    std::memset(last_xerbla_name, 0, sizeof last_xerbla_name);
    std::memcpy(last_xerbla_name, name, length < 7 ? length : 7);
    last_xerbla_info = *static_cast<const int32_t*>(info);
}

int cblas_xerbla_calls = 0;
int64_t last_cblas_info = -1;
std::string last_cblas_routine;
__attribute__((visibility("default"))) void cblas_xerbla(int info, const char* routine, const char*, ...) {
    ++cblas_xerbla_calls;
    last_cblas_info = info;
    last_cblas_routine = routine;
}
}

namespace {

bool ilp64_layer() {
    const char* layer = std::getenv("WOX_INTERFACE_LAYER");
    return layer && (std::strstr(layer, "ILP64") || std::strstr(layer, "ilp64"));
}

// An integer whose low 32 bits read 3 and whose 64 bits read a negative
// count: a 32-bit routine sums three products, a 64-bit one returns 0.
constexpr int64_t kWidthProbe = static_cast<int64_t>(0xFFFFFFFF00000003ull);
const double kX[3] = {1, 2, 3}, kY[3] = {4, 5, 6};
constexpr double kDot = 32;

struct WidthCase {
    const char* entry;
    bool wide_in_lp64;  // the entry's integers are 64 bits whatever the layer
    double (*call)();
};

const WidthCase kWidthCases[] = {
    {"ddot_", false,
     [] {
         int64_t n = kWidthProbe, one = 1;
         return ddot_(&n, kX, &one, kY, &one);
     }},
    {"ddot_64_", true,
     [] {
         int64_t n = kWidthProbe, one = 1;
         return ddot_64_(&n, kX, &one, kY, &one);
     }},
    {"cblas_ddot", false, [] { return cblas_ddot(kWidthProbe, kX, 1, kY, 1); }},
    {"cblas_ddot_64", true, [] { return cblas_ddot_64(kWidthProbe, kX, 1, kY, 1); }},
};

TEST(ForwardWidth, EachEntryReachesTheLibraryOfItsIntegerWidth) {
    for (const WidthCase& c : kWidthCases) {
        bool wide = c.wide_in_lp64 || ilp64_layer();
        EXPECT_EQ(c.call(), wide ? 0.0 : kDot) << c.entry << (wide ? " (64-bit)" : " (32-bit)");
    }
}

TEST(ForwardResults, FortranAndCblasGemmMatchHandComputedProducts) {
    // C = alpha * A * B + beta * C with 2x2 column-major matrices; integers
    // held in 64 bits read the same in either width (small, non-negative).
    const double a[4] = {1, 3, 2, 4};  // [[1 2] [3 4]]
    const double b[4] = {5, 7, 6, 8};  // [[5 6] [7 8]]
    double c[4] = {1, 1, 1, 1};
    const double alpha = 2, beta = 1;
    int64_t two = 2;
    dgemm_("N", "N", &two, &two, &two, &alpha, a, &two, b, &two, &beta, c, &two, 1, 1);
    const double expected[4] = {39, 87, 45, 101};  // 2 * [[19 22] [43 50]] + 1
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], expected[i]) << "dgemm_ element " << i;

    // Row-major through CBLAS: the same product, transposed storage.
    const double ar[4] = {1, 2, 3, 4}, br[4] = {5, 6, 7, 8};
    double cr[4] = {0, 0, 0, 0};
    cblas_dgemm(101 /* row major */, 111, 111, 2, 2, 2, 1.0, ar, 2, br, 2, 0.0, cr, 2);
    const double row_expected[4] = {19, 22, 43, 50};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cr[i], row_expected[i]) << "cblas_dgemm element " << i;
}

TEST(ForwardErrorExits, ReferenceRoutinesReachTheProgramsHandlers) {
    double value = 0;
    int64_t one = 1;
    xerbla_calls = 0;
    dgemm_("X", "N", &one, &one, &one, &value, &value, &one, &value, &one, &value, &value, &one, 1, 1);
    EXPECT_EQ(xerbla_calls, 1);
    EXPECT_STREQ(last_xerbla_name, "DGEMM ");  // the name as the routine passes it
    EXPECT_EQ(last_xerbla_info, 1);

    cblas_xerbla_calls = 0;
    cblas_dgemm(99 /* no layout */, 111, 111, 1, 1, 1, 1.0, &value, 1, &value, 1, 0.0, &value, 1);
    EXPECT_EQ(cblas_xerbla_calls, 1);
    EXPECT_EQ(last_cblas_info, 1);
    EXPECT_EQ(last_cblas_routine, "cblas_dgemm");
}

TEST(ForwardBindings, ProvidersNeverBindIntoTheEntryLibraryNorAcrossWidths) {
    // Every family of both widths: BLAS, LAPACK (and the test-matrix library
    // LAPACKE loads after it), LAPACKE. The plain name is of the layer's
    // width; a pivot of 64 bits holds either.
    double one_by_one = 2, rhs = 4;
    int64_t pivot = 0;
    ASSERT_EQ(static_cast<int32_t>(LAPACKE_dgesv(102, 1, 1, &one_by_one, 1, &pivot, &rhs, 1)), 0);
    EXPECT_EQ(rhs, 2);
    one_by_one = 2, rhs = 4;
    ASSERT_EQ(LAPACKE_dgesv_64(102, 1, 1, &one_by_one, 1, &pivot, &rhs, 1), 0);
    EXPECT_EQ(rhs, 2);

    bool narrow = false, wide = false;
    for (const std::string& file : wox_test::loaded_provider_files()) {
        narrow |= file.rfind("lp64: ", 0) == 0 && file.find("liblapacke") != std::string::npos;
        wide |= file.rfind("ilp64: ", 0) == 0 && file.find("liblapacke64") != std::string::npos;
    }
    EXPECT_EQ(narrow, !ilp64_layer()) << "32-bit LAPACKE loaded";
    EXPECT_TRUE(wide) << "64-bit LAPACKE loaded";
    for (const std::string& binding : wox_test::stray_bindings()) ADD_FAILURE() << binding;
}

TEST(ForwardErrorExits, ProviderLapackReachesTheProgramsHandler) {
    // Integers of 64 bits read the same in either width (small values).
    int64_t n = -1, nrhs = 1, ld = 1, pivot = 0, info = 0;
    double a = 0, b = 0;
    xerbla_calls = 0;
    dgesv_(&n, &nrhs, &a, &ld, &pivot, &b, &ld, &info);
    EXPECT_EQ(xerbla_calls, 1);
    EXPECT_STREQ(last_xerbla_name, "DGESV ");
    EXPECT_EQ(static_cast<int32_t>(info), -1);  // 32 bits written under LP64
}

// The names the generator found no provider for: the back end's own
// routines answer these, and no other is defined.
const char* const kOwnRoutines[] = {
    "WOX_malloc", "WOX_MALLOC", "WOX_calloc", "WOX_CALLOC", "WOX_realloc", "WOX_REALLOC", "WOX_free", "WOX_FREE",
    "WOX_MEM_STAT", "WOX_Peak_Mem_Usage", "WOX_PEAK_MEM_USAGE", "WOX_GET_MAX_THREADS", "WOX_Set_Num_Threads",
    "WOX_SET_NUM_THREADS", "WOX_Get_Version_String", "WOX_GET_VERSION_STRING", "WOX_SET_EXIT_HANDLER",
    "WOX_GET_CPU_CLOCKS", "WOX_GET_CPU_FREQUENCY", "WOX_GET_MAX_CPU_FREQUENCY", "WOX_GET_CLOCKS_FREQUENCY",
    "WOX_Set_Memory_Limit", "WOX_SET_MEMORY_LIMIT", "WOX_DISABLE_FAST_MM", "WOX_FREE_BUFFERS",
    "WOX_THREAD_FREE_BUFFERS", "WOX_FINALIZE", "WOX_Set_Num_Threads_Local", "WOX_SET_NUM_THREADS_LOCAL",
    "WOX_Domain_Get_Max_Threads", "WOX_DOMAIN_GET_MAX_THREADS", "WOX_Domain_Set_Num_Threads",
    "WOX_DOMAIN_SET_NUM_THREADS", "WOX_GET_DYNAMIC", "WOX_Set_Dynamic", "WOX_SET_DYNAMIC", "WOX_GET_NUM_STRIPES",
    "WOX_Set_Num_Stripes", "WOX_SET_NUM_STRIPES", "WOX_GET_VERSION", "WOX_Enable_Instructions",
    "WOX_ENABLE_INSTRUCTIONS", "WOX_CBWR_Get", "WOX_CBWR_GET", "WOX_CBWR_Set", "WOX_CBWR_SET",
    "WOX_CBWR_GET_AUTO_BRANCH", "WOX_Verbose", "WOX_VERBOSE", "WOX_Verbose_Output_File", "WOX_VERBOSE_OUTPUT_FILE",
    "wox_serv_iface_print_verbose_info", "WOX_Set_Env_Mode", "WOX_SET_ENV_MODE", "WOX_Set_mpi", "WOX_SET_MPI",
    "wox_serv_get_mpi_wrappers",
};

bool own_routine(const std::string& name) {
    for (const char* own : kOwnRoutines)
        if (name == own) return true;
    return false;
}

TEST(ForwardTable, ServedNamesAreDefinedAndNoOther) {
    std::ifstream table(WOX_SERVED_TSV);
    ASSERT_TRUE(table) << WOX_SERVED_TSV;
    // An entry call loads the back end, whose libraries are then searched
    // directly.
    ASSERT_GE(WOX_Get_Max_Threads(), 1);
    // Definitions in the libraries themselves (a lookup on their handles
    // would search the entry library too, which they depend on).
    void* core_handle = dlopen("libwox_core.so.2", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(core_handle, nullptr) << dlerror();
    wox_backend::ElfObject core = wox_backend::ElfObject::of_handle(core_handle);
    // The ILP64 interface library of the layer in force, when it is one.
    const char* const ilp64_files[4] = {"", "libwox_orvik_ilp64.so.2", "", "libwox_gf_ilp64.so.2"};
    const char* ilp64_file = ilp64_files[wox_determine_interface_layer() & 3];
    void* ilp64_handle = *ilp64_file ? dlopen(ilp64_file, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    EXPECT_EQ(ilp64_handle != nullptr, ilp64_layer()) << ilp64_file;
    wox_backend::ElfObject ilp64 = wox_backend::ElfObject::of_handle(ilp64_handle);
    // The interface library of the layer in force, for the routines written
    // into the libraries of the product's own convention (orvik_lp64,
    // orvik_ilp64 in the table).
    const char* const layers[4] = {"orvik_lp64", "orvik_ilp64", "gf_lp64", "gf_ilp64"};
    const std::string layer = layers[wox_determine_interface_layer() & 3];
    void* layer_handle = dlopen(("libwox_" + layer + ".so.2").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(layer_handle, nullptr) << layer;
    wox_backend::ElfObject interface_library = wox_backend::ElfObject::of_handle(layer_handle);
    std::string line;
    int served = 0, unserved = 0, wide = 0, own_convention = 0;
    while (std::getline(table, line)) {
        std::istringstream cells(line);
        std::string name, library;
        std::getline(cells, name, '\t');
        std::getline(cells, library, '\t');
        if (library == "core") {
            ++served;
            EXPECT_NE(core.own_definition(name.c_str()), nullptr) << name;
        } else if (library == "ilp64") {
            ++wide;
            if (ilp64.found()) {
                EXPECT_NE(ilp64.own_definition(name.c_str()), nullptr) << name;
            }
        } else if (library == layer) {
            ++own_convention;
            EXPECT_NE(interface_library.own_definition(name.c_str()), nullptr) << name << " in " << layer;
        } else if (library.rfind("orvik_", 0) == 0) {
            continue;  // another layer's
        } else if (!own_routine(name)) {
            ++unserved;
            EXPECT_EQ(core.own_definition(name.c_str()), nullptr) << name << " is defined but no provider has it";
        }
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(wide, 0);
    EXPECT_GT(unserved, 0);
    EXPECT_EQ(own_convention > 0, layer.rfind("orvik_", 0) == 0) << layer;
    for (const char* own : kOwnRoutines) EXPECT_NE(core.own_definition(own), nullptr) << own;
    dlclose(layer_handle);
    if (ilp64_handle) dlclose(ilp64_handle);
    dlclose(core_handle);
}

TEST(ForwardServices, TheReferenceProviderComputesOnTheCallingThread) { EXPECT_EQ(WOX_Get_Max_Threads(), 1); }

}  // namespace
