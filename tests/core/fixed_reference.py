#!/usr/bin/env python3
"""Prints the reference raw values that fixed_test.cpp and geo_test.cpp expect.

Computed with exact integers (and Decimal pi for the constants), apart from
the C++ code under test. Raw values are value * 2^32.
"""
import math
from decimal import Decimal, getcontext

getcontext().prec = 80
S = 2**32


def arctan_inv(x):
    x = Decimal(x)
    total, term_pow, n, sign = Decimal(0), 1 / x, 1, 1
    while True:
        term = term_pow / n
        if term < Decimal(10) ** -75:
            return total
        total += sign * term
        term_pow /= x * x
        n += 2
        sign = -sign


PI = 16 * arctan_inv(5) - 4 * arctan_inv(239)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def to_i64(v):
    v %= 2**64
    return v - 2**64 if v >= 2**63 else v


print("constants")
for name, value in [("RadToDeg", Decimal(180) / PI), ("DegToRad", PI / 180),
                    ("InvEarthRadius", Decimal(1) / 6378137), ("EarthRadius", Decimal(6378137)),
                    ("Pi", PI), ("TwoPi", 2 * PI), ("HalfPi", PI / 2),
                    ("SineIndexScale", Decimal(8192) / (2 * PI))]:
    print(name, int(value * S))

print("sine table (double precision, as the table is built)")
for i in [0, 1, 2, 100, 1024, 2047, 2048, 2049, 4095, 4096, 4097, 6144, 8191]:
    print(i, int(math.sin(i * math.pi / 4096) * S))

print("products: |a||b| / 2^32 truncated, with the sign")
for a, b in [(3 * S, 5 * S), (-3 * S, 5 * S), (S // 2, S // 2), (-(S // 2), 1431655765),
             (123456789012, 98765432109), (-123456789012, -98765432109), (1, 1), (-1, 1),
             (S + 1, S - 1), (2**40 + 12345, -(2**35 + 777)), (6378137 * S, 74961320)]:
    print(a, b, trunc_div(a * b, S))

print("square roots: isqrt(n) << 16")
for n in [0, 4 * S, 2 * S, 1, 3, 2**62, 2**64 - 1, 6378137 * S, 12345678901234]:
    print(n, math.isqrt(n) << 16)

print("packed")
for r in [0, 1, -1, 0xFFFFFF, 0x1000000, -0x1000000, -0x1000001, 0x1FFFFFF, 2**40 + 3,
          -(2**40) - 3, 2**63 - 1, -(2**63), 123456789012]:
    m, e = r, 0
    while m > 0xFFFFFF or m < -0x1000000:
        m >>= 1
        e += 1
    print(r, hex(((m & 0x1FFFFFF) << 7) | e))

print("geo units -> raw degrees -> units")
for f in [-1, 1, 0, 3600000, -3600000, 648000000, -648000000, 324000000, 1800000,
          12345678, -98765432, 2**31 - 1, -(2**31)]:
    raw = trunc_div(f * S, 3600000)
    print(f, raw, to_i64(raw * 3600000) >> 32)
