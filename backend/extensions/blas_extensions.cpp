// The extensions' entry points at each integer width, the provider
// routines they compute with, and the table the resolution consults.
#include "blas_extensions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decision_trace.h"
#include "elf_object.h"
#include "extension_algorithms.h"
#include "provider_sets.h"

namespace wox_backend {

namespace {

using namespace extensions;

// The precisions, in the order of their letters.
constexpr char kLetters[] = "sdcz";
template <class T>
constexpr int kPrecision = -1;
template <>
constexpr int kPrecision<float> = 0;
template <>
constexpr int kPrecision<double> = 1;
template <>
constexpr int kPrecision<Complex<float>> = 2;
template <>
constexpr int kPrecision<Complex<double>> = 3;
constexpr int kPrecisionCount = 4;

// The group of each integer width.
template <class Int>
constexpr int kGroup = static_cast<int>(sizeof(Int) == 8 ? ProviderGroup::ilp64 : ProviderGroup::lp64);

// What the back end computes with from the provider chosen for a group,
// learnt once, under the provider lock, at its first computed extension.
struct ProviderRoutines {
    std::atomic<bool> learnt{false};
    std::atomic<void*> gemm[kPrecisionCount] = {};
    // The word through which the provider's routines call xerbla_ (their
    // binding, which the binding correction may have led to a program's own
    // xerbla_), else one holding its definition; null without one.
    std::atomic<void* const*> xerbla_word{nullptr};
    void* xerbla_definition = nullptr;
    // The word through which its CBLAS routines call cblas_xerbla, where they
    // report an illegal layout, triangle or transpose through it (the
    // reference CBLAS and BLIS do, OpenBLAS reports through xerbla_).
    std::atomic<void* const*> cblas_xerbla_word{nullptr};
};
ProviderRoutines provider_routines[2];  // lp64, ilp64

// The word of an object's binding of `symbol` that its calls go through.
void* const* binding_word(const ElfObject& object, const char* symbol) {
    void* const* word = nullptr;
    object.for_each_binding([&](const ElfObject::Binding& binding) {
        if (!word && binding.addend == 0 && std::strcmp(object.symbol_name(binding), symbol) == 0)
            word = binding.slot;
    });
    return word;
}

void learn(ProviderRoutines& routines, ProviderGroup group) {
    for (int precision = 0; precision < kPrecisionCount; ++precision) {
        char gemm[] = "?gemm_";
        gemm[0] = kLetters[precision];
        routines.gemm[precision].store(find_in_open_provider(group, gemm), std::memory_order_release);
    }
    if (void* xerbla = find_in_open_provider(group, "xerbla_")) {
        const ElfObject object = ElfObject::holding(xerbla);
        routines.xerbla_definition = xerbla;
        void* const* word = object.found() ? binding_word(object, "xerbla_") : nullptr;
        routines.xerbla_word.store(word ? word : &routines.xerbla_definition, std::memory_order_release);
        if (object.found())
            routines.cblas_xerbla_word.store(binding_word(object, "cblas_xerbla"), std::memory_order_release);
    }
    routines.learnt.store(true, std::memory_order_release);
}

// The routine a word leads to now (a lazy binding's word may change).
template <class Routine>
Routine through(void* const* word) {
    return reinterpret_cast<Routine>(__atomic_load_n(word, __ATOMIC_ACQUIRE));
}

// The provider's ?gemm_, called with its arguments by value.
template <class T, class Int>
struct ProviderGemm {
    using Routine = void (*)(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                             const Int*, const T*, const Int*, const T*, T*, const Int*, size_t, size_t);
    Routine routine = reinterpret_cast<Routine>(
        provider_routines[kGroup<Int>].gemm[kPrecision<T>].load(std::memory_order_acquire));

    void operator()(char transa, char transb, Int m, Int n, Int k, const T* alpha, const T* a, Int lda, const T* b,
                    Int ldb, const T* beta, T* c, Int ldc) const {
        routine(&transa, &transb, &m, &n, &k, alpha, a, &lda, b, &ldb, beta, c, &ldc, 1, 1);
    }
};

// Reports an illegal argument of the routine named by its precision's
// letter and `operation` (in capitals: "GEMMT"), as the provider's routines
// report one: xerbla_ with the routine's name ("DGEMMT") and the argument's
// position in the Fortran form.
template <class Int>
class IllegalArgument {
   public:
    IllegalArgument(char letter, const char* operation) {
        const size_t length = std::strlen(operation);
        name_[0] = static_cast<char>(letter - 'a' + 'A');
        std::memcpy(name_ + 1, operation, length + 1);
        std::memcpy(cblas_name_, "cblas_", 6);
        cblas_name_[6] = letter;
        for (size_t i = 0; i <= length; ++i)
            cblas_name_[7 + i] = operation[i] >= 'A' && operation[i] <= 'Z' ? operation[i] - 'A' + 'a' : operation[i];
    }

    void report(Int position) const {
        const ProviderRoutines& routines = provider_routines[kGroup<Int>];
        using Xerbla = void (*)(const char*, const Int*, size_t);
        through<Xerbla>(routines.xerbla_word.load(std::memory_order_acquire))(name_, &position, std::strlen(name_));
    }

    // An illegal layout, triangle or transpose of a CBLAS form, at
    // `cblas_position` among its arguments: through cblas_xerbla where the
    // provider's CBLAS routines report so, else as report(fortran_position),
    // the position in the Fortran form the call amounts to (0 for the
    // layout), as OpenBLAS's do.
    void report_setting(int cblas_position, Int fortran_position, const char* setting, int value) const {
        const ProviderRoutines& routines = provider_routines[kGroup<Int>];
        if (void* const* word = routines.cblas_xerbla_word.load(std::memory_order_acquire)) {
            using CblasXerbla = void (*)(Int, const char*, const char*, ...);
            through<CblasXerbla>(word)(cblas_position, cblas_name_, "Illegal %s setting, %d\n", setting, value);
        } else {
            report(fortran_position);
        }
    }

   private:
    char name_[16];
    char cblas_name_[24];
};

// CBLAS's settings.
constexpr int kRowMajor = 101, kColumnMajor = 102;

char cblas_transpose_letter(int value) {
    return value == 111 ? 'N' : value == 112 ? 'T' : value == 113 ? 'C' : 0;
}
char cblas_triangle_letter(int value) { return value == 121 ? 'U' : value == 122 ? 'L' : 0; }

// A CBLAS scalar: by value for the real precisions, by address for the
// complex ones.
template <class T>
struct CblasScalar {
    using Type = T;
    static T value(Type scalar) { return scalar; }
};
template <class R>
struct CblasScalar<Complex<R>> {
    using Type = const void*;
    static Complex<R> value(Type scalar) { return *static_cast<const Complex<R>*>(scalar); }
};

// The letters of ?gemm_batch's groups, from the Fortran form's letters or
// the CBLAS form's settings (checked before).
struct FortranLetters {
    const char* letters;
    char operator()(std::ptrdiff_t group) const { return transpose_letter(letters[group]); }
};
struct CblasLetters {
    const int* settings;
    char operator()(std::ptrdiff_t group) const { return cblas_transpose_letter(settings[group]); }
};

// Every extension at one precision and integer width, in both forms.
template <class T, class Int>
struct Extensions {
    using Scalar = typename CblasScalar<T>::Type;
    static constexpr char kLetter = kLetters[kPrecision<T>];

    // ---------------------------------------------------------------- by definition
    static void axpby_(const Int* n, const T* alpha, const T* x, const Int* incx, const T* beta, T* y,
                       const Int* incy) {
        axpby(*n, *alpha, x, *incx, *beta, y, *incy);
    }
    static void cblas_axpby(Int n, Scalar alpha, const T* x, Int incx, Scalar beta, T* y, Int incy) {
        axpby(n, CblasScalar<T>::value(alpha), x, incx, CblasScalar<T>::value(beta), y, incy);
    }
    static Int iamin_(const Int* n, const T* x, const Int* incx) { return first_smallest(*n, x, *incx); }
    // Counted from 0 (0 also where the Fortran form gives 0).
    static size_t cblas_iamin(Int n, const T* x, Int incx) {
        const Int position = first_smallest(n, x, incx);
        return position > 0 ? static_cast<size_t>(position - 1) : 0;
    }

    // ---------------------------------------------------------------- from ?gemm
    static void gemmt(char uplo, char transa, char transb, Int n, Int k, const T* alpha, const T* a, Int lda,
                      const T* b, Int ldb, const T* beta, T* c, Int ldc) {
        if (Int error = gemmt_argument_error(uplo, transa, transb, n, k, lda, ldb, ldc))
            return IllegalArgument<Int>(kLetter, "GEMMT").report(error);
        const ProviderGemm<T, Int> gemm;
        TriangleProduct<T, Int, ProviderGemm<T, Int>>(gemm, uplo, transa, transb, k, alpha, a, lda, b, ldb, beta, c,
                                                      ldc)
            .diagonal(0, n);
    }
    static void gemmt_(const char* uplo, const char* transa, const char* transb, const Int* n, const Int* k,
                       const T* alpha, const T* a, const Int* lda, const T* b, const Int* ldb, const T* beta, T* c,
                       const Int* ldc) {
        gemmt(triangle_letter(*uplo), transpose_letter(*transa), transpose_letter(*transb), *n, *k, alpha, a, *lda, b,
              *ldb, beta, c, *ldc);
    }
    // Row-major: the other triangle of the transposed product, which takes
    // its operands the other way round.
    static void cblas_gemmt(int layout, int uplo, int transa, int transb, Int n, Int k, Scalar alpha, const T* a,
                            Int lda, const T* b, Int ldb, Scalar beta, T* c, Int ldc) {
        const IllegalArgument<Int> illegal(kLetter, "GEMMT");
        const bool row_major = layout == kRowMajor;
        if (!row_major && layout != kColumnMajor) return illegal.report_setting(1, 0, "layout", layout);
        char triangle = cblas_triangle_letter(uplo), first = cblas_transpose_letter(transa),
             second = cblas_transpose_letter(transb);
        if (!triangle) return illegal.report_setting(2, 1, "Uplo", uplo);
        if (!first) return illegal.report_setting(3, row_major ? 3 : 2, "TransA", transa);
        if (!second) return illegal.report_setting(4, row_major ? 2 : 3, "TransB", transb);
        const T alpha_value = CblasScalar<T>::value(alpha), beta_value = CblasScalar<T>::value(beta);
        if (row_major)
            gemmt(triangle == 'U' ? 'L' : 'U', second, first, n, k, &alpha_value, b, ldb, a, lda, &beta_value, c, ldc);
        else
            gemmt(triangle, first, second, n, k, &alpha_value, a, lda, b, ldb, &beta_value, c, ldc);
    }

    static void gemm3m(char transa, char transb, Int m, Int n, Int k, const T* alpha, const T* a, Int lda,
                       const T* b, Int ldb, const T* beta, T* c, Int ldc) {
        if (Int error = gemm_argument_error(transa, transb, m, n, k, lda, ldb, ldc))
            return IllegalArgument<Int>(kLetter, "GEMM3M").report(error);
        ProviderGemm<T, Int>{}(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    }
    static void gemm3m_(const char* transa, const char* transb, const Int* m, const Int* n, const Int* k,
                        const T* alpha, const T* a, const Int* lda, const T* b, const Int* ldb, const T* beta, T* c,
                        const Int* ldc) {
        gemm3m(transpose_letter(*transa), transpose_letter(*transb), *m, *n, *k, alpha, a, *lda, b, *ldb, beta, c,
               *ldc);
    }
    // Row-major: the transposed product, operands the other way round.
    static void cblas_gemm3m(int layout, int transa, int transb, Int m, Int n, Int k, const T* alpha, const T* a,
                             Int lda, const T* b, Int ldb, const T* beta, T* c, Int ldc) {
        const IllegalArgument<Int> illegal(kLetter, "GEMM3M");
        const bool row_major = layout == kRowMajor;
        if (!row_major && layout != kColumnMajor) return illegal.report_setting(1, 0, "layout", layout);
        char first = cblas_transpose_letter(transa), second = cblas_transpose_letter(transb);
        if (!first) return illegal.report_setting(2, row_major ? 2 : 1, "TransA", transa);
        if (!second) return illegal.report_setting(3, row_major ? 1 : 2, "TransB", transb);
        if (row_major)
            gemm3m(second, first, n, m, k, alpha, b, ldb, a, lda, beta, c, ldc);
        else
            gemm3m(first, second, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    }

    template <class Letters>
    static void gemm_batch(const GemmBatch<T, Int, Letters>& batch) {
        if (Int error = batch.argument_error()) return IllegalArgument<Int>(kLetter, "GEMM_BATCH").report(error);
        batch.compute(ProviderGemm<T, Int>{});
    }
    static void gemm_batch_(const char* transa, const char* transb, const Int* m, const Int* n, const Int* k,
                            const T* alpha, const T* const* a, const Int* lda, const T* const* b, const Int* ldb,
                            const T* beta, T* const* c, const Int* ldc, const Int* group_count,
                            const Int* group_size) {
        gemm_batch(GemmBatch<T, Int, FortranLetters>{{transa}, {transb}, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc,
                                                     *group_count, group_size});
    }
    // Row-major: each product transposed, as cblas_gemm3m.
    static void cblas_gemm_batch(int layout, const int* transa, const int* transb, const Int* m, const Int* n,
                                 const Int* k, const T* alpha, const T* const* a, const Int* lda, const T* const* b,
                                 const Int* ldb, const T* beta, T* const* c, const Int* ldc, Int group_count,
                                 const Int* group_size) {
        const IllegalArgument<Int> illegal(kLetter, "GEMM_BATCH");
        const bool row_major = layout == kRowMajor;
        if (!row_major && layout != kColumnMajor) return illegal.report_setting(1, 0, "layout", layout);
        for (Int group = 0; group < group_count; ++group) {
            if (!cblas_transpose_letter(transa[group]))
                return illegal.report_setting(2, row_major ? 2 : 1, "TransA", transa[group]);
            if (!cblas_transpose_letter(transb[group]))
                return illegal.report_setting(3, row_major ? 1 : 2, "TransB", transb[group]);
        }
        if (row_major)
            gemm_batch(GemmBatch<T, Int, CblasLetters>{{transb}, {transa}, n, m, k, alpha, b, ldb, a, lda, beta, c, ldc,
                                                       group_count, group_size});
        else
            gemm_batch(GemmBatch<T, Int, CblasLetters>{{transa}, {transb}, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc,
                                                       group_count, group_size});
    }
};

// A row of the table: a provider symbol, its operation, the precision
// whose ?gemm_ it is computed from (-1: by its definition), and its
// routine at each width.
struct ComputedRoutine {
    const char* symbol;
    const char* operation;
    int gemm_precision;
    void* routines[2];  // lp64, ilp64
};

#define WOX_COMPUTED(symbol, operation, T, routine, gemm)                                                 \
    {symbol, operation, gemm ? kPrecision<T> : -1,                                                       \
     {reinterpret_cast<void*>(&Extensions<T, int32_t>::routine),                                         \
      reinterpret_cast<void*>(&Extensions<T, int64_t>::routine)}}
#define WOX_COMPUTED_PRECISION(s, T)                                                                         \
    WOX_COMPUTED(#s "axpby_", "axpby", T, axpby_, false),                                                    \
        WOX_COMPUTED("cblas_" #s "axpby", "axpby", T, cblas_axpby, false),                                   \
        WOX_COMPUTED("i" #s "amin_", "iamin", T, iamin_, false),                                             \
        WOX_COMPUTED("cblas_i" #s "amin", "iamin", T, cblas_iamin, false),                                   \
        WOX_COMPUTED(#s "gemmt_", "gemmt", T, gemmt_, true),                                                 \
        WOX_COMPUTED("cblas_" #s "gemmt", "gemmt", T, cblas_gemmt, true),                                    \
        WOX_COMPUTED(#s "gemm_batch_", "gemm_batch", T, gemm_batch_, true),                                  \
        WOX_COMPUTED("cblas_" #s "gemm_batch", "gemm_batch", T, cblas_gemm_batch, true)

const ComputedRoutine kComputed[] = {
    WOX_COMPUTED_PRECISION(s, float),
    WOX_COMPUTED_PRECISION(d, double),
    WOX_COMPUTED_PRECISION(c, Complex<float>),
    WOX_COMPUTED_PRECISION(z, Complex<double>),
    WOX_COMPUTED("cgemm3m_", "gemm3m", Complex<float>, gemm3m_, true),
    WOX_COMPUTED("cblas_cgemm3m", "gemm3m", Complex<float>, cblas_gemm3m, true),
    WOX_COMPUTED("zgemm3m_", "gemm3m", Complex<double>, gemm3m_, true),
    WOX_COMPUTED("cblas_zgemm3m", "gemm3m", Complex<double>, cblas_gemm3m, true),
};

#undef WOX_COMPUTED_PRECISION
#undef WOX_COMPUTED

// The providers' routines that compute wrong, in every precision, form and
// integer width, which the back end computes in their place: the provider
// row whose routines they are, the operation, and what is wrong.
struct WrongRoutine {
    const char* implementation;
    const char* operation;
    const char* fault;
};
constexpr WrongRoutine kWrongRoutines[] = {
    // BLIS 0.9.0 checks each group with its own transposes but the first
    // group's sizes and leading dimensions: it refuses legal calls and
    // computes with illegal ones.
    {"blis", "gemm_batch", "checks every group against the first group's sizes"},
    // OpenBLAS 0.3.21: where x holds a NaN, a position that depends on the
    // precision and on where the NaN stands.
    {"openblas", "iamin", "gives neither the first NaN nor the least where x holds a NaN"},
};

// What is wrong with the routine of `operation` in `implementation`; null
// where nothing is known to be.
const char* known_fault(const char* implementation, const char* operation) {
    if (!implementation) return nullptr;
    for (const WrongRoutine& wrong : kWrongRoutines)
        if (std::strcmp(wrong.implementation, implementation) == 0 && std::strcmp(wrong.operation, operation) == 0)
            return wrong.fault;
    return nullptr;
}

}  // namespace

void* extension_routine(ProviderGroup group, const char* provider, const char* implementation, const char* symbol,
                        void* found) {
    const int width = static_cast<int>(group);
    if (group != ProviderGroup::lp64 && group != ProviderGroup::ilp64) return found;
    const ComputedRoutine* row = nullptr;
    for (const ComputedRoutine& candidate : kComputed)
        if (std::strcmp(candidate.symbol, symbol) == 0) row = &candidate;
    if (!row) return found;
    const char* fault = found ? known_fault(implementation, row->operation) : nullptr;
    if (found && !fault) return found;
    ProviderRoutines& routines = provider_routines[width];
    if (!routines.learnt.load(std::memory_order_acquire)) learn(routines, group);
    const char* description = kGroupModel[width].description;
    // "the P provider's own <fault>", or "the P provider lacks it".
    const char* whose = fault ? "'s own " : " lacks it";
    const char* why = fault ? fault : "";
    if (row->gemm_precision < 0) {
        trace_decision("%s (%s): the %s provider%s%s; the back end computes it by its definition", symbol,
                       description, provider, whose, why);
        return row->routines[width];
    }
    const char gemm[] = {kLetters[row->gemm_precision], 'g', 'e', 'm', 'm', '_', 0};
    if (!routines.gemm[row->gemm_precision].load(std::memory_order_acquire) ||
        !routines.xerbla_word.load(std::memory_order_acquire)) {
        trace_decision("%s (%s): the %s provider%s%s, and lacks the %s or xerbla_ the back end would compute it "
                       "with", symbol, description, provider, whose, why, gemm);
        return found;
    }
    trace_decision("%s (%s): the %s provider%s%s; the back end computes it from the provider's %s", symbol,
                   description, provider, whose, why, gemm);
    return row->routines[width];
}

}  // namespace wox_backend
