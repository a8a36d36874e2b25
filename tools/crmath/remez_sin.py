#!/usr/bin/env python3
"""Coefficients of crmath's sine polynomial: sin r ~ r + r^3 P(r^2) for
|r| <= pi/2 (and a hair beyond, the reduction's own slack), P of N terms,
minimax in the relative error of the sine (Remez exchange in s = r^2, with
mpmath at 60 digits).

The double coefficients are fixed one at a time, lowest first: each is
rounded to the nearest double and the rest solved again around it, so that
the later, smaller terms absorb the rounding of the earlier ones. Prints each
coefficient as a hex double for framework/crmath.h and the largest relative
error of the polynomial with those doubles, evaluated exactly (the error of
the approximation alone; the double evaluation adds its own roundings).

    tools/crmath/remez_sin.py [N]      (N terms of P, default 7)
"""

import sys

import mpmath as mp

mp.mp.dps = 60

# The reduction gives |r| <= pi/2 up to a few units of r's last place; the
# polynomial holds a little further.
R = mp.pi / 2 + mp.mpf(2) ** -30
B = R * R
GRID = 6000


def g(s):
    """(sin r - r) / r^3 for s = r^2 >= 0, from its series: no cancellation."""
    total, term, k = mp.mpf(0), mp.mpf(-1) / 6, 1
    while abs(term) > mp.mpf(10) ** -70:
        total += term
        k += 1
        term = -term * s / ((2 * k) * (2 * k + 1))
    return total


def weight(s):
    """The error of P, scaled to the relative error of the sine: r^3 / sin r."""
    r = mp.sqrt(s)
    return r**3 / mp.sin(r)


def polyval(c, s):
    p = mp.mpf(0)
    for ci in reversed(c):
        p = p * s + ci
    return p


def grid():
    # Chebyshev-spaced, so that both ends are sampled finely; s = 0 itself is
    # left out (the relative error vanishes there).
    return [B / 2 * (1 - mp.cos(mp.pi * (i + 0.5) / GRID)) for i in range(GRID)]


def error(fixed, free, s):
    """The relative error of the sine with P = fixed + s^len(fixed) free."""
    c = list(fixed) + list(free)
    return weight(s) * (polyval(c, s) - g(s))


def remez(fixed, n_free):
    """Minimax for the n_free coefficients after the fixed ones."""
    m = len(fixed)
    points = grid()
    values = [(s, g(s), weight(s)) for s in points]
    ref = [B / 2 * (1 - mp.cos(mp.pi * (j + 0.5) / (n_free + 1))) for j in range(n_free + 1)]
    free = [mp.mpf(0)] * n_free
    for _ in range(30):
        # weight (sum fixed + s^m sum free) - weight g = (-1)^j E
        rows, rhs = [], []
        for j, s in enumerate(ref):
            w = weight(s)
            rows.append([w * s ** (m + i) for i in range(n_free)] + [(-1) ** j])
            rhs.append(w * (g(s) - polyval(fixed, s)))
        sol = mp.lu_solve(mp.matrix(rows), mp.matrix(rhs))
        free = [sol[i] for i in range(n_free)]
        level = abs(sol[n_free])
        # The new reference: the largest error of each run of one sign.
        errs = [(s, w * (polyval(list(fixed) + free, s) - gs)) for s, gs, w in values]
        runs = []
        for s, e in errs:
            if runs and mp.sign(runs[-1][1]) == mp.sign(e):
                if abs(e) > abs(runs[-1][1]):
                    runs[-1] = (s, e)
            else:
                runs.append((s, e))
        while len(runs) > n_free + 1:
            # Drop the smaller end.
            if abs(runs[0][1]) < abs(runs[-1][1]):
                runs.pop(0)
            else:
                runs.pop()
        if len(runs) < n_free + 1:
            break
        ref = [s for s, _ in runs]
        peak = max(abs(e) for _, e in runs)
        if peak - level < level * mp.mpf(10) ** -6:
            break
    return free


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    fixed = []
    for i in range(n):
        free = remez(fixed, n - i)
        fixed.append(mp.mpf(float(free[0])))
    peak = max(abs(error(fixed, [], s)) for s in grid())
    print(f"// sin r = r + r^3 P(r^2), |r| <= pi/2: P of {n} terms, relative error "
          f"2^{float(mp.log(peak, 2)):.1f}")
    print("constexpr double kSinPoly[%d] = {" % n)
    for c in fixed:
        print(f"    {float(c).hex()},")
    print("};")


if __name__ == "__main__":
    main()
