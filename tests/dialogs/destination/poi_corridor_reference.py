#!/usr/bin/env python3
"""The along-route corridor's arithmetic in plain integers, apart from the C++.

Values are raw 32.32 numbers (value * 2^32). Each input line is one case:

  C ax ay az bx by bz w first
      prints the four corners a + n', b + n, b - n, a - n' put on the sphere
      (12 raw values), or "same" when a equals b.
  R ax ay az bx by bz w rd px py pz
      prints the route distance of a point p after the segment a-b, starting
      from rd (negative: none yet).

The operations follow the fixed-point rules: + and - wrap at 64 bits; the
product drops its 32 fraction bits toward zero and gives 0 when it overflows;
the quotient goes through IEEE doubles and saturates; the square root is the
integer root of the raw value shifted up by 16; shifts of negative values
round toward zero.
"""
import math
import sys

ONE = 1 << 32
I64_MAX = 2**63 - 1
I64_MIN = -(2**63)
EARTH = 6378137 * ONE


def i64(v):
    v %= 2**64
    return v - 2**64 if v >= 2**63 else v


def mul(a, b):
    p = a * b
    neg = p < 0
    r = ((p + (0xFFFFFFFF if neg else 0)) >> 32) % 2**64
    if neg:
        high = (r >> 32) & 0xFFFFFFFF
        high = high - 2**32 if high >= 2**31 else high
        if high > 0:
            return 0
    elif r >> 63:
        return 0
    return i64(r)


def div(a, b):
    if b == 0:
        return I64_MAX if a > 0 else I64_MIN if a < 0 else 0
    q = (float(a) * (1.0 / 4294967296.0)) / (float(b) * (1.0 / 4294967296.0)) * 4294967296.0
    if math.isnan(q):
        return 0
    if q >= 9223372036854775808.0:
        return I64_MAX
    if q <= -9223372036854775808.0:
        return I64_MIN
    return int(q)


def shr(v, n):
    q = abs(v) >> n
    return -q if v < 0 else q


def sqrt(v):
    return min(math.isqrt(v % 2**64), 0xFFFFFFFF) << 16


def add(a, b):
    return [i64(x + y) for x, y in zip(a, b)]


def sub(a, b):
    return [i64(x - y) for x, y in zip(a, b)]


def scale(v, s):
    return [mul(x, s) for x in v]


def cross(a, b):
    return [i64(mul(a[1], b[2]) - mul(a[2], b[1])), i64(mul(a[2], b[0]) - mul(a[0], b[2])),
            i64(mul(a[0], b[1]) - mul(a[1], b[0]))]


def dot(a, b):
    # Components pre-shifted by 8 bits: the true product / 65,536.
    s = 0
    for x, y in zip(a, b):
        s = i64(s + mul(shr(x, 8), shr(y, 8)))
    return s


def length(v):
    # Components pre-shifted by 16 bits, the root shifted back up.
    s = 0
    for x in v:
        x = shr(x, 16)
        s = i64(s + mul(x, x))
    return i64(sqrt(s) << 16)


def unit(v):
    n = length(v)
    return v if n == 0 else [div(x, n) for x in v]


def axes(a, b):
    m = [shr(mul(i64(x + y), ONE // 2), 16) for x, y in zip(a, b)]
    d = sub(b, a)
    return d, cross(d, m)


def on_sphere(p):
    n = length(p)
    return [0, 0, 0] if n == 0 else scale(p, div(EARTH, n))


def corners(a, b, w, first):
    d, n = axes(a, b)
    n = scale(n, div(w, length(n)))
    e = scale(d, div(w, length(d)))
    start = scale(n, ONE // 8) if first else n
    c1, c2, c3, c4 = add(a, start), add(b, n), sub(b, n), sub(a, start)
    if not first:
        c1, c4 = sub(c1, e), sub(c4, e)
    return [on_sphere(c) for c in (c1, c2, c3, c4)]


def route_distance(a, b, w, rd, p):
    def catch(r, x):
        return x if r < 0 or r > x else r

    d, n = axes(a, b)
    u = unit(n)
    dd, uu = dot(d, d), dot(u, u)
    v = sub(p, a)
    if dd == 0:
        return rd
    t = div(dot(v, d), dd)
    if t > ONE:
        return rd
    va = length(v)
    if va <= w:
        rd = catch(rd, va)
    vb = length(sub(p, b))
    if vb <= w:
        rd = catch(rd, vb)
    if t >= 0 and uu != 0:
        h = div(dot(v, u), uu)
        rd = catch(rd, i64(-h) if h < 0 else h)
    return rd


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    a, b, w = [int(x) for x in f[1:4]], [int(x) for x in f[4:7]], int(f[7])
    if f[0] == "C":
        if a == b:
            print("same")
        else:
            print(" ".join(str(x) for c in corners(a, b, w, f[8] == "1") for x in c))
    else:
        print(route_distance(a, b, w, int(f[8]), [int(x) for x in f[9:12]]))
