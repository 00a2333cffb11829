// SLEEF's scalar form with FMA (Sleef_expd1_u10purecfma) against its
// vector code, lane by lane, for every SLEEF function the vector-math
// routines compute with, in each code with FMA the processor runs (AVX-512,
// AVX2): the vector engine computes a call of one element with the scalar
// form, which must give the bits the vector code gives that element in a
// long call. Arguments: random bit patterns (every exponent, NaN payloads),
// random values of every magnitude from 1e-300 to 1e300, the integers and
// halves near zero, and the special values with their neighbours. A lane
// of the vector is computed beside copies of itself and, for the functions
// whose reduction the other lanes choose (sin, cos, tan, sincos), beside
// neighbours on its own side of the engine's split, as the engine computes
// it (the scalar form reduces each argument by its own magnitude).
#include <dlfcn.h>
#include <immintrin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Shape { one, two, pair };

struct Function {
    const char* name;
    const char* accuracy;
    Shape shape;
    bool by_range;     // the other lanes choose its reduction
    bool single_form;  // its single-precision routines compute with the single function
};

// The SLEEF functions of the routines (backend/vector_math/vector_math.c).
constexpr Function kFunctions[] = {
    {"sqrt", "u05", Shape::one, false, true},      {"cbrt", "u10", Shape::one, false, true},
    {"exp", "u10", Shape::one, false, true},       {"log", "u10", Shape::one, false, true},
    {"log10", "u10", Shape::one, false, true},     {"cos", "u10", Shape::one, true, true},
    {"sin", "u10", Shape::one, true, true},        {"tan", "u10", Shape::one, true, true},
    {"acos", "u10", Shape::one, false, true},      {"acosh", "u10", Shape::one, false, true},
    {"asin", "u10", Shape::one, false, true},      {"asinh", "u10", Shape::one, false, true},
    {"atan", "u10", Shape::one, false, true},      {"atanh", "u10", Shape::one, false, true},
    {"cosh", "u10", Shape::one, false, true},      {"sinh", "u10", Shape::one, false, true},
    {"tanh", "u10", Shape::one, false, true},      {"erf", "u10", Shape::one, false, true},
    {"expm1", "u10", Shape::one, false, true},     {"log1p", "u10", Shape::one, false, true},
    {"lgamma", "u10", Shape::one, false, false},   {"tgamma", "u10", Shape::one, false, false},
    {"sinpi", "u05", Shape::one, false, true},     {"cospi", "u05", Shape::one, false, true},
    {"exp2", "u10", Shape::one, false, true},      {"exp10", "u10", Shape::one, false, true},
    {"log2", "u10", Shape::one, false, true},      {"pow", "u10", Shape::two, false, true},
    {"atan2", "u10", Shape::two, false, true},     {"hypot", "u05", Shape::two, false, true},
    {"sincos", "u10", Shape::pair, true, true},    {"sincospi", "u05", Shape::pair, false, true},
};

// The engine's split of those reductions (backend/vector_engine/kernels.h).
template <typename T>
constexpr T kSplit = sizeof(T) == 8 ? T(1e14) : T(125);

// A vector code: its suffix and lanes of double, and a call of a function
// of each shape on arrays of its lanes.
template <typename T>
using VectorCall = void (*)(const void* function, Shape shape, const T* a, const T* b, T* r1, T* r2);

#define VECTOR_CALL(name, isa, V, T, load, store)                                                          \
    __attribute__((target(isa))) void name(const void* function, Shape shape, const T* a, const T* b, T* r1, \
                                           T* r2) {                                                        \
        struct Two {                                                                                       \
            V x, y;                                                                                        \
        };                                                                                                 \
        if (shape == Shape::one) {                                                                         \
            store(r1, reinterpret_cast<V (*)(V)>(function)(load(a)));                                       \
        } else if (shape == Shape::two) {                                                                  \
            store(r1, reinterpret_cast<V (*)(V, V)>(function)(load(a), load(b)));                           \
        } else {                                                                                           \
            const Two two = reinterpret_cast<Two (*)(V)>(function)(load(a));                                \
            store(r1, two.x), store(r2, two.y);                                                            \
        }                                                                                                  \
    }
VECTOR_CALL(avx512_d, "avx512f", __m512d, double, _mm512_loadu_pd, _mm512_storeu_pd)
VECTOR_CALL(avx512_f, "avx512f", __m512, float, _mm512_loadu_ps, _mm512_storeu_ps)
VECTOR_CALL(avx2_d, "avx2,fma", __m256d, double, _mm256_loadu_pd, _mm256_storeu_pd)
VECTOR_CALL(avx2_f, "avx2,fma", __m256, float, _mm256_loadu_ps, _mm256_storeu_ps)

template <typename T>
void scalar_call(const void* function, Shape shape, T a, T b, T& r1, T& r2) {
    struct Two {
        T x, y;
    };
    if (shape == Shape::one) {
        r1 = reinterpret_cast<T (*)(T)>(function)(a);
    } else if (shape == Shape::two) {
        r1 = reinterpret_cast<T (*)(T, T)>(function)(a, b);
    } else {
        const Two two = reinterpret_cast<Two (*)(T)>(function)(a);
        r1 = two.x, r2 = two.y;
    }
}

template <typename T>
struct Code {
    const char* suffix;
    int double_lanes;
    const char* feature;
    VectorCall<T> call;
};

template <typename T>
std::vector<Code<T>> codes();
template <>
std::vector<Code<double>> codes() {
    return {{"avx512f", 8, "avx512f", avx512_d}, {"avx2", 4, "avx2", avx2_d}};
}
template <>
std::vector<Code<float>> codes() {
    return {{"avx512f", 8, "avx512f", avx512_f}, {"avx2", 4, "avx2", avx2_f}};
}

bool runs(const char* feature) {
    __builtin_cpu_init();
    if (std::strcmp(feature, "avx2") == 0) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return __builtin_cpu_supports("avx512f");
}

template <typename T>
std::vector<T> arguments(unsigned seed) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    std::mt19937_64 engine(seed);
    std::vector<T> values;
    for (int i = 0; i < 20000; ++i) {
        const Bits bits = static_cast<Bits>(engine());
        T x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
    }
    std::uniform_real_distribution<double> unit(-1, 1);
    for (double magnitude : {1e-300, 1e-30, 1e-8, 1e-3, 0.5, 1.0, 2.0, 10.0, 30.0, 100.0, 125.0, 700.0, 800.0, 1e4,
                             1e6, 1e9, 1e13, 1e14, 1e15, 1e20, 1e300})
        for (int i = 0; i < 1500; ++i) values.push_back(static_cast<T>(unit(engine) * magnitude));
    for (int i = -200; i <= 200; ++i)
        for (double x : {i * 1.0, i + 0.5, i * 0.25}) values.push_back(static_cast<T>(x));
    using limits = std::numeric_limits<T>;
    const T specials[] = {T(0), -T(0), T(1), T(-1), T(0.5), T(2), T(1.5), T(709.78), T(710), T(-745), T(88.7), T(89),
                          T(-104), T(125), T(1e14), T(1e15), T(15), T(0x1p21), T(0x1p26), T(0x1p52), T(0x1p53),
                          limits::infinity(), -limits::infinity(), limits::quiet_NaN(), limits::denorm_min(),
                          -limits::denorm_min(), limits::min(), limits::max(), -limits::max(), limits::epsilon()};
    for (T x : specials)
        for (T y : {x, std::nextafter(x, T(0)), std::nextafter(x, limits::infinity())}) values.push_back(y);
    return values;
}

template <typename T>
bool same_bits(T x, T y) {
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

// The neighbours of x on its own side of the split.
template <typename T>
std::vector<T> same_side_neighbours(T x) {
    if (std::fabs(x) < kSplit<T>) return {T(0.5), T(-20), T(kSplit<T> / 10), T(0)};
    return {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(), T(kSplit<T> * 10),
            std::numeric_limits<T>::max()};
}

template <typename T>
void expect_scalar_form_gives_vector_bits(void* sleef, const Code<T>& code, char precision) {
    constexpr int kMaxLanes = 16;
    const int lanes = precision == 'f' ? 2 * code.double_lanes : code.double_lanes;
    const std::vector<T> first = arguments<T>(7), second = arguments<T>(11);
    for (const Function& function : kFunctions) {
        if (precision == 'f' && !function.single_form) continue;
        char vector_name[64], scalar_name[64];
        std::snprintf(vector_name, sizeof vector_name, "Sleef_%s%c%d_%s%s", function.name, precision, lanes,
                      function.accuracy, code.suffix);
        std::snprintf(scalar_name, sizeof scalar_name, "Sleef_%s%c1_%spurecfma", function.name, precision,
                      function.accuracy);
        const void* vector = dlsym(sleef, vector_name);
        const void* scalar = dlsym(sleef, scalar_name);
        if (!vector || !scalar) {
            ADD_FAILURE() << "SLEEF lacks " << (vector ? scalar_name : vector_name);
            continue;
        }
        int reported = 0;
        for (size_t i = 0; i < first.size(); ++i) {
            const T x = first[i], y = second[(i * 7919) % second.size()];
            T want1 = 0, want2 = 0;
            scalar_call(scalar, function.shape, x, y, want1, want2);
            std::vector<T> neighbours = {x};
            if (function.by_range) {
                const std::vector<T> others = same_side_neighbours(x);
                neighbours.insert(neighbours.end(), others.begin(), others.end());
            }
            for (T neighbour : neighbours) {
                T a[kMaxLanes], b[kMaxLanes], r1[kMaxLanes] = {}, r2[kMaxLanes] = {};
                for (int lane = 0; lane < kMaxLanes; ++lane) a[lane] = neighbour, b[lane] = y;
                const int at = static_cast<int>(i % lanes);
                a[at] = x;
                code.call(vector, function.shape, a, b, r1, r2);
                if ((!same_bits(r1[at], want1) || !same_bits(r2[at], want2)) && reported++ < 3)
                    ADD_FAILURE() << scalar_name << " against " << vector_name << " at " << std::hexfloat << x
                                  << (function.shape == Shape::two ? ", " + std::to_string(y) : std::string())
                                  << " beside " << neighbour << ": " << want1 << " (" << want2 << ") against "
                                  << r1[at] << " (" << r2[at] << ")" << std::defaultfloat;
            }
        }
    }
}

TEST(SleefForms, TheScalarFormGivesTheVectorCodesBits) {
    void* sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!sleef) GTEST_SKIP() << "SLEEF (libsleef3) is not installed";
    int tested = 0;
    for (const Code<double>& code : codes<double>())
        if (runs(code.feature)) expect_scalar_form_gives_vector_bits(sleef, code, 'd'), ++tested;
    for (const Code<float>& code : codes<float>())
        if (runs(code.feature)) expect_scalar_form_gives_vector_bits(sleef, code, 'f');
    dlclose(sleef);
    if (tested == 0) GTEST_SKIP() << "the processor runs no vector code with FMA";
}

}  // namespace
