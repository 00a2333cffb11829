// End to end: wox_vm.h in a C++ program, through libwox_rt.so.2 into the
// open back end. The complex types are std::complex, passed by value as the
// C types are (a scalar of vzPowx in two registers, of vcPowx in one); the
// count follows the variant as in vm_header.c.
#if WOX_E2E_INT == 8 && !defined(WOX_E2E_NAMES64)
#define WOX_VM_ILP64
#endif
#include "wox_vm.h"

#include <cmath>
#include <complex>
#include <cstdio>

#ifdef WOX_E2E_NAMES64
#define C_NAME(name) name##_64
#else
#define C_NAME(name) name
#endif

namespace {

int failures = 0;

void check(const char* what, bool ok) {
    failures += !ok;
    std::printf("%-44s %s\n", what, ok ? "agrees" : "DIFFERS");
}

}  // namespace

int main() {
    const std::complex<double> a[3] = {{1, 2}, {-0.5, 0.25}, {3, -1}};
    const std::complex<double> b(1.5, -0.5);
    std::complex<double> r[3];
    C_NAME(vzPowx)(3, a, b, r);
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok &= std::abs(r[i] - std::pow(a[i], b)) <= 1e-14 * std::abs(r[i]);
    check("vzPowx (a double complex scalar)", ok);

    const std::complex<float> af[2] = {{1, 1}, {2, -0.5f}}, bf(0.5f, 0.25f);
    std::complex<float> rf[2];
    C_NAME(vcPowx)(2, af, bf, rf);
    ok = true;
    for (int i = 0; i < 2; ++i) ok &= std::abs(rf[i] - std::pow(af[i], bf)) <= 1e-5f * std::abs(rf[i]);
    check("vcPowx (a single complex scalar)", ok);

    std::complex<double> difference[3];
    C_NAME(vzSub)(3, a, r, difference);
    ok = true;
    for (int i = 0; i < 3; ++i) ok &= difference[i] == a[i] - r[i];
    check("vzSub", ok);

    const double x[2] = {0.5, 1048576.5};
    double s[2];
    C_NAME(vmdSinpi)(2, x, s, 0x7);
    check("vmdSinpi", s[0] == 1 && s[1] == 1 && vmlGetMode() == WOX_VM_MODE_DEFAULT);

    std::printf("\n%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with the answers");
    return failures ? 1 : 0;
}
