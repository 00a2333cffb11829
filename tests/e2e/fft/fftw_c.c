/* Plans, executes and destroys FFTW3 transforms of several kinds and sizes
 * and prints every result exactly (hexadecimal floating point). Built twice:
 * against the entry library and directly against FFTW3; the two outputs must
 * be the same. */
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each value depends only on i and seed, so every run and both builds start from the same input;
   for i = 0 and seed = 0 it is sin(0.37) + 0.25. */
static void fill(double* x, int n, int seed) {
    for (int i = 0; i < n; ++i) x[i] = sin(0.37 * (i + 1) * (seed + 1)) + 0.25 * cos(1.3 * i + seed);
}

/* Computes the same formula in double and rounds once to float, so single-precision inputs follow
   the double ones. */
static void fillf(float* x, int n, int seed) {
    for (int i = 0; i < n; ++i) x[i] = (float)(sin(0.37 * (i + 1) * (seed + 1)) + 0.25 * cos(1.3 * i + seed));
}

static void print(const char* what, const double* x, int n) {
    printf("%s", what);
    for (int i = 0; i < n; ++i) printf(" %a", x[i]);
    printf("\n");
}

/* Every float is exactly a double, so widening for %a loses nothing. */
static void printf_(const char* what, const float* x, int n) {
    printf("%s", what);
    for (int i = 0; i < n; ++i) printf(" %a", (double)x[i]);
    printf("\n");
}

static void complex_1d(int n) {
    fftw_complex* in = fftw_alloc_complex((size_t)n);
    fftw_complex* out = fftw_alloc_complex((size_t)n);
    /* An fftw_complex is two doubles (real, imaginary), hence 2 * n values for n points. */
    fill((double*)in, 2 * n, n);
    fftw_plan forward = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_1d(n, out, in, FFTW_BACKWARD, FFTW_ESTIMATE);
    /* Filled again after planning, since FFTW planners may use the arrays as scratch; this keeps
       the input the same whatever the plan flags. */
    fill((double*)in, 2 * n, n);
    fftw_execute(forward);
    char label[64];
    snprintf(label, sizeof label, "dft_1d %d forward", n);
    print(label, (double*)out, 2 * n);
    /* FFTW's backward transform is unnormalised, so for n = 7 the values return about 7 times the
       input, not the input itself. */
    fftw_execute(backward);
    snprintf(label, sizeof label, "dft_1d %d backward", n);
    print(label, (double*)in, 2 * n);
    double add, mul, fma;
    /* The operation counts depend on the plan chosen, so both builds must pick plans of the same
       cost for the outputs to match. */
    fftw_flops(forward, &add, &mul, &fma);
    printf("flops %d %a %a %a\n", n, add, mul, fma);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(in);
    fftw_free(out);
}

static void complex_in_place_new_array(void) {
    int n = 48;
    fftw_complex* a = fftw_malloc(sizeof(fftw_complex) * n);
    fftw_complex* b = fftw_malloc(sizeof(fftw_complex) * n);
    fftw_plan plan = fftw_plan_dft_1d(n, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
    fill((double*)b, 2 * n, 3);
    /* The plan was made in place on a, so new-array execution must also be in place; b comes from
       fftw_malloc, like a, so its alignment matches. */
    fftw_execute_dft(plan, b, b);
    print("execute_dft in place", (double*)b, 2 * n);
    fftw_destroy_plan(plan);
    fftw_free(a);
    fftw_free(b);
}

static void complex_md(void) {
    int n0 = 8, n1 = 6, m0 = 4, m1 = 5, m2 = 6;
    fftw_complex* in = fftw_alloc_complex(8 * 6);
    fftw_complex* out = fftw_alloc_complex(8 * 6);
    fftw_plan plan = fftw_plan_dft_2d(n0, n1, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fill((double*)in, 2 * n0 * n1, 2);
    fftw_execute(plan);
    print("dft_2d", (double*)out, 2 * n0 * n1);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);

    in = fftw_alloc_complex(4 * 5 * 6);
    out = fftw_alloc_complex(4 * 5 * 6);
    plan = fftw_plan_dft_3d(m0, m1, m2, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    fill((double*)in, 2 * m0 * m1 * m2, 5);
    fftw_execute(plan);
    print("dft_3d", (double*)out, 2 * m0 * m1 * m2);
    fftw_destroy_plan(plan);

    int dims[3] = {3, 4, 5};
    plan = fftw_plan_dft(3, dims, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fill((double*)in, 2 * 60, 6);
    fftw_execute(plan);
    print("dft rank 3", (double*)out, 2 * 60);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

static void real(void) {
    int n = 30;
    double* x = fftw_alloc_real((size_t)n);
    /* A real transform of n = 30 points yields n / 2 + 1 = 16 complex values, the rest being
       conjugates. */
    fftw_complex* y = fftw_alloc_complex((size_t)(n / 2 + 1));
    fftw_plan r2c = fftw_plan_dft_r2c_1d(n, x, y, FFTW_ESTIMATE);
    fftw_plan c2r = fftw_plan_dft_c2r_1d(n, y, x, FFTW_ESTIMATE);
    fill(x, n, 7);
    fftw_execute(r2c);
    print("r2c_1d", (double*)y, 2 * (n / 2 + 1));
    /* A complex-to-real transform may overwrite its input y, so it runs after y is printed; x
       comes back 30 times the input. */
    fftw_execute(c2r);
    print("c2r_1d", x, n);
    fftw_destroy_plan(r2c);
    fftw_destroy_plan(c2r);
    fftw_free(x);
    fftw_free(y);

    int n0 = 12, n1 = 10;
    x = fftw_alloc_real((size_t)(n0 * n1));
    /* The last dimension halves: 12 * (10 / 2 + 1) = 72 complex values. */
    y = fftw_alloc_complex((size_t)(n0 * (n1 / 2 + 1)));
    r2c = fftw_plan_dft_r2c_2d(n0, n1, x, y, FFTW_ESTIMATE);
    fill(x, n0 * n1, 8);
    fftw_execute_dft_r2c(r2c, x, y);
    print("r2c_2d", (double*)y, 2 * n0 * (n1 / 2 + 1));
    fftw_destroy_plan(r2c);

    double* z = fftw_alloc_real(10);
    double* w = fftw_alloc_real(10);
    fftw_plan r2r = fftw_plan_r2r_1d(10, z, w, FFTW_REDFT10, FFTW_ESTIMATE);
    fill(z, 10, 9);
    fftw_execute(r2r);
    print("r2r_1d redft10", w, 10);
    fftw_destroy_plan(r2r);
    /* Each of the 2 rows gets a RODFT00 and each of the 5 columns a DHT, over the same 10 doubles. */
    r2r = fftw_plan_r2r_2d(2, 5, z, w, FFTW_RODFT00, FFTW_DHT, FFTW_ESTIMATE);
    fill(z, 10, 10);
    fftw_execute_r2r(r2r, z, w);
    print("r2r_2d", w, 10);
    fftw_destroy_plan(r2r);
    fftw_free(z);
    fftw_free(w);
    fftw_free(x);
    fftw_free(y);
}

static void guru_and_many(void) {
    /* Three interleaved transforms of length 16. */
    fftw_complex* in = fftw_alloc_complex(48);
    fftw_complex* out = fftw_alloc_complex(48);
    /* Length 16 with stride 3 and three transforms one element apart: element j of transform k
       sits at 3j + k, 48 elements in all. */
    fftw_iodim dim = {16, 3, 3};
    fftw_iodim howmany = {3, 1, 1};
    fftw_plan plan = fftw_plan_guru_dft(1, &dim, 1, &howmany, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fill((double*)in, 96, 11);
    fftw_execute(plan);
    print("guru_dft", (double*)out, 96);
    fftw_destroy_plan(plan);

    fftw_iodim64 dim64 = {16, 1, 1};
    /* Here the three transforms are contiguous blocks of 16, run backward on the input left from
       the guru transform. */
    fftw_iodim64 howmany64 = {3, 16, 16};
    plan = fftw_plan_guru64_dft(1, &dim64, 1, &howmany64, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    print("guru64_dft", (double*)out, 96);
    fftw_destroy_plan(plan);

    int n = 8;
    plan = fftw_plan_many_dft(1, &n, 4, in, NULL, 1, 8, out, NULL, 1, 8, FFTW_FORWARD, FFTW_ESTIMATE);
    fill((double*)in, 64, 12);
    fftw_execute(plan);
    print("many_dft", (double*)out, 64);
    fftw_destroy_plan(plan);

    double* x = fftw_alloc_real(40);
    int m = 10;
    /* Three real transforms of 10 points, inputs 10 apart and outputs 6 (10 / 2 + 1) apart: 18
       complex values, 36 doubles printed. */
    plan = fftw_plan_many_dft_r2c(1, &m, 3, x, NULL, 1, 10, out, NULL, 1, 6, FFTW_ESTIMATE);
    fill(x, 30, 13);
    fftw_execute(plan);
    print("many_dft_r2c", (double*)out, 36);
    fftw_destroy_plan(plan);
    fftw_free(x);
    fftw_free(in);
    fftw_free(out);
}

static void wisdom(void) {
    fftw_complex* in = fftw_alloc_complex(32);
    fftw_plan plan = fftw_plan_dft_1d(32, in, in, FFTW_FORWARD, FFTW_ESTIMATE);
    char* text = fftw_export_wisdom_to_string();
    /* Only whether the text carries the fftw_wisdom header is printed, so the output does not
       depend on the wisdom's contents. */
    printf("wisdom exported %s\n", text && strstr(text, "fftw_wisdom") ? "yes" : "no");
    fftw_forget_wisdom();
    /* Import returns nonzero on success and 0 on the malformed string below; the exported text is
       released with free. */
    printf("wisdom imported %d\n", fftw_import_wisdom_from_string(text));
    free(text);
    printf("wisdom bad %d\n", fftw_import_wisdom_from_string("(not wisdom"));
    fftw_destroy_plan(plan);
    fftw_free(in);
}

static void single_precision(void) {
    int n = 20;
    fftwf_complex* in = fftwf_alloc_complex((size_t)n);
    fftwf_complex* out = fftwf_alloc_complex((size_t)n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fillf((float*)in, 2 * n, 14);
    fftwf_execute(plan);
    printf_("f dft_1d", (float*)out, 2 * n);
    fftwf_destroy_plan(plan);

    float* x = fftwf_alloc_real((size_t)n);
    /* out holds 20 complex floats, more than the 11 this r2c transform writes. */
    plan = fftwf_plan_dft_r2c_1d(n, x, out, FFTW_ESTIMATE);
    fillf(x, n, 15);
    fftwf_execute(plan);
    printf_("f r2c_1d", (float*)out, 2 * (n / 2 + 1));
    fftwf_destroy_plan(plan);

    int m = 5;
    plan = fftwf_plan_many_dft(1, &m, 4, in, NULL, 1, 5, out, NULL, 1, 5, FFTW_BACKWARD, FFTW_ESTIMATE);
    fillf((float*)in, 40, 16);
    fftwf_execute(plan);
    printf_("f many_dft", (float*)out, 40);
    fftwf_destroy_plan(plan);
    fftwf_free(x);
    fftwf_free(in);
    fftwf_free(out);
}

int main(void) {
    /* One point, a prime, a power of two and a mixed-radix length take different algorithms. */
    int sizes[] = {1, 7, 64, 360};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) complex_1d(sizes[i]);
    complex_in_place_new_array();
    complex_md();
    real();
    guru_and_many();
    wisdom();
    single_precision();
    /* Called after every plan is destroyed; each precision keeps its own state and needs its own
       cleanup. */
    fftw_cleanup();
    fftwf_cleanup();
    printf("done\n");
    return 0;
}
