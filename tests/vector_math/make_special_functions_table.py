#!/usr/bin/env python3
"""Writes special_functions.tsv, the reference values of the vector-math
special functions for test_special_functions.cpp: for each function and
precision, arguments over the whole domain (wide, the tails, tiny and huge
ones, both sides of the scaled erfc's change of method at 10) and the exact
value rounded to 21 significant digits, computed by mpmath (Debian's
python3-mpmath) at 400 bits, and at 1300 bits where the argument is
subtracted from 1 or 2 (erfc^-1 and the inverse normal of arguments down to
1e-307). The arguments come from a fixed seed: the file is the same on every
run.

    python3 make_special_functions_table.py > special_functions.tsv
"""
import random
import struct

import mpmath

mpmath.mp.prec = 400
random.seed(20240611)
U = random.uniform


def single(x):
    """x rounded to single precision."""
    return struct.unpack("f", struct.pack("f", x))[0]


def log_uniform(low, high, count, sign=1):
    return [sign * 10 ** U(low, high) for _ in range(count)]


def uniform(low, high, count):
    return [U(low, high) for _ in range(count)]


def one_minus(low, high, count, base=1):
    return [base - 10 ** U(low, high) for _ in range(count)]


def erfc_inverse(q):
    with mpmath.workprec(1300):
        return +mpmath.erfinv(1 - mpmath.mpf(q))


def scaled_erfc(x):
    if x > 1e4:  # the asymptotic series, its error far below 21 digits here
        t = 1 / (2 * x * x)
        return (1 - t + 3 * t**2 - 15 * t**3 + 105 * t**4) / (x * mpmath.sqrt(mpmath.pi))
    return mpmath.exp(x * x) * mpmath.erfc(x)


# name: (value, {precision: arguments})
functions = {
    "ErfInv": (lambda x: mpmath.erfinv(x), {
        "d": uniform(-1, 1, 16) + one_minus(-16, -1, 8) + [-a for a in one_minus(-16, -1, 4)]
             + log_uniform(-300, -1, 6) + [0.5, 1 - 2**-53, 1e-300, -0.75],
        "s": uniform(-1, 1, 16) + one_minus(-7, -1, 8) + [-a for a in one_minus(-7, -1, 4)]
             + log_uniform(-37, -1, 6) + [0.5, 1 - 2**-24, -0.75]}),
    "ErfcInv": (erfc_inverse, {
        "d": uniform(0, 2, 14) + log_uniform(-307, -1, 12) + one_minus(-16, -1, 6, base=2)
             + [1, 0.5, 1.5, 2**-1074, 2**-1022],
        "s": uniform(0, 2, 14) + log_uniform(-37, -1, 12) + one_minus(-7, -1, 6, base=2)
             + [1, 0.5, 1.5, 2**-149, 2**-126]}),
    "CdfNormInv": (lambda p: -mpmath.sqrt(2) * erfc_inverse(2 * mpmath.mpf(p)), {
        "d": uniform(0, 1, 14) + log_uniform(-307, -1, 12) + one_minus(-16, -1, 6)
             + [0.5 + 2**-53, 0.975, 2**-1074, 1e-300],
        "s": uniform(0, 1, 14) + log_uniform(-37, -1, 12) + one_minus(-7, -1, 6)
             + [0.5 + 2**-24, 0.975, 2**-149]}),
    "ExpInt1": (lambda x: mpmath.e1(x), {
        "d": uniform(0, 5, 12) + log_uniform(-300, 2.86, 16) + [1, 0.5, 700, 740, 1e-300],
        "s": uniform(0, 5, 12) + log_uniform(-37, 2.0, 16) + [1, 0.5, 85, 100, 1e-40]}),
    "Erfcx": (scaled_erfc, {
        "d": uniform(-26, 30, 12) + log_uniform(-300, 308, 14) + uniform(5, 15, 8)
             + log_uniform(-300, 1.42, 8, sign=-1)
             + [10, 10 - 2**-49, 10 + 2**-49, 26.5, -26.5, 1e300, 2**-1074],
        "s": uniform(-9, 30, 12) + log_uniform(-37, 38, 14) + uniform(5, 15, 8)
             + log_uniform(-37, 0.96, 8, sign=-1) + [10, 10 - 2**-20, 10 + 2**-19, 3e38, -9.25]}),
    "I0": (lambda x: mpmath.besseli(0, x), {
        "d": uniform(-30, 30, 12) + log_uniform(-300, 2.853, 12) + log_uniform(-300, 2.853, 6, sign=-1)
             + [713.9, -700, 1e-300, 1, 7.75, 15],
        "s": uniform(-30, 30, 12) + log_uniform(-37, 1.95, 12) + log_uniform(-37, 1.95, 6, sign=-1)
             + [91, -88, 1e-40, 1, 7.75, 15]}),
    "I1": (lambda x: mpmath.besseli(1, x), {
        "d": uniform(-30, 30, 12) + log_uniform(-300, 2.853, 12) + log_uniform(-300, 2.853, 6, sign=-1)
             + [713.9, -700, 1e-300, 2**-1074, 1, 7.75, 15],
        "s": uniform(-30, 30, 12) + log_uniform(-37, 1.95, 12) + log_uniform(-37, 1.95, 6, sign=-1)
             + [91, -88, 1e-40, 2**-149, 1, 7.75, 15]}),
}

print("# Reference values of the vector-math special functions: written by")
print("# make_special_functions_table.py (mpmath), read by test_special_functions.cpp.")
print("# function\tprecision\targument\tvalue")
for name, (value, arguments) in functions.items():
    for precision, xs in arguments.items():
        for x in xs:
            if precision == "s":
                x = single(x)
            exact = value(mpmath.mpf(x))
            print("%s\t%s\t%s\t%s" % (name, precision, float(x).hex(), mpmath.nstr(exact, 21, min_fixed=1, max_fixed=0)))
