// The BLAS extensions (?axpby, i?amin, ?gemmt, ?gemm3m, ?gemm_batch)
// through the entry library, under the provider WOX_PROVIDER names, whose
// own compute some of them (OpenBLAS: ?axpby, ?gemm3m; BLIS: ?axpby,
// ?gemmt, ?gemm3m; the reference provider: none) while the back end
// computes the others, those a provider lacks and those whose own compute
// wrong (OpenBLAS's i?amin with a NaN, BLIS's ?gemm_batch): every
// precision, both integer widths (the plain names and the _64 ones), the
// Fortran and CBLAS forms, both layouts, both triangles and every
// transpose, against answers computed here by the definitions; an illegal
// argument reaches the program's own error handlers as the provider's own
// routines report one. ExtensionAlgorithms checks the blocks ?gemmt is
// computed by, with a gemm that only records what it is asked to write.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "extension_algorithms.h"
#include "temporary_files.h"

extern "C" {
// The program's own error handlers, which the provider's routines reach, and
// so must the back end's. The info of a 64-bit routine is read by its low
// half (small values).
struct Report {
    // Each handler counts its own calls, and both overwrite routine and position. The counts
    // therefore show which handler a report took. Callers reset the whole struct with `= {}`
    // before a call they judge, so each count covers that one call.
    int xerbla_calls = 0, cblas_xerbla_calls = 0;
    std::string routine;
    int position = -1;
};
// This single global is shared by xerbla_ and cblas_xerbla. The gemm_batch checks, the
// illegal-argument cases and the probe of cblas_dgemm each reset it before their call and read it
// after.
Report last_report;

// The name arrives as a Fortran string of `length` characters that need not end in a NUL, so
// strnlen stops at whichever comes first: a NUL or `length`.
__attribute__((visibility("default"))) void xerbla_(const char* name, const int* info, size_t length) {
    ++last_report.xerbla_calls;
    last_report.routine.assign(name, strnlen(name, length));
    last_report.position = *info;
}

// The format string and its variadic arguments are ignored; only the position and the
// NUL-terminated routine name are kept, as CBLAS numbers them (the layout is argument 1).
__attribute__((visibility("default"))) void cblas_xerbla(int info, const char* routine, const char*, ...) {
    ++last_report.cblas_xerbla_calls;
    last_report.routine = routine;
    last_report.position = info;
}
}

namespace {

// ---------------------------------------------------------------- helpers

std::string provider() {
    // An unset or empty WOX_PROVIDER falls back to "openblas".
    const char* name = std::getenv("WOX_PROVIDER");
    return name && *name ? name : "openblas";
}

// Whether both groups of the provider's libraries are installed
// (providers.tsv: provider, group, serves, path).
bool provider_installed() {
    // Only lines whose first two fields are this provider and "lp64" or "ilp64" count. The path is
    // taken as the text after the last tab.
    std::ifstream listing(WOX_PROVIDERS_TSV);
    int found = 0;
    for (std::string line; std::getline(listing, line);) {
        const std::string head = provider() + "\t";
        if (line.rfind(head + "lp64\t", 0) != 0 && line.rfind(head + "ilp64\t", 0) != 0) continue;
        // Any listed library that cannot be read fails at once, whatever the other lines hold.
        if (access(line.substr(line.rfind('\t') + 1).c_str(), R_OK) != 0) return false;
        ++found;
    }
    // A provider with no lines at all is also taken as not installed.
    return found > 0;
}

// The empty if-branch with an else lets `GTEST_SKIP() << ...` take the message and the caller's
// semicolon, and keeps a following else from binding inside the macro. GTEST_SKIP returns from the
// test body, so nothing after the macro runs on a skip.
#define REQUIRE_PROVIDER_INSTALLED() \
    if (provider_installed()) {      \
    } else                           \
        GTEST_SKIP() << "the " << provider() << " provider is not installed"

// Whether the provider's own routine computes the operation, in both
// forms; else the back end computes it: where the provider lacks it, and
// where its own computes wrong (OpenBLAS's i?amin, checked by
// IaminGivesTheFirstNaNElseTheFirstLeast; BLIS's ?gemm_batch, by
// Gemm3mAndGemmBatchComputeEachProduct).
bool provider_has(const std::string& operation) {
    // OpenBLAS's own routines are kept only for axpby and gemm3m. Its iamin, gemmt and gemm_batch
    // fall to the back end.
    if (provider() == "openblas") return operation == "axpby" || operation == "gemm3m";
    if (provider() == "blis") return operation == "axpby" || operation == "gemmt" || operation == "gemm3m";
    // The reference provider, and any other name, has none of its own, so the back end computes
    // every extension.
    return false;
}

// Exact is the type the expected answers are summed in: long double, or a complex of long double.
// It keeps rounding of the reference well below kTolerance.
template <class T>
struct Traits {
    static constexpr bool complex = false;
    using Exact = long double;
};
template <class R>
struct Traits<std::complex<R>> {
    static constexpr bool complex = true;
    using Exact = std::complex<long double>;
};
// Gives the BLAS precision letter of an element type. Every type that is not float, double or
// complex<float> gets 'z'.
template <class T>
constexpr char kLetter = std::is_same_v<T, float> ? 's' : std::is_same_v<T, double> ? 'd'
                       : std::is_same_v<T, std::complex<float>>                  ? 'c'
                                                                                 : 'z';
// The single-precision letters get a relative bound of 1e-4 and the double ones 1e-12.
template <class T>
constexpr double kTolerance = (kLetter<T> == 's' || kLetter<T> == 'c') ? 1e-4 : 1e-12;

// Rounds a long double answer back to the element type, part by part for complex.
template <class T>
T from_exact(typename Traits<T>::Exact value) {
    if constexpr (Traits<T>::complex)
        return T(static_cast<typename T::value_type>(value.real()), static_cast<typename T::value_type>(value.imag()));
    else
        return static_cast<T>(value);
}

// A value with both parts set where there are two.
template <class T>
T value(double re, double im) {
    // For real types the imaginary part is dropped, so the same call serves both kinds.
    if constexpr (Traits<T>::complex)
        return T(re, im);
    else
        return static_cast<T>(re);
}

// A fixed seed gives the same data on every run. The real part is drawn in its own statement
// because the order in which a call's arguments are evaluated is unspecified.
template <class T>
std::vector<T> random_values(size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> part(-1, 1);
    std::vector<T> values(count);
    for (T& v : values) {
        // Two draws are taken per element even for real T, so a real vector shares its real parts
        // with a complex one made from the same seed.
        double re = part(engine);
        v = value<T>(re, part(engine));
    }
    return values;
}

// A mixed absolute and relative bound. For double with want 100, any got within 1e-12 * 101
// passes. A NaN on either side never passes, which is why callers also test same_bits.
template <class T>
bool close_to(T got, T want) {
    return std::abs(got - want) <= kTolerance<T> * (1 + std::abs(want));
}

// Compares object bytes rather than values. A NaN then matches a NaN with the same bits, and the
// sentinel must survive unchanged to the last bit.
template <class T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The library's names of a routine ("dgemmt"): the Fortran form
// ("dgemmt_", "dgemmt_64_") and the CBLAS form ("cblas_dgemmt",
// "cblas_dgemmt_64") at an integer width.
template <class Int>
std::string fortran_name(const std::string& routine) {
    // An 8-byte integer type selects the 64-bit name: "dgemmt" becomes "dgemmt_64_", and a 4-byte
    // one becomes "dgemmt_".
    return routine + (sizeof(Int) == 8 ? "_64_" : "_");
}
template <class Int>
std::string cblas_name(const std::string& routine) {
    // "dgemmt" becomes "cblas_dgemmt_64" at 64 bits and "cblas_dgemmt" at 32.
    return "cblas_" + routine + (sizeof(Int) == 8 ? "_64" : "");
}
template <class T>
std::string named_at(const std::string& operation) {
    // Prefixes the precision letter: named_at<std::complex<double>>("gemmt") is "zgemmt".
    return std::string(1, kLetter<T>) + operation;
}

// An entry of the library.
template <class Function>
Function entry(const std::string& name) {
    // The lookup searches the process's global scope, where the linked entry library exports these
    // names. A missing symbol records a non-fatal failure naming it.
    void* address = dlsym(RTLD_DEFAULT, name.c_str());
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
}

// Runs check<T, Int>() at every precision and integer width.
template <template <class, class> class Check>
void at_every_precision_and_width() {
    // All four precisions are run at 32-bit integers, then all four at 64-bit. A failed ASSERT
    // inside a check returns only from that check's function, so later combinations still run
    // unless a run() stops itself.
    Check<float, int32_t>::run();
    Check<double, int32_t>::run();
    Check<std::complex<float>, int32_t>::run();
    Check<std::complex<double>, int32_t>::run();
    Check<float, int64_t>::run();
    Check<double, int64_t>::run();
    Check<std::complex<float>, int64_t>::run();
    Check<std::complex<double>, int64_t>::run();
}

std::string width_name(size_t bytes) { return bytes == 8 ? " (64-bit integers)" : " (32-bit integers)"; }

// The forms a matrix routine is called in.
enum class Form { fortran, cblas_column_major, cblas_row_major };
// Each matrix routine is checked in all three forms, in this order.
const Form kForms[] = {Form::fortran, Form::cblas_column_major, Form::cblas_row_major};
const char* form_name(Form form) {
    return form == Form::fortran ? "Fortran" : form == Form::cblas_column_major ? "CBLAS column-major" : "CBLAS row-major";
}
// These are the CBLAS layout values for row-major (101) and column-major (102).
constexpr int kRowMajor = 101, kColumnMajor = 102;
int cblas_layout(Form form) { return form == Form::cblas_row_major ? kRowMajor : kColumnMajor; }
// CBLAS transpose codes: 'N' gives 111 and 'T' gives 112. Any other letter, 'C' included, gives
// 113.
int cblas_transpose(char letter) { return letter == 'N' ? 111 : letter == 'T' ? 112 : 113; }

// Element (i, j) of a matrix stored by columns, or by rows.
template <class T>
T& at(std::vector<T>& data, int64_t ld, bool row_major, int64_t i, int64_t j) {
    // Row-major puts row i at i*ld; column-major puts column j at j*ld. With ld 5, element (2, 3)
    // is data[13] by rows and data[17] by columns.
    return row_major ? data[i * ld + j] : data[i + j * ld];
}
template <class T>
T at(const std::vector<T>& data, int64_t ld, bool row_major, int64_t i, int64_t j) {
    return row_major ? data[i * ld + j] : data[i + j * ld];
}

// Element (i, l) of op(X), X stored as at() reads it.
template <class T>
typename Traits<T>::Exact op_at(const std::vector<T>& x, int64_t ld, bool row_major, char trans, int64_t i,
                                int64_t l) {
    // For 'T' or 'C' the indices swap, so op(X)(i, l) reads X(l, i). 'C' also conjugates a complex
    // element; for real types it acts as 'T'.
    T v = trans == 'N' ? at(x, ld, row_major, i, l) : at(x, ld, row_major, l, i);
    if constexpr (Traits<T>::complex) {
        if (trans == 'C') v = std::conj(v);
        return typename Traits<T>::Exact(v.real(), v.imag());
    } else {
        return v;
    }
}

// alpha op(A) op(B) + beta C at (i, j), C not read where beta is 0.
template <class T>
T product_at(const std::vector<T>& a, int64_t lda, char transa, const std::vector<T>& b, int64_t ldb, char transb,
             bool row_major, int64_t k, T alpha, T beta, T c, int64_t i, int64_t j) {
    using Exact = typename Traits<T>::Exact;
    // The sum runs in long double over the k products of op(A)'s row i and op(B)'s column j. With
    // k 0 it stays 0, and the result is beta C alone.
    Exact sum = 0;
    for (int64_t l = 0; l < k; ++l) sum += op_at(a, lda, row_major, transa, i, l) * op_at(b, ldb, row_major, transb, l, j);
    Exact result;
    if constexpr (Traits<T>::complex) {
        result = Exact(alpha.real(), alpha.imag()) * sum;
        // With beta zero, C is left out entirely. A NaN placed in C to catch a read then does not
        // reach the expected value.
        if (beta != T(0)) result += Exact(beta.real(), beta.imag()) * Exact(c.real(), c.imag());
    } else {
        result = static_cast<Exact>(alpha) * sum;
        if (beta != T(0)) result += static_cast<Exact>(beta) * static_cast<Exact>(c);
    }
    // Only the finished value is rounded to T, once.
    return from_exact<T>(result);
}

// The rows op(X) has given its transpose letter, for a product of
// rows x columns.
int64_t stored_rows(char trans, int64_t rows, int64_t columns) { return trans == 'N' ? rows : columns; }
// op(X) has `rows` x `columns`, so with 'T' or 'C' X is stored columns x rows. For op(A) of n x k
// under 'T', A is k x n.
int64_t stored_columns(char trans, int64_t rows, int64_t columns) { return trans == 'N' ? columns : rows; }

// A matrix of rows x columns (as stored), with ld - rows (or - columns,
// row-major) spare elements per column (row).
template <class T>
std::vector<T> matrix(int64_t rows, int64_t columns, int64_t ld, bool row_major, unsigned seed) {
    // Holds ld elements for every stored column (or row, row-major) plus one past the end. A
    // column-major 5 x 3 with ld 7 has 22 elements. The spare elements get random values too.
    return random_values<T>(static_cast<size_t>(ld * (row_major ? rows : columns)) + 1, seed);
}

// A value no routine computes here: what an element outside the result
// must keep.
template <class T>
T sentinel() {
    // Both parts are exact in binary at single precision, so the sentinel converts without
    // rounding and same_bits can recognise it.
    return value<T>(-777.25, 333.5);
}

// ---------------------------------------------------------------- axpby

template <class T, class Int>
struct AxpbyCheck {
    using Fortran = void (*)(const Int*, const T*, const T*, const Int*, const T*, T*, const Int*);
    using CblasReal = void (*)(Int, T, const T*, Int, T, T*, Int);
    using CblasComplex = void (*)(Int, const T*, const T*, Int, const T*, T*, Int);

    // One axpby call: its length, increments and scalars, and whether x or y is filled with NaN.
    struct Case {
        int n, incx, incy;
        T alpha, beta;
        bool nan_x, nan_y;  // x, or y, holds NaN: left unread by a zero alpha, or beta
    };

    // Each case runs in the Fortran form and then the CBLAS one, with fresh copies of x and y each
    // time.
    static void run() {
        // The complex scalars have nonzero imaginary parts, so a dropped or swapped part shows in
        // the result.
        const T alpha = value<T>(1.5, -0.5), beta = value<T>(-0.75, 2), zero = value<T>(0, 0);
        // The cases cover unit, strided and negative increments, a zero incx, zero scalars over
        // NaN data, a beta of 1, and n of 0 and -1. With n at 0 or -1, y must stay unchanged.
        const Case cases[] = {
            {7, 1, 1, alpha, beta, false, false},     {7, 2, 3, alpha, beta, false, false},
            {7, -2, 1, alpha, beta, false, false},    {7, 1, -3, alpha, beta, false, false},
            {7, 0, 2, alpha, beta, false, false},     // one element of x for all
            {7, 1, 1, zero, beta, true, false},       {7, 1, 1, alpha, zero, false, true},
            {7, 1, 1, zero, zero, true, true},        {7, 1, 1, alpha, value<T>(1, 0), false, false},
            {0, 1, 1, alpha, beta, false, false},     {-1, 1, 1, alpha, beta, false, false},
        };
        for (const Case& c : cases)
            for (bool cblas : {false, true}) {
                SCOPED_TRACE(std::string(1, kLetter<T>) + "axpby" + width_name(sizeof(Int)) +
                             (cblas ? " CBLAS" : " Fortran") + ", n " + std::to_string(c.n) + ", incx " +
                             std::to_string(c.incx) + ", incy " + std::to_string(c.incy));
                check(c, cblas);
            }
    }

    static void check(const Case& c, bool cblas) {
        // The elements one vector spans: 1 + (n - 1)|inc|. With n 7 and incx -2 that is 13. When n
        // is not positive, one element is still allocated.
        const int64_t span_x = c.n > 0 ? 1 + (c.n - 1) * std::abs(c.incx) : 1;
        const int64_t span_y = c.n > 0 ? 1 + (c.n - 1) * std::abs(c.incy) : 1;
        // y gets two elements beyond its span. Because want starts as a copy of y, those two must
        // come back unchanged.
        std::vector<T> x = random_values<T>(span_x, 11), y = random_values<T>(span_y + 2, 12);
        if (c.nan_x)
            for (T& v : x) v = value<T>(NAN, NAN);
        if (c.nan_y)
            for (T& v : y) v = value<T>(NAN, NAN);
        std::vector<T> want = y;
        for (int64_t i = 0; i < c.n; ++i) {
            // A negative increment walks the vector from its far end. With n 7 and incx -2, i 0
            // reads x[12] and i 6 reads x[0].
            const int64_t ix = c.incx < 0 ? (c.n - 1 - i) * -c.incx : i * c.incx;
            const int64_t iy = c.incy < 0 ? (c.n - 1 - i) * -c.incy : i * c.incy;
            T sum = value<T>(0, 0);
            // A zero scalar's term is skipped, not multiplied. NaN in the x or y it scales is
            // unread, and with both scalars zero the answer is exactly 0.
            if (c.alpha != value<T>(0, 0)) sum += c.alpha * x[ix];
            if (c.beta != value<T>(0, 0)) sum += c.beta * want[iy];
            want[iy] = sum;
        }
        std::vector<T> got = y;
        const Int n = c.n, incx = c.incx, incy = c.incy;
        if (!cblas) {
            entry<Fortran>(fortran_name<Int>(named_at<T>("axpby")))(&n, &c.alpha, x.data(), &incx, &c.beta,
                                                                      got.data(), &incy);
        } else if constexpr (Traits<T>::complex) {
            entry<CblasComplex>(cblas_name<Int>(named_at<T>("axpby")))(n, &c.alpha, x.data(), incx, &c.beta,
                                                                         got.data(), incy);
        } else {
            entry<CblasReal>(cblas_name<Int>(named_at<T>("axpby")))(n, c.alpha, x.data(), incx, c.beta, got.data(),
                                                                      incy);
        }
        // Every element of y is compared, including those the increment steps over and the two
        // past the span.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(close_to(got[i], want[i]) || same_bits(got[i], want[i])) << "y[" << i << "] " << got[i]
                                                                                 << ", want " << want[i];
    }
};

// ---------------------------------------------------------------- i?amin

template <class T, class Int>
struct IaminCheck {
    using Fortran = Int (*)(const Int*, const T*, const Int*);
    using Cblas = size_t (*)(Int, const T*, Int);

    // Each case's expected position counts from 1; 0 means no element is chosen, which covers n <=
    // 0 and an increment that is not positive.
    static void run() {
        // Real: the least magnitude is the sixth's; of the first five, the
        // fourth's and the fifth's tie; of every other one, the third's.
        // Complex: |re| + |im| decides, not the modulus: (1.5, 1.5) has the
        // least modulus, (0, -2.5) the least sum, tied by (-2.5, 0) later,
        // the second of every other one.
        std::vector<T> x;
        // The complex values are built so that the sum |re| + |im| picks a different element than
        // the modulus would, catching an implementation that uses the modulus.
        if constexpr (Traits<T>::complex)
            x = {T(3, 0), T(2, 2), T(0, -2.5), T(1.5, 1.5), T(-2.5, 0), T(4, 0), T(3, -3)};
        else
            x = {3, -1, 2, -0.5, 0.5, -0.25, 4};
        const bool complex = Traits<T>::complex;
        struct Case {
            int n, inc, position;  // position from 1, 0 for none
        };
        // With n 4 and inc 2 the real elements read are 3, 2, 0.5 and 4, so the third is least.
        // The complex ones read sum to 3, 2.5, 2.5 and 6, and the first of the tie, the second,
        // wins.
        const Case cases[] = {
            {7, 1, complex ? 3 : 6}, {5, 1, complex ? 3 : 4}, {4, 2, complex ? 2 : 3}, {1, 1, 1},
            {0, 1, 0},               {-2, 1, 0},              {7, 0, 0},               {7, -1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("i") + kLetter<T> + "amin" + width_name(sizeof(Int)) + ", n " +
                         std::to_string(c.n) + ", inc " + std::to_string(c.inc));
            // The plain int case fields are converted to the routine's integer width here.
            const Int n = c.n, inc = c.inc;
            EXPECT_EQ(entry<Fortran>(fortran_name<Int>("i" + named_at<T>("amin")))(&n, x.data(), &inc), c.position)
                << "Fortran";
            // The CBLAS form returns an index from 0. A case with no element chosen is expected to
            // give 0, the same index as a position of 1.
            EXPECT_EQ(entry<Cblas>(cblas_name<Int>("i" + named_at<T>("amin")))(n, x.data(), inc),
                      static_cast<size_t>(c.position > 0 ? c.position - 1 : 0))
                << "CBLAS";
        }
    }
};

// Where x holds NaNs or infinities: the position of the first NaN, else of
// the first least. Each case in both forms, with increment 1 and 2 (the
// elements an increment of 2 skips hold NaN, which must not be read);
// complex x holds each value as its real part, and a value with a NaN
// imaginary part is a NaN.
template <class T, class Int>
struct IaminNanCheck {
    using Fortran = Int (*)(const Int*, const T*, const Int*);
    using Cblas = size_t (*)(Int, const T*, Int);

    // One vector of values, the 1-based position expected, and for complex types an element whose
    // imaginary part is made NaN.
    struct Case {
        std::string what;
        std::vector<double> values;
        int position;                 // from 1
        int imaginary_nan_at = 0;     // complex only: the element (from 1) whose imaginary part is NaN
    };

    // n values from 10 to 16, the least (0.5) and a NaN where asked (from
    // 1; 0 for none): long enough for a provider's blocked loops.
    static std::vector<double> long_values(int n, int least_at, int nan_at) {
        // Fills every slot with 10 to 16, so the single 0.5 is the least. least_at must be at
        // least 1. long_values(100, 17, 70) puts 0.5 at slot 17 and NaN at slot 70, and the
        // expected answer is 70 because a NaN outranks the least.
        std::vector<double> values(n);
        for (int i = 0; i < n; ++i) values[i] = 10 + i % 7;
        values[least_at - 1] = 0.5;
        if (nan_at) values[nan_at - 1] = NAN;
        return values;
    }

    // The signed-zero case expects 2: -0.0 and 0.0 have equal magnitude, and the first of a tie
    // wins.
    static void run() {
        const double inf = INFINITY;
        const Case cases[] = {
            {"a NaN before the least", {3, NAN, 1, 2}, 2},
            {"a NaN first", {NAN, 3, 1, 2}, 1},
            {"NaNs only", {NAN, NAN, NAN}, 1},
            {"several NaNs", {3, 1, NAN, 2, NAN}, 3},
            {"a NaN last, after the least", {3, 0.5, 2, NAN}, 4},
            {"infinities and one finite value", {inf, -inf, 5, inf}, 3},
            {"infinities only", {inf, -inf, inf}, 1},
            {"a NaN after infinities", {inf, -inf, NAN}, 3},
            {"signed zeros, tied", {2, -0.0, 0.0}, 2},
            {"100 elements, a NaN far after the least", long_values(100, 17, 70), 70},
            {"100 elements, a NaN last", long_values(100, 3, 100), 100},
            {"100 elements, no NaN", long_values(100, 61, 0), 61},
            {"a NaN imaginary part", {3, 5, 1}, 2, 2},
            {"an infinite real part and a NaN imaginary one", {2, inf, 1}, 2, 2},
        };
        for (const Case& c : cases) {
            // Cases about a NaN imaginary part mean nothing for real types and are skipped for
            // them.
            if (c.imaginary_nan_at && !Traits<T>::complex) continue;
            for (Int inc : {1, 2}) {
                SCOPED_TRACE(std::string("i") + kLetter<T> + "amin" + width_name(sizeof(Int)) + ", " + c.what +
                             ", inc " + std::to_string(inc));
                const Int n = static_cast<Int>(c.values.size());
                // x starts all NaN, so with inc 2 the slots between the values read are NaN. A
                // routine reading them would report one of those slots instead.
                std::vector<T> x(c.values.size() * inc, value<T>(NAN, NAN));
                for (size_t i = 0; i < c.values.size(); ++i) {
                    // Only the named element gets a NaN imaginary part; the rest get 0. For real
                    // T, value() drops it.
                    const double imaginary = static_cast<int>(i) + 1 == c.imaginary_nan_at ? NAN : 0;
                    x[i * inc] = value<T>(c.values[i], imaginary);
                }
                EXPECT_EQ(entry<Fortran>(fortran_name<Int>("i" + named_at<T>("amin")))(&n, x.data(), &inc), c.position)
                    << "Fortran";
                // Every case here has a position of at least 1, so subtracting 1 gives the CBLAS
                // index directly.
                EXPECT_EQ(entry<Cblas>(cblas_name<Int>("i" + named_at<T>("amin")))(n, x.data(), inc),
                          static_cast<size_t>(c.position - 1))
                    << "CBLAS";
            }
        }
    }
};

// ---------------------------------------------------------------- ?gemmt

template <class T, class Int>
struct GemmtCheck {
    using Fortran = void (*)(const char*, const char*, const char*, const Int*, const Int*, const T*, const T*,
                             const Int*, const T*, const Int*, const T*, T*, const Int*, size_t, size_t, size_t);
    using CblasReal = void (*)(int, int, int, int, Int, Int, T, const T*, Int, const T*, Int, T, T*, Int);
    using CblasComplex = void (*)(int, int, int, int, Int, Int, const T*, const T*, Int, const T*, Int, const T*, T*,
                                  Int);

    // n 37 splits into blocks and single columns. Its second size uses a beta of 0 over NaN. n 1
    // tests a single element, k 0 leaves only beta C, and n 0 must write nothing.
    static void run() {
        struct Size {
            int n, k;
            T beta;
        };
        // 37 is cut into blocks and columns; a beta of 0 leaves C unread.
        const Size sizes[] = {{37, 5, value<T>(0.5, -1)}, {37, 3, value<T>(0, 0)}, {1, 4, value<T>(2, 0)},
                              {5, 0, value<T>(-1, 0.5)},   {0, 3, value<T>(1, 0)}};
        for (const Size& size : sizes)
            for (Form form : kForms)
                for (char uplo : {'U', 'L'})
                    for (char transa : {'N', 'T', 'C'})
                        for (char transb : {'N', 'T', 'C'}) {
                            SCOPED_TRACE(std::string(1, kLetter<T>) + "gemmt" + width_name(sizeof(Int)) + " " +
                                         form_name(form) + ", uplo " + uplo + ", transa " + transa + ", transb " +
                                         transb + ", n " + std::to_string(size.n) + ", k " + std::to_string(size.k));
                            check(form, uplo, transa, transb, size.n, size.k, size.beta);
                            // ASSERT inside check() returns only from check(), so the failure is
                            // checked here to stop at the first failing combination rather than
                            // report every later one.
                            if (::testing::Test::HasFailure()) return;
                        }
    }

    static void check(Form form, char uplo, char transa, char transb, int64_t n, int64_t k, T beta) {
        const bool row_major = form == Form::cblas_row_major;
        // Each leading dimension exceeds its least legal value, by 2 for A, 1 for B and 3 for C,
        // so code that takes ld for the row count reads or writes wrong places. Column-major with
        // transa 'N', n 37 and k 5 gives lda 39.
        const int64_t lda = (row_major ? stored_columns(transa, n, k) : stored_rows(transa, n, k)) + 2;
        const int64_t ldb = (row_major ? stored_columns(transb, k, n) : stored_rows(transb, k, n)) + 1;
        const int64_t ldc = n + 3;
        const std::vector<T> a = matrix<T>(stored_rows(transa, n, k), stored_columns(transa, n, k), lda, row_major, 21);
        const std::vector<T> b = matrix<T>(stored_rows(transb, k, n), stored_columns(transb, k, n), ldb, row_major, 22);
        // C starts as the sentinel everywhere, with one element past the last column (row). Only
        // the triangle then gets starting values.
        std::vector<T> c(static_cast<size_t>(ldc * n) + 1, sentinel<T>());
        // Starting values come from a separate random vector of the same shape, so each triangle
        // element has its own value.
        std::vector<T> old_c = random_values<T>(c.size(), 23);
        // The upper triangle holds i <= j and the lower holds i >= j, both including the diagonal.
        auto inside = [&](int64_t i, int64_t j) { return uplo == 'U' ? i <= j : i >= j; };
        // With a beta of 0 the triangle is filled with NaN. Any read of C that should have been
        // skipped then turns the result into NaN.
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j)
                if (inside(i, j))
                    at(c, ldc, row_major, i, j) = beta == value<T>(0, 0) ? value<T>(NAN, NAN) : at(old_c, ldc, row_major, i, j);
        // A copy taken before the call supplies the C that each expected value scales by beta.
        const std::vector<T> before = c;
        const T alpha = value<T>(-1.25, 0.75);

        // All sizes here fit in 32 bits, so the narrowing to Int keeps their values.
        const Int ni = n, ki = k, ldai = lda, ldbi = ldb, ldci = ldc;
        if (form == Form::fortran) {
            entry<Fortran>(fortran_name<Int>(named_at<T>("gemmt")))(
                &uplo, &transa, &transb, &ni, &ki, &alpha, a.data(), &ldai, b.data(), &ldbi, &beta, c.data(), &ldci, 1,
                1, 1);
        } else {
            // CBLAS triangle codes: 121 is upper and 122 is lower.
            const int layout = cblas_layout(form), triangle = uplo == 'U' ? 121 : 122;
            const int ta = cblas_transpose(transa), tb = cblas_transpose(transb);
            if constexpr (Traits<T>::complex)
                entry<CblasComplex>(cblas_name<Int>(named_at<T>("gemmt")))(layout, triangle, ta, tb, ni, ki, &alpha,
                                                                             a.data(), ldai, b.data(), ldbi, &beta,
                                                                             c.data(), ldci);
            else
                entry<CblasReal>(cblas_name<Int>(named_at<T>("gemmt")))(layout, triangle, ta, tb, ni, ki, alpha,
                                                                          a.data(), ldai, b.data(), ldbi, beta,
                                                                          c.data(), ldci);
        }

        // Inside the triangle each element must match the definition; outside it the sentinel must
        // remain bit for bit.
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j) {
                const T got = at(c, ldc, row_major, i, j);
                if (!inside(i, j)) {
                    ASSERT_TRUE(same_bits(got, sentinel<T>())) << "written outside the triangle at " << i << ", " << j;
                    continue;
                }
                // The expected value reads the pre-call C, which is NaN under a beta of 0.
                // product_at then leaves it unread.
                const T want = product_at(a, lda, transa, b, ldb, transb, row_major, k, alpha, beta,
                                          at(before, ldc, row_major, i, j), i, j);
                ASSERT_TRUE(close_to(got, want)) << "at " << i << ", " << j << ": " << got << ", want " << want;
            }
        // The spare elements beyond each column (row) and the matrix.
        for (size_t index = 0; index < c.size(); ++index) {
            // In either layout index / ldc is the column (row) and index % ldc the place within
            // it. A minor index of n or more is spare. A major index of n or more is the trailing
            // element: with n 37 and ldc 40, index 1480 gives major 37.
            const int64_t major = index / ldc, minor = index % ldc;
            // Elements with both indices below n were checked above. With n 0 every element, the
            // single trailing one included, falls here.
            if (major >= n || minor >= n) {
                ASSERT_TRUE(same_bits(c[index], sentinel<T>())) << "spare element " << index;
            }
        }
    }
};

// ---------------------------------------------------------------- ?gemm3m

template <class T, class Int>
struct Gemm3mCheck {
    using Fortran = void (*)(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                             const Int*, const T*, const Int*, const T*, T*, const Int*, size_t, size_t);
    using Cblas = void (*)(int, int, int, Int, Int, Int, const T*, const T*, Int, const T*, Int, const T*, T*, Int);

    // gemm3m exists only for complex precisions, so for float and double this run() does nothing.
    static void run() {
        if constexpr (Traits<T>::complex) {
            for (Form form : kForms)
                for (char transa : {'N', 'T', 'C'})
                    for (char transb : {'N', 'T', 'C'}) {
                        SCOPED_TRACE(std::string(1, kLetter<T>) + "gemm3m" + width_name(sizeof(Int)) + " " +
                                     form_name(form) + ", transa " + transa + ", transb " + transb);
                        // m 7, n 5 and k 4 differ from each other, so a transposed shape read with
                        // the wrong dimensions does not line up by accident.
                        check(form, transa, transb, 7, 5, 4);
                    }
        }
    }

    static void check(Form form, char transa, char transb, int64_t m, int64_t n, int64_t k) {
        const bool row_major = form == Form::cblas_row_major;
        // A gets one spare element per column (row) and B gets two, beyond the least legal leading
        // dimension.
        const int64_t lda = (row_major ? stored_columns(transa, m, k) : stored_rows(transa, m, k)) + 1;
        const int64_t ldb = (row_major ? stored_columns(transb, k, n) : stored_rows(transb, k, n)) + 2;
        // C's leading dimension is its own row count (column count, row-major) plus one spare.
        const int64_t ldc = (row_major ? n : m) + 1;
        const std::vector<T> a = matrix<T>(stored_rows(transa, m, k), stored_columns(transa, m, k), lda, row_major, 31);
        const std::vector<T> b = matrix<T>(stored_rows(transb, k, n), stored_columns(transb, k, n), ldb, row_major, 32);
        // C is sized exactly ldc times its stored columns (rows), with no element past the end.
        const std::vector<T> before = random_values<T>(static_cast<size_t>(ldc * (row_major ? m : n)), 33);
        std::vector<T> c = before;
        const T alpha = value<T>(0.5, 1.5), beta = value<T>(-1, 0.25);
        const Int mi = m, ni = n, ki = k, ldai = lda, ldbi = ldb, ldci = ldc;
        if (form == Form::fortran)
            entry<Fortran>(fortran_name<Int>(named_at<T>("gemm3m")))(&transa, &transb, &mi, &ni, &ki, &alpha, a.data(),
                                                                       &ldai, b.data(), &ldbi, &beta, c.data(), &ldci,
                                                                       1, 1);
        else
            entry<Cblas>(cblas_name<Int>(named_at<T>("gemm3m")))(cblas_layout(form), cblas_transpose(transa),
                                                                   cblas_transpose(transb), mi, ni, ki, &alpha,
                                                                   a.data(), ldai, b.data(), ldbi, &beta, c.data(),
                                                                   ldci);
        for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j) {
                const T want = product_at(a, lda, transa, b, ldb, transb, row_major, k, alpha, beta,
                                          at(before, ldc, row_major, i, j), i, j);
                // Only the m x n elements are compared; the spare element of each column (row) is
                // not checked here.
                EXPECT_TRUE(close_to(at(c, ldc, row_major, i, j), want)) << "at " << i << ", " << j;
            }
    }
};

// ---------------------------------------------------------------- ?gemm_batch

template <class T, class Int>
struct GemmBatchCheck {
    using Fortran = void (*)(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T* const*,
                             const Int*, const T* const*, const Int*, const T*, T* const*, const Int*, const Int*,
                             const Int*, size_t, size_t);
    using Cblas = void (*)(int, const int*, const int*, const Int*, const Int*, const Int*, const T*, const T* const*,
                           const Int*, const T* const*, const Int*, const T*, T* const*, const Int*, Int, const Int*);

    // One group: its transposes, sizes and scalars, shared by `size` products. A size of 0
    // contributes no product.
    struct Group {
        char transa, transb;
        int m, n, k, size;
        T alpha, beta;
    };
    // Groups called together, their leading dimensions `spare` beyond the
    // least each may be.
    struct Batch {
        const char* what;
        std::vector<Group> groups;
        int spare;
    };

    // Each batch runs in every form. Every group's leading dimensions are computed from that
    // group's own sizes and transposes.
    static void run() {
        const T one = value<T>(1, 0), zero = value<T>(0, 0);
        // The first batch's middle group has size 0, so its parameters must be skipped without
        // moving the products after it out of step.
        const Batch batches[] = {
            {"two products, none, three; the last with a beta of 0 and C holding NaN",
             {{'N', 'T', 3, 4, 2, 2, value<T>(1.5, -0.5), value<T>(0.5, 0.25)},
              {'T', 'C', 2, 3, 5, 0, one, one},
              {'C', 'N', 4, 2, 3, 3, value<T>(-1, 2), zero}},
             1},
            // Each group's least leading dimensions, which the first group's
            // sizes would make illegal under the later groups' transposes.
            {"a transposed A after a group of larger k", {{'N', 'N', 2, 2, 3, 1, one, zero}, {'T', 'N', 2, 2, 2, 1, one, zero}},
             0},
            {"both transposed after a group of larger k",
             {{'N', 'N', 2, 3, 4, 2, value<T>(0.5, 1), value<T>(-1, 0)}, {'T', 'T', 3, 2, 2, 1, one, zero}},
             0},
            {"none transposed after a group of larger m and n",
             {{'T', 'C', 4, 3, 2, 1, one, value<T>(2, 0)}, {'N', 'N', 2, 2, 3, 2, value<T>(-0.5, 0), zero}},
             0},
        };
        for (const Batch& batch : batches)
            for (Form form : kForms) {
                SCOPED_TRACE(std::string(1, kLetter<T>) + "gemm_batch" + width_name(sizeof(Int)) + " " +
                             form_name(form) + ", " + batch.what);
                check(form, batch.groups, batch.spare);
            }
    }

    static void check(Form form, const std::vector<Group>& groups, int spare) {
        const bool row_major = form == Form::cblas_row_major;
        std::vector<char> transa, transb;
        std::vector<int> cblas_transa, cblas_transb;
        std::vector<Int> m, n, k, lda, ldb, ldc, size;
        std::vector<T> alpha, beta;
        std::vector<std::vector<T>> as, bs, cs, befores;
        for (const Group& g : groups) {
            transa.push_back(g.transa);
            transb.push_back(g.transb);
            cblas_transa.push_back(cblas_transpose(g.transa));
            cblas_transb.push_back(cblas_transpose(g.transb));
            m.push_back(g.m), n.push_back(g.n), k.push_back(g.k), size.push_back(g.size);
            // Each group's ld is its own least legal value plus `spare`. With spare 0, a routine
            // checking group 2 against group 1's shapes would reject or misread a legal call.
            lda.push_back((row_major ? stored_columns(g.transa, g.m, g.k) : stored_rows(g.transa, g.m, g.k)) + spare);
            ldb.push_back((row_major ? stored_columns(g.transb, g.k, g.n) : stored_rows(g.transb, g.k, g.n)) + spare);
            ldc.push_back((row_major ? g.n : g.m) + spare);
            alpha.push_back(g.alpha), beta.push_back(g.beta);
            // One A, B and C is made for each product. Their seeds come from the running product
            // count, so every product gets different data: A from 40 upward, B 100 higher, C 200
            // higher.
            for (int i = 0; i < g.size; ++i) {
                const unsigned seed = 40 + as.size();
                as.push_back(matrix<T>(stored_rows(g.transa, g.m, g.k), stored_columns(g.transa, g.m, g.k),
                                       lda.back(), row_major, seed));
                bs.push_back(matrix<T>(stored_rows(g.transb, g.k, g.n), stored_columns(g.transb, g.k, g.n),
                                       ldb.back(), row_major, seed + 100));
                std::vector<T> c = random_values<T>(static_cast<size_t>(ldc.back() * (row_major ? g.m : g.n)), seed + 200);
                // Under a beta of 0 the whole C, spare elements included, is NaN, so any read of
                // it shows in the result.
                if (g.beta == value<T>(0, 0))
                    for (T& v : c) v = value<T>(NAN, NAN);
                cs.push_back(c);
            }
        }
        // The C matrices are copied before the call, since the call writes cs in place.
        befores = cs;
        // The pointer arrays list products group by group in the order they were made. gemm_batch
        // takes the products of each group from these arrays in turn.
        std::vector<const T*> a_pointers, b_pointers;
        std::vector<T*> c_pointers;
        for (size_t i = 0; i < as.size(); ++i) {
            a_pointers.push_back(as[i].data());
            b_pointers.push_back(bs[i].data());
            c_pointers.push_back(cs[i].data());
        }
        // The group count goes by pointer in the Fortran form and by value in the CBLAS form.
        const Int count = static_cast<Int>(groups.size());
        // Reset so that any report seen after the call comes from this call.
        last_report = {};
        if (form == Form::fortran)
            entry<Fortran>(fortran_name<Int>(named_at<T>("gemm_batch")))(
                transa.data(), transb.data(), m.data(), n.data(), k.data(), alpha.data(), a_pointers.data(), lda.data(),
                b_pointers.data(), ldb.data(), beta.data(), c_pointers.data(), ldc.data(), &count, size.data(), 1, 1);
        else
            entry<Cblas>(cblas_name<Int>(named_at<T>("gemm_batch")))(
                cblas_layout(form), cblas_transa.data(), cblas_transb.data(), m.data(), n.data(), k.data(),
                alpha.data(), a_pointers.data(), lda.data(), b_pointers.data(), ldb.data(), beta.data(),
                c_pointers.data(), ldc.data(), count, size.data());

        // A legal batch must reach neither handler.
        EXPECT_EQ(last_report.xerbla_calls + last_report.cblas_xerbla_calls, 0)
            << "a legal call reported " << last_report.routine << "'s argument " << last_report.position;
        // matrix_index walks the products in the same group-then-product order the pointers were
        // built in.
        size_t matrix_index = 0;
        for (size_t g = 0; g < groups.size(); ++g)
            for (int i = 0; i < groups[g].size; ++i, ++matrix_index)
                for (int64_t row = 0; row < m[g]; ++row)
                    for (int64_t column = 0; column < n[g]; ++column) {
                        const T want = product_at(as[matrix_index], lda[g], transa[g], bs[matrix_index], ldb[g],
                                                  transb[g], row_major, k[g], alpha[g], beta[g],
                                                  at(befores[matrix_index], ldc[g], row_major, row, column), row, column);
                        EXPECT_TRUE(close_to(at(cs[matrix_index], ldc[g], row_major, row, column), want))
                            << "group " << g << ", matrix " << i << ", at " << row << ", " << column;
                    }
    }
};

// ---------------------------------------------------------------- tests

TEST(Extensions, AxpbyAndIaminFollowTheirDefinitions) {
    // Each test skips when the provider's libraries are not all readable, since the entry library
    // needs them to answer any call.
    REQUIRE_PROVIDER_INSTALLED();
    // axpby and iamin share one test; both are vector routines checked at every precision and
    // width.
    at_every_precision_and_width<AxpbyCheck>();
    at_every_precision_and_width<IaminCheck>();
}

// The NaN and infinity cases are a test of their own, so their failures appear separately from the
// plain definitions.
TEST(Extensions, IaminGivesTheFirstNaNElseTheFirstLeast) {
    REQUIRE_PROVIDER_INSTALLED();
    at_every_precision_and_width<IaminNanCheck>();
}

// gemmt is checked across every form, triangle, transpose pair and size, with a sentinel around
// its triangle.
TEST(Extensions, GemmtComputesItsTriangleAndWritesNothingElse) {
    REQUIRE_PROVIDER_INSTALLED();
    at_every_precision_and_width<GemmtCheck>();
}

// gemm3m adds nothing at real precisions, so only the complex runs of the first line compute.
TEST(Extensions, Gemm3mAndGemmBatchComputeEachProduct) {
    REQUIRE_PROVIDER_INSTALLED();
    at_every_precision_and_width<Gemm3mCheck>();
    at_every_precision_and_width<GemmBatchCheck>();
}

// ---------------------------------------------------------------- illegal arguments

using Complex = std::complex<double>;
using GemmtFortran = void (*)(const char*, const char*, const char*, const void*, const void*, const void*,
                              const void*, const void*, const void*, const void*, const void*, void*, const void*,
                              size_t, size_t, size_t);
using GemmtCblas = void (*)(int, int, int, int, int64_t, int64_t, double, const double*, int64_t, const double*,
                            int64_t, double, double*, int64_t);
using ZgemmtCblas = void (*)(int, int, int, int, int64_t, int64_t, const void*, const void*, int64_t, const void*,
                             int64_t, const void*, void*, int64_t);
using Gemm3mFortran = void (*)(const char*, const char*, const void*, const void*, const void*, const void*,
                               const void*, const void*, const void*, const void*, const void*, void*, const void*,
                               size_t, size_t);
using Gemm3mCblas = void (*)(int, int, int, int64_t, int64_t, int64_t, const void*, const void*, int64_t,
                             const void*, int64_t, const void*, void*, int64_t);
using BatchFortran = void (*)(const char*, const char*, const void*, const void*, const void*, const void*,
                              const void* const*, const void*, const void* const*, const void*, const void*,
                              void* const*, const void*, const void*, const void*, size_t, size_t);
using BatchCblas = void (*)(int, const int*, const int*, const void*, const void*, const void*, const void*,
                            const void* const*, const void*, const void* const*, const void*, const void*,
                            void* const*, const void*, int64_t, const void*);
using DgemmCblas = void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int, double,
                            double*, int);

// What every call reads and writes: 4x4 matrices of either element type,
// integers that read the same at either width (small, non-negative, held
// in 64 bits), and C holding the sentinel, which no refused call may touch.
double inputs[32];
// 32 doubles hold one 4 x 4 complex matrix. The batch cases point their second C at outputs + 8.
double outputs[32];
// The complex scalar 1, passed by pointer to every complex call below.
const Complex kOne(1, 0);

// Sets every output to the sentinel's real value, so a refused call that wrote anything is seen.
void reset_outputs() {
    for (double& v : outputs) v = -777.25;
}

// An illegal argument and how it must be reported.
struct IllegalCase {
    // Says which case failed in the trace.
    const char* what;
    const char* operation;  // computed by the back end where the provider lacks it
    // Makes the illegal call itself, with the arguments already fixed.
    void (*call)();
    const char* routine;  // the name xerbla_ gets,
    // The position xerbla_ is expected to receive.
    int position;         // with the argument's position in the Fortran form
    // For an illegal setting of a CBLAS form: the name and position
    // cblas_xerbla gets where the provider's CBLAS routines report settings
    // through it; null where xerbla_ gets it whatever the provider.
    const char* cblas_routine = nullptr;
    // The expected cblas_xerbla position, counted in the CBLAS argument list, where the layout is
    // 1.
    int cblas_position = 0;
};

// Built once, on first use, and kept for the rest of the process.
const std::vector<IllegalCase>& illegal_cases() {
    static const std::vector<IllegalCase> cases = {
        {"dgemmt_, an illegal triangle", "gemmt",
         [] {
             // "X" is no triangle, so the Fortran form reports argument 1, the uplo. Every other
             // argument is legal.
             const int64_t two = 2;
             entry<GemmtFortran>("dgemmt_")("X", "N", "N", &two, &two, inputs, inputs, &two, inputs, &two, inputs,
                                            outputs, &two, 1, 1, 1);
         },
         "DGEMMT", 1},
        {"dgemmt_64_, ldc below n", "gemmt",
         [] {
             // With transa 'T' and k 1, A needs lda >= 1 and B needs ldb >= 1, so the only illegal
             // value is ldc 2 below n 3: argument 13.
             const int64_t three = 3, one = 1, two = 2;
             entry<GemmtFortran>("dgemmt_64_")("L", "T", "N", &three, &one, inputs, inputs, &one, inputs, &one, inputs,
                                               outputs, &two, 1, 1, 1);
         },
         "DGEMMT", 13},
        {"cblas_dgemmt, an illegal layout", "gemmt",
         [] {
             // Layout 99 is illegal. The layout has no counterpart among the Fortran arguments, so
             // a report through xerbla_ is expected at position 0, and through cblas_xerbla at
             // position 1.
             entry<GemmtCblas>("cblas_dgemmt_64")(99, 121, 111, 111, 2, 2, 1, inputs, 2, inputs, 2, 0, outputs, 2);
         },
         "DGEMMT", 0, "cblas_dgemmt", 1},
        {"cblas_dgemmt, an illegal triangle", "gemmt",
         [] {
             // Triangle 99 is the Fortran form's argument 1 (uplo) and the CBLAS form's argument
             // 2.
             entry<GemmtCblas>("cblas_dgemmt")(kColumnMajor, 99, 111, 111, 2, 2, 1, inputs, 2, inputs, 2, 0, outputs,
                                               2);
         },
         "DGEMMT", 1, "cblas_dgemmt", 2},
        {"cblas_dgemmt row-major, an illegal TransB, which the Fortran form takes first", "gemmt",
         [] {
             // TransB 99 is CBLAS argument 4. Row-major makes the Fortran form take the operands
             // swapped, so it is reported as Fortran argument 2, the first transpose checked
             // there.
             entry<GemmtCblas>("cblas_dgemmt_64")(kRowMajor, 121, 111, 99, 2, 2, 1, inputs, 2, inputs, 2, 0, outputs,
                                                  2);
         },
         "DGEMMT", 2, "cblas_dgemmt", 4},
        {"cblas_zgemmt row-major, n below 0", "gemmt",
         [] {
             // n -1 is the Fortran form's argument 4. No CBLAS name is given, so xerbla_ is
             // expected whatever the provider.
             entry<ZgemmtCblas>("cblas_zgemmt_64")(kRowMajor, 122, 113, 111, -1, 2, &kOne, inputs, 2, inputs, 2,
                                                   &kOne, outputs, 2);
         },
         "ZGEMMT", 4},
        {"zgemm3m_, m below 0", "gemm3m",
         [] {
             // m -1 is argument 3, after the two transposes.
             const int64_t minus = -1, two = 2;
             entry<Gemm3mFortran>("zgemm3m_64_")("N", "N", &minus, &two, &two, &kOne, inputs, &two, inputs, &two,
                                                 &kOne, outputs, &two, 1, 1);
         },
         "ZGEMM3M", 3},
        {"cblas_zgemm3m row-major, ldb below n, the Fortran form's lda", "gemm3m",
         [] {
             // Row-major with m 2, n 3 and k 4: lda 4 suffices for k, and ldc 3 suffices for n.
             // ldb 2 is below n and is reported as the Fortran form's lda, argument 8.
             entry<Gemm3mCblas>("cblas_zgemm3m_64")(kRowMajor, 111, 111, 2, 3, 4, &kOne, inputs, 4, inputs, 2, &kOne,
                                                    outputs, 3);
         },
         "ZGEMM3M", 8},
        {"cblas_cgemm3m, an illegal TransA", "gemm3m",
         [] {
             // TransA 99 is the Fortran form's argument 1 and the CBLAS form's argument 2.
             entry<Gemm3mCblas>("cblas_cgemm3m")(kColumnMajor, 99, 111, 2, 2, 2, &kOne, inputs, 2, inputs, 2, &kOne,
                                                 outputs, 2);
         },
         "CGEMM3M", 1, "cblas_cgemm3m", 2},
        {"dgemm_batch_, group 2's illegal transa: group 1 not computed either", "gemm_batch",
         [] {
             // The transposes are one character per group, so "NX" gives group 2 an 'X'. The whole
             // batch must be refused before group 1 writes into outputs.
             const int64_t two[2] = {2, 2}, sizes[2] = {1, 1}, count = 2;
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchFortran>("dgemm_batch_64_")("NX", "NN", two, two, two, inputs, a, two, a, two, inputs, c, two,
                                                    &count, sizes, 1, 1);
         },
         "DGEMM_BATCH", 1},
        {"dgemm_batch_, group 2's lda below its own m, not below group 1's", "gemm_batch",
         [] {
             // Group 2 has m 3 and lda 2, which is illegal for it though legal for group 1's m 2.
             // The lda array is argument 8, and ldc {2, 3} fits each group.
             const int64_t m[2] = {2, 3}, two[2] = {2, 2}, ldc[2] = {2, 3}, sizes[2] = {1, 1}, count = 2;
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchFortran>("dgemm_batch_64_")("NN", "NN", m, two, two, inputs, a, two, a, two, inputs, c, ldc,
                                                    &count, sizes, 1, 1);
         },
         "DGEMM_BATCH", 8},
        {"sgemm_batch_, group 2's m below 0", "gemm_batch",
         [] {
             // The 32-bit entry, with arrays of int32_t to match, and m -1 at argument 3.
             const int32_t m[2] = {2, -1}, two[2] = {2, 2}, sizes[2] = {1, 1}, count = 2;
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchFortran>("sgemm_batch_")("NN", "NN", m, two, two, inputs, a, two, a, two, inputs, c, two,
                                                 &count, sizes, 1, 1);
         },
         "SGEMM_BATCH", 3},
        {"dgemm_batch_, a negative group count", "gemm_batch",
         [] {
             // The group count is argument 14.
             const int64_t two[2] = {2, 2}, sizes[2] = {1, 1}, count = -1;
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchFortran>("dgemm_batch_64_")("NN", "NN", two, two, two, inputs, a, two, a, two, inputs, c, two,
                                                    &count, sizes, 1, 1);
         },
         "DGEMM_BATCH", 14},
        {"sgemm_batch_, a negative group size", "gemm_batch",
         [] {
             // The group sizes are argument 15; group 2's size is -1.
             const int64_t two[2] = {2, 2}, sizes[2] = {1, -1}, count = 2;
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchFortran>("sgemm_batch_64_")("NN", "NN", two, two, two, inputs, a, two, a, two, inputs, c, two,
                                                    &count, sizes, 1, 1);
         },
         "SGEMM_BATCH", 15},
        {"cblas_zgemm_batch, group 2's k below 0", "gemm_batch",
         [] {
             // Group 2's k of -1 is argument 5, reported through xerbla_ whatever the provider.
             // Both transpose arrays are {111, 113}, so group 2 is conjugated.
             const int64_t two[2] = {2, 2}, k[2] = {2, -1}, sizes[2] = {1, 1};
             const int trans[2] = {111, 113};
             const Complex scalars[2] = {kOne, kOne};
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchCblas>("cblas_zgemm_batch_64")(kColumnMajor, trans, trans, two, two, k, scalars, a, two, a,
                                                       two, scalars, c, two, 2, sizes);
         },
         "ZGEMM_BATCH", 5},
        {"cblas_dgemm_batch row-major, group 2's illegal TransB", "gemm_batch",
         [] {
             // Row-major with group 2's TransB 98: the Fortran form takes the operands swapped and
             // reports argument 1. The CBLAS form reports argument 3, the TransB array.
             const int64_t two[2] = {2, 2}, sizes[2] = {1, 1};
             const int transa[2] = {111, 111}, transb[2] = {111, 98};
             const void* a[2] = {inputs, inputs};
             void* c[2] = {outputs, outputs + 8};
             entry<BatchCblas>("cblas_dgemm_batch_64")(kRowMajor, transa, transb, two, two, two, inputs, a, two, a,
                                                       two, inputs, c, two, 2, sizes);
         },
         "DGEMM_BATCH", 1, "cblas_dgemm_batch", 3},
    };
    return cases;
}

// Whether the provider's own CBLAS routines report an illegal setting
// through cblas_xerbla (the reference CBLAS and BLIS) rather than xerbla_
// (OpenBLAS).
bool cblas_settings_reach_cblas_xerbla() {
    // One cblas_dgemm call with TransA 99 shows how this provider's CBLAS reports a bad setting.
    // Exactly one report is expected, and where it lands decides the answer.
    last_report = {};
    double value = 0;
    entry<DgemmCblas>("cblas_dgemm")(kColumnMajor, 99, 111, 1, 1, 1, 1.0, &value, 1, &value, 1, 0.0, &value, 1);
    EXPECT_EQ(last_report.xerbla_calls + last_report.cblas_xerbla_calls, 1) << "cblas_dgemm's illegal TransA";
    return last_report.cblas_xerbla_calls == 1;
}

TEST(Extensions, IllegalArgumentsReachTheProgramsHandlersAsTheProvidersOwnDo) {
    REQUIRE_PROVIDER_INSTALLED();
    // Decided once, before the cases. The cases with a CBLAS routine are then judged by the same
    // route the provider's own routines take.
    const bool through_cblas_xerbla = cblas_settings_reach_cblas_xerbla();
    int checked = 0;
    for (const IllegalCase& c : illegal_cases()) {
        // Where the provider computes the operation, the report is its own, so only the back end's
        // are checked.
        if (provider_has(c.operation)) continue;  // the provider's own report
        SCOPED_TRACE(c.what);
        ++checked;
        last_report = {};
        reset_outputs();
        c.call();
        // A setting error in a CBLAS form goes to cblas_xerbla when the provider's own routines
        // send it there. Every other case must reach xerbla_ exactly once.
        if (c.cblas_routine && through_cblas_xerbla) {
            EXPECT_EQ(last_report.cblas_xerbla_calls, 1);
            EXPECT_EQ(last_report.xerbla_calls, 0);
            EXPECT_EQ(last_report.routine, c.cblas_routine);
            EXPECT_EQ(last_report.position, c.cblas_position);
        } else {
            EXPECT_EQ(last_report.xerbla_calls, 1);
            EXPECT_EQ(last_report.cblas_xerbla_calls, 0);
            EXPECT_EQ(last_report.routine, c.routine);
            EXPECT_EQ(last_report.position, c.position);
        }
        // Both C pointers of every case lie inside outputs, so any write by a refused call changes
        // a sentinel here.
        for (double v : outputs) ASSERT_EQ(v, -777.25) << "a refused call wrote its result";
    }
    // Every case belongs to gemmt, gemm3m or gemm_batch, so this skip is taken only by a provider
    // that has all three of its own.
    if (!checked) GTEST_SKIP() << "the " << provider() << " provider has every extension that reports one";
}

// ---------------------------------------------------------------- who computes

// Standard error, written to a file meanwhile.
class CapturedStandardError {
   public:
    // Buffered stderr is flushed before fd 2 is redirected, so earlier output does not land in the
    // file. The original fd 2 is kept in saved_. Without a file, fd 2 is left as it was.
    CapturedStandardError() : file_(wox_test::anonymous_file()) {
        std::fflush(stderr);
        saved_ = dup(2);
        if (file_) dup2(fileno(file_), 2);
    }
    // Restores fd 2 and closes both saved_ and the file, so this must be called once per object.
    // Later output then goes to the real standard error.
    std::string text() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        if (!file_) return text;
        std::rewind(file_);
        char buffer[4096];
        // The file is read from its start in 4096-byte pieces until fread returns 0.
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, got);
        std::fclose(file_);
        return text;
    }

   private:
    // The file fd 2 is redirected to; it stays null when none could be made, and then nothing is
    // captured.
    FILE* file_;
    // A duplicate of the original fd 2, used to restore it.
    int saved_;
};

// The line of `text` that begins with `beginning`, or "".
std::string line_beginning(const std::string& text, const std::string& beginning) {
    // A match counts only at the text's start or right after a newline; otherwise the search
    // resumes one character on. In "a wox\nwox b\n", "wox" is found at 2, skipped, and then taken
    // at 6 as "wox b". On a last line with no newline, find gives npos and substr takes the rest.
    for (size_t at = text.find(beginning); at != std::string::npos; at = text.find(beginning, at + 1))
        if (at == 0 || text[at - 1] == '\n') return text.substr(at, text.find('\n', at) - at);
    return "";
}

// One call of each form of each extension at one precision and width, on
// empty operands.
template <class T, class Int>
struct EmptyCalls {
    // Every extension at this precision and width is called once in each of its forms, with zero
    // sizes or a zero group count, so nothing is computed. Each of these calls still makes the
    // back end log whose routine serves it.
    static void run() {
        const Int zero = 0, one = 1;
        const T scalar = value<T>(1, 0);
        T element = scalar;
        // CBLAS 'N', for the batch's one transpose array.
        const int transpose[1] = {111};
        const T* operands[1] = {&element};
        T* results[1] = {&element};
        // The Fortran forms take every size by pointer; `zero` is the length or size, and `one`
        // fills the increments and leading dimensions.
        entry<void (*)(const Int*, const T*, const T*, const Int*, const T*, T*, const Int*)>(
            fortran_name<Int>(named_at<T>("axpby")))(&zero, &scalar, &element, &one, &scalar, &element, &one);
        entry<Int (*)(const Int*, const T*, const Int*)>(fortran_name<Int>("i" + named_at<T>("amin")))(&zero, &element,
                                                                                                       &one);
        entry<size_t (*)(Int, const T*, Int)>(cblas_name<Int>("i" + named_at<T>("amin")))(0, &element, 1);
        entry<void (*)(const char*, const char*, const char*, const Int*, const Int*, const T*, const T*, const Int*,
                       const T*, const Int*, const T*, T*, const Int*, size_t, size_t, size_t)>(
            fortran_name<Int>(named_at<T>("gemmt")))("U", "N", "N", &zero, &zero, &scalar, &element, &one, &element,
                                                      &one, &scalar, &element, &one, 1, 1, 1);
        // The Fortran gemm_batch gets a group count of zero, passed by pointer in the count
        // position.
        entry<void (*)(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T* const*,
                       const Int*, const T* const*, const Int*, const T*, T* const*, const Int*, const Int*, const Int*,
                       size_t, size_t)>(fortran_name<Int>(named_at<T>("gemm_batch")))(
            "N", "N", &one, &one, &one, &scalar, operands, &one, operands, &one, &scalar, results, &one, &zero, &one,
            1, 1);
        // The CBLAS gemm_batch gets its group count of 0 by value.
        entry<void (*)(int, const int*, const int*, const Int*, const Int*, const Int*, const T*, const T* const*,
                       const Int*, const T* const*, const Int*, const T*, T* const*, const Int*, Int, const Int*)>(
            cblas_name<Int>(named_at<T>("gemm_batch")))(kColumnMajor, transpose, transpose, &one, &one, &one,
                                                        &scalar, operands, &one, operands, &one, &scalar, results,
                                                        &one, 0, &one);
        // Complex CBLAS forms take their scalars by pointer, real ones by value, and gemm3m exists
        // only for complex types, so the two branches call different sets.
        if constexpr (Traits<T>::complex) {
            entry<void (*)(Int, const T*, const T*, Int, const T*, T*, Int)>(cblas_name<Int>(named_at<T>("axpby")))(
                0, &scalar, &element, 1, &scalar, &element, 1);
            entry<void (*)(int, int, int, int, Int, Int, const T*, const T*, Int, const T*, Int, const T*, T*, Int)>(
                cblas_name<Int>(named_at<T>("gemmt")))(kColumnMajor, 121, 111, 111, 0, 0, &scalar, &element, 1,
                                                       &element, 1, &scalar, &element, 1);
            entry<void (*)(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                           const Int*, const T*, const Int*, const T*, T*, const Int*, size_t, size_t)>(
                fortran_name<Int>(named_at<T>("gemm3m")))("N", "N", &zero, &zero, &zero, &scalar, &element, &one,
                                                          &element, &one, &scalar, &element, &one, 1, 1);
            entry<void (*)(int, int, int, Int, Int, Int, const T*, const T*, Int, const T*, Int, const T*, T*, Int)>(
                cblas_name<Int>(named_at<T>("gemm3m")))(kColumnMajor, 111, 111, 0, 0, 0, &scalar, &element, 1,
                                                        &element, 1, &scalar, &element, 1);
        } else {
            // The real branch has no gemm3m, matching the letters the trace is searched for below.
            entry<void (*)(Int, T, const T*, Int, T, T*, Int)>(cblas_name<Int>(named_at<T>("axpby")))(
                0, scalar, &element, 1, scalar, &element, 1);
            entry<void (*)(int, int, int, int, Int, Int, T, const T*, Int, const T*, Int, T, T*, Int)>(
                cblas_name<Int>(named_at<T>("gemmt")))(kColumnMajor, 121, 111, 111, 0, 0, scalar, &element, 1,
                                                       &element, 1, scalar, &element, 1);
        }
    }
};

TEST(Extensions, EachIsTheProvidersOwnWhereItHasOne) {
    REQUIRE_PROVIDER_INSTALLED();
    // The decision trace is read at the process's first call, this test's.
    ASSERT_EQ(setenv("WOX_BACKEND_VERBOSE", "1", 1), 0);
    // Captured after the environment is set, so the whole trace of this test's calls lands in the
    // file.
    CapturedStandardError captured;
    at_every_precision_and_width<EmptyCalls>();
    // Ends the capture and restores standard error before any check runs.
    const std::string trace = captured.text();
    SCOPED_TRACE("---- decision trace:\n" + trace);
    // Every operation, at each of its letters (gemm3m only "c" and "z"), at both widths and in
    // both forms, must have a trace line naming this provider.
    for (const char* operation : {"axpby", "iamin", "gemmt", "gemm3m", "gemm_batch"})
        for (char letter : std::string(std::strcmp(operation, "gemm3m") == 0 ? "cz" : "sdcz"))
            for (const char* width : {"32", "64"}) {
                // iamin's letter goes inside the name ("idamin"); the others take it as a prefix
                // ("dgemmt").
                const std::string routine = std::strcmp(operation, "iamin") == 0
                                                ? std::string("i") + letter + "amin"
                                                : std::string(1, letter) + operation;
                for (bool cblas : {false, true}) {
                    // The CBLAS name here has no width suffix, and the Fortran name takes one
                    // underscore. The width is read from the trace line's own wording.
                    const std::string symbol = cblas ? "cblas_" + routine : routine + "_";
                    // The line is matched by its beginning, up to the provider's name; the rest of
                    // it tells who computes.
                    const std::string line = line_beginning(trace, "wox backend: " + symbol + " (BLAS and LAPACK (" +
                                                                       width + "-bit integers)): the " + provider() +
                                                                       " provider");
                    // A missing line gives "", which has no "; the back end computes it ". It
                    // therefore passes only for an operation the provider has.
                    EXPECT_EQ(line.find("; the back end computes it ") != std::string::npos,
                              !provider_has(operation))
                        << symbol << ", " << width << "-bit integers";
                }
            }
}

// ---------------------------------------------------------------- the blocks of ?gemmt

// A gemm that computes nothing: it counts, per element of C, the calls
// asked to write it, and checks that the operands it is given are the
// rows of op(A) and the columns of op(B) of those elements.
struct RecordingGemm {
    // n and k of the product, and the bases of A, B and C, from which each block's place is worked
    // out by pointer difference.
    int64_t n, k;
    const double *a, *b, *c;
    // Per-element write counts of the n x n C, stored by columns. They are mutable because the
    // call operator is const.
    mutable std::vector<int> writes;
    mutable int64_t calls = 0, written_by_columns = 0;

    // The block's first row and column come from its C pointer's offset: with ldc 10, block_c at c
    // + 23 is row 3, column 2. Every element of the rows x columns block then counts one write.
    void operator()(char transa, char transb, int64_t rows, int64_t columns, int64_t depth, const double*,
                    const double* block_a, int64_t lda, const double* block_b, int64_t ldb, const double*,
                    double* block_c, int64_t ldc) const {
        ++calls;
        const int64_t offset = block_c - c, row = offset % ldc, column = offset / ldc;
        // Every block must use the full depth k, with C's own leading dimension n.
        EXPECT_EQ(depth, k);
        EXPECT_EQ(ldc, n);
        // Row `row` of op(A) begins at a + row when A is not transposed, and at a + row * lda when
        // it is.
        EXPECT_EQ(block_a - a, transa == 'N' ? row : row * lda);
        // Column `column` of op(B) begins at b + column * ldb when B is not transposed, and at b +
        // column when it is.
        EXPECT_EQ(block_b - b, transb == 'N' ? column * ldb : column);
        // A call of a single column adds its rows here, to bound how much of the triangle is done
        // column by column.
        if (columns == 1) written_by_columns += rows;
        for (int64_t j = column; j < column + columns; ++j)
            for (int64_t i = row; i < row + rows; ++i) ++writes[i + j * n];
    }
};

// No real gemm runs: TriangleProduct's blocks are only counted and checked for where they point.
TEST(ExtensionAlgorithms, GemmtBlocksCoverItsTriangleOnceAndNothingElse) {
    using wox_backend::extensions::TriangleProduct;
    std::vector<int64_t> sizes;
    // Every n up to 40, then sizes around 64 and 128 and one of 1000.
    for (int64_t n = 0; n <= 40; ++n) sizes.push_back(n);
    for (int64_t n : {63, 64, 65, 127, 1000}) sizes.push_back(n);
    const int64_t k = 3;
    const double scalar = 1;
    for (int64_t n : sizes)
        for (char uplo : {'U', 'L'})
            for (char transa : {'N', 'T'})
                for (char transb : {'N', 'T'}) {
                    SCOPED_TRACE("n " + std::to_string(n) + ", uplo " + uplo + ", transa " + transa + ", transb " +
                                 transb);
                    // A is n x k stored with ld n untransposed, or k x n with ld k transposed; B
                    // is laid out likewise as k x n.
                    const int64_t lda = transa == 'N' ? n : k, ldb = transb == 'N' ? k : n;
                    // Each operand has one element past its end, and C is n x n plus one.
                    std::vector<double> a(lda * (transa == 'N' ? k : n) + 1), b(ldb * (transb == 'N' ? n : k) + 1),
                        c(n * n + 1);
                    // The write counts start at zero for all n*n elements.
                    RecordingGemm gemm{n, k, a.data(), b.data(), c.data(), std::vector<int>(n * n), 0, 0};
                    // Leading dimensions are raised to at least 1, since n may be 0. The product
                    // is taken over rows and columns 0 to n, the whole triangle.
                    TriangleProduct<double, int64_t, RecordingGemm>(gemm, uplo, transa, transb, k, &scalar, a.data(),
                                                                    std::max<int64_t>(lda, 1), b.data(),
                                                                    std::max<int64_t>(ldb, 1), &scalar, c.data(),
                                                                    std::max<int64_t>(n, 1))
                        .diagonal(0, n);
                    // Each element inside the triangle, diagonal included, must be written by
                    // exactly one call, and each element outside it by none.
                    for (int64_t j = 0; j < n; ++j)
                        for (int64_t i = 0; i < n; ++i)
                            ASSERT_EQ(gemm.writes[i + j * n], (uplo == 'U' ? i <= j : i >= j) ? 1 : 0)
                                << "element " << i << ", " << j;
                    // Calls grow with n, not its square; the columns done one
                    // by one stay near the diagonal.
                    EXPECT_LE(gemm.calls, 2 * n);
                    // The elements written one column at a time may not exceed n times kNarrow.
                    EXPECT_LE(gemm.written_by_columns, (n * TriangleProduct<double, int64_t, RecordingGemm>::kNarrow));
                }
}

}  // namespace
