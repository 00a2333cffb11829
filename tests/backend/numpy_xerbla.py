"""numpy's LAPACK module through the entry library, which answers to the
reference library names it was linked against: a provider's call of xerbla_
must reach numpy's own, which turns dorgqr's illegal workspace size into a
ValueError, as numpy's test_xerbla_override checks. Exits with 77 (skipped)
when numpy is not installed."""
import sys

try:
    import numpy as np
    from numpy.linalg import lapack_lite
except ImportError as error:
    print("numpy not installed:", error)
    sys.exit(77)

a = np.array([[1.0]])
try:
    lapack_lite.dorgqr(1, 1, 1, a, 0, a, a, 0, 0)
    result = "no error raised"
except ValueError as error:
    result = str(error)
with open("/proc/self/maps") as maps:
    through = "libwox_core.so.2" in maps.read()
print(result)
print("through the library" if through else "not through the library")
sys.exit(0 if through and "DORGQR parameter number 5" in result else 1)
