// The BLAS extensions the back end computes where the chosen provider lacks
// them or computes them wrong, written once over the element type (float, double and their complex
// pairs) and the integer width: ?axpby and i?amin by their definitions,
// ?gemmt, ?gemm3m and ?gemm_batch from a ?gemm (any callable taking the
// arguments by value, the provider's in the back end). Nothing here needs
// the C++ library at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wox_backend::extensions {

template <class Real>
struct Complex {
    Real re, im;
};

template <class T>
struct Element {
    using Real = T;
};
template <class R>
struct Element<Complex<R>> {
    using Real = R;
};

// The sign bit cleared: no branch on the sign, which random data would
// mispredict.
inline float magnitude(float value) { return __builtin_fabsf(value); }
inline double magnitude(double value) { return __builtin_fabs(value); }
// The magnitude BLAS compares complex values by: |re| + |im|.
template <class R>
R magnitude(Complex<R> value) {
    return magnitude(value.re) + magnitude(value.im);
}

template <class R>
bool is_zero(R value) {
    return value == 0;
}
template <class R>
bool is_zero(Complex<R> value) {
    return value.re == 0 && value.im == 0;
}
template <class R>
bool is_one(R value) {
    return value == 1;
}
template <class R>
bool is_one(Complex<R> value) {
    return value.re == 1 && value.im == 0;
}

template <class R>
Complex<R> operator*(Complex<R> a, Complex<R> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class R>
Complex<R> operator+(Complex<R> a, Complex<R> b) {
    return {a.re + b.re, a.im + b.im};
}

// The offset of the element `i` of a vector of `n` with increment `inc`,
// counted as BLAS counts a negative increment: from the far end.
template <class Int>
std::ptrdiff_t element_offset(Int i, Int n, Int inc) {
    const std::ptrdiff_t step = inc;
    return (inc < 0 ? (static_cast<std::ptrdiff_t>(n) - 1) * -step : 0) + static_cast<std::ptrdiff_t>(i) * step;
}

// y := alpha x + beta y. As the providers that have it: a zero beta sets y
// without reading it, a zero alpha leaves x unread; an increment of 0
// reads (or updates) one element n times.
template <class T, class Int>
void axpby(Int n, T alpha, const T* x, Int incx, T beta, T* y, Int incy) {
    if (n <= 0) return;
    auto each_y = [&](auto update) {
        for (Int i = 0; i < n; ++i) update(y[element_offset(i, n, incy)]);
    };
    auto each_pair = [&](auto update) {
        for (Int i = 0; i < n; ++i) update(y[element_offset(i, n, incy)], x[element_offset(i, n, incx)]);
    };
    if (is_zero(beta) && is_zero(alpha)) {
        each_y([](T& yi) { yi = T{}; });
    } else if (is_zero(beta)) {
        each_pair([&](T& yi, const T& xi) { yi = alpha * xi; });
    } else if (is_zero(alpha)) {
        if (!is_one(beta)) each_y([&](T& yi) { yi = beta * yi; });
    } else {
        each_pair([&](T& yi, const T& xi) { yi = alpha * xi + beta * yi; });
    }
}

// The position, from 1, of the first NaN where x holds one (a complex
// value with a NaN part is one), else of the first element of least
// magnitude; 0 for n < 1 or incx <= 0, as i?amax gives.
template <class T, class Int>
Int first_smallest(Int n, const T* x, Int incx) {
    if (n < 1 || incx <= 0) return 0;
    Int position = 1;
    auto smallest = magnitude(x[0]);
    if (smallest != smallest) return 1;
    for (Int i = 1; i < n; ++i) {
        const auto value = magnitude(x[static_cast<std::ptrdiff_t>(i) * incx]);
        if (!(value >= smallest)) {  // less, or NaN
            if (value != value) return i + 1;
            smallest = value;
            position = i + 1;
        }
    }
    return position;
}

// A letter as the routines accept it, in capitals; 0 for one they refuse.
inline char transpose_letter(char letter) {
    switch (letter) {
        case 'N': case 'n': return 'N';
        case 'T': case 't': return 'T';
        case 'C': case 'c': return 'C';
        default: return 0;
    }
}
inline char triangle_letter(char letter) {
    switch (letter) {
        case 'U': case 'u': return 'U';
        case 'L': case 'l': return 'L';
        default: return 0;
    }
}

template <class Int>
Int at_least_one(Int value) {
    return value < 1 ? 1 : value;
}

// The position of ?gemm's first illegal argument, 0 when all are legal.
// Letters as transpose_letter() gives them.
template <class Int>
Int gemm_argument_error(char transa, char transb, Int m, Int n, Int k, Int lda, Int ldb, Int ldc) {
    if (!transa) return 1;
    if (!transb) return 2;
    if (m < 0) return 3;
    if (n < 0) return 4;
    if (k < 0) return 5;
    if (lda < at_least_one(transa == 'N' ? m : k)) return 8;
    if (ldb < at_least_one(transb == 'N' ? k : n)) return 10;
    if (ldc < at_least_one(m)) return 13;
    return 0;
}

// The same for ?gemmt (uplo, transa, transb, n, k, alpha, a, lda, b, ldb,
// beta, c, ldc).
template <class Int>
Int gemmt_argument_error(char uplo, char transa, char transb, Int n, Int k, Int lda, Int ldb, Int ldc) {
    if (!uplo) return 1;
    if (!transa) return 2;
    if (!transb) return 3;
    if (n < 0) return 4;
    if (k < 0) return 5;
    if (lda < at_least_one(transa == 'N' ? n : k)) return 8;
    if (ldb < at_least_one(transb == 'N' ? k : n)) return 10;
    if (ldc < at_least_one(n)) return 13;
    return 0;
}

// The triangle `uplo` of C := alpha op(A) op(B) + beta C (n by n, op(A) n
// by k), legal arguments, by calls of gemm on blocks of C: the diagonal
// block is halved until it is narrow, the rectangles beside it taken
// whole, and a narrow diagonal block is done a column at a time, each
// call given only the part of its column inside the triangle. No element
// outside the triangle is read or written, and no temporary is needed.
template <class T, class Int, class Gemm>
class TriangleProduct {
   public:
    // Diagonal blocks this narrow go a column at a time.
    static constexpr Int kNarrow = 16;

    TriangleProduct(const Gemm& gemm, char uplo, char transa, char transb, Int k, const T* alpha, const T* a,
                    Int lda, const T* b, Int ldb, const T* beta, T* c, Int ldc)
        : gemm_(gemm), upper_(uplo == 'U'), transa_(transa), transb_(transb), k_(k), alpha_(alpha), a_(a),
          lda_(lda), b_(b), ldb_(ldb), beta_(beta), c_(c), ldc_(ldc) {}

    // The triangle of the diagonal block of rows and columns [first, first + size).
    void diagonal(Int first, Int size) const {
        if (size <= kNarrow) {
            for (Int column = first; column < first + size; ++column) {
                if (upper_)
                    block(first, column - first + 1, column, 1);
                else
                    block(column, first + size - column, column, 1);
            }
            return;
        }
        const Int half = size / 2;
        diagonal(first, half);
        if (upper_)
            block(first, half, first + half, size - half);
        else
            block(first + half, size - half, first, half);
        diagonal(first + half, size - half);
    }

   private:
    // C's rows [row, row + rows) by columns [column, column + columns).
    void block(Int row, Int rows, Int column, Int columns) const {
        const std::ptrdiff_t r = row, c = column;
        const T* a = a_ + (transa_ == 'N' ? r : r * lda_);
        const T* b = b_ + (transb_ == 'N' ? c * ldb_ : c);
        gemm_(transa_, transb_, rows, columns, k_, alpha_, a, lda_, b, ldb_, beta_, c_ + r + c * ldc_, ldc_);
    }

    const Gemm& gemm_;
    bool upper_;
    char transa_, transb_;
    Int k_;
    const T* alpha_;
    const T* a_;
    Int lda_;
    const T* b_;
    Int ldb_;
    const T* beta_;
    T* c_;
    Int ldc_;
};

// ?gemm_batch's arguments: per group the letters (through `Letters`, a
// callable giving group i's letter as transpose_letter() does), sizes,
// scalars and leading dimensions, and its matrices one after another in
// the pointer arrays.
template <class T, class Int, class Letters>
struct GemmBatch {
    Letters transa, transb;
    const Int *m, *n, *k;
    const T* alpha;
    const T* const* a;
    const Int* lda;
    const T* const* b;
    const Int* ldb;
    const T* beta;
    T* const* c;
    const Int* ldc;
    Int group_count;
    const Int* group_size;

    // The position of the first illegal argument, group by group (those of
    // ?gemm, then group_size: 15; a negative group_count: 14), or 0.
    Int argument_error() const {
        if (group_count < 0) return 14;
        for (Int g = 0; g < group_count; ++g) {
            if (Int error = gemm_argument_error(transa(g), transb(g), m[g], n[g], k[g], lda[g], ldb[g], ldc[g]))
                return error;
            if (group_size[g] < 0) return 15;
        }
        return 0;
    }

    // Every product, group by group; legal arguments.
    template <class Gemm>
    void compute(const Gemm& gemm) const {
        std::ptrdiff_t matrix = 0;
        for (Int g = 0; g < group_count; ++g)
            for (Int i = 0; i < group_size[g]; ++i, ++matrix)
                gemm(transa(g), transb(g), m[g], n[g], k[g], alpha + g, a[matrix], lda[g], b[matrix], ldb[g],
                     beta + g, c[matrix], ldc[g]);
    }
};

}  // namespace wox_backend::extensions
