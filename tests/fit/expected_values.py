#!/usr/bin/python3
"""Expected decay fits for DecayFitTest.cpp, computed without the C++ code.

The counts are Poisson draws (Knuth's method on Python's seeded Mersenne
Twister) from the model mu_i = (A/l) e^(-l i w) (1 - e^(-l w)) + B w.

The fit here takes another road than the C++ library (which runs
Levenberg-Marquardt on deviance residuals): the profile deviance. For each
half-life the model is linear in A and B, the Poisson log-likelihood is
concave there, and Newton's method finds its maximum; a golden-section search
over ln(half-life) then minimises the profile deviance. The uncertainties
invert the Fisher information sum dmu_j dmu_k / mu, with the derivatives
taken by central differences and the inverse by Gauss-Jordan elimination.
The chi-squared tail uses the series of the regularised gamma function.

Run: /usr/bin/python3 tests/fit/expected_values.py
"""
import math
import random


def poisson(rng, mean):
    if mean > 200:  # normal approximation rounded: only for large means
        return max(0, int(round(rng.gauss(mean, math.sqrt(mean)))))
    limit, k, p = math.exp(-mean), 0, 1.0
    while True:
        p *= rng.random()
        if p <= limit:
            return k
        k += 1


def mu(a, t, b, i, w):
    l = math.log(2) / t
    return a / l * math.exp(-l * i * w) * (1 - math.exp(-l * w)) + b * w


def draw(seed, n, w, a, t, b):
    rng = random.Random(seed)
    return [poisson(rng, mu(a, t, b, i, w)) for i in range(n)]


def deviance(c, m):
    return 2 * (m - c + (c * math.log(c / m) if c > 0 else 0))


def best_linear(counts, idx, w, t, bfixed):
    """Newton on (A, B) (or A alone) for a fixed half-life; returns (A, B, D)."""
    l = math.log(2) / t
    g = [math.exp(-l * i * w) * (1 - math.exp(-l * w)) / l for i in idx]
    c = [counts[i] for i in idx]
    a = max(sum(c) / max(sum(g), 1e-300) * 0.5, 1e-9)
    b = bfixed if bfixed is not None else max(sum(c) / len(c) / w * 0.5, 1e-9)
    for _ in range(200):
        m = [a * gi + b * w for gi in g]
        if min(m) <= 0:
            return None
        # gradient and Hessian of the log-likelihood sum c ln mu - mu
        ga = sum((ci / mi - 1) * gi for ci, mi, gi in zip(c, m, g))
        haa = -sum(ci / mi ** 2 * gi * gi for ci, mi, gi in zip(c, m, g))
        if bfixed is None:
            gb = sum((ci / mi - 1) * w for ci, mi in zip(c, m))
            hab = -sum(ci / mi ** 2 * gi * w for ci, mi, gi in zip(c, m, g))
            hbb = -sum(ci / mi ** 2 * w * w for ci, mi in zip(c, m))
            det = haa * hbb - hab * hab
            da = -(hbb * ga - hab * gb) / det
            db = -(haa * gb - hab * ga) / det
        else:
            da, db = -ga / haa, 0.0
        step = 1.0
        while True:  # halve the step until every expectation stays positive
            na, nb = a + step * da, b + step * db
            if na > 0 and all(na * gi + nb * w > 0 for gi in g):
                break
            step /= 2
        a, b = na, nb
        if abs(da) <= 1e-13 * abs(a) and abs(db) <= 1e-13 * (abs(b) + 1e-9):
            break
    d = sum(deviance(ci, a * gi + b * w) for ci, gi in zip(c, g))
    return a, b, d


def fit(counts, w, bfixed=None, first=0, last=None):
    last = len(counts) - 1 if last is None else last
    idx = list(range(first, last + 1))

    def profile(lt):
        r = best_linear(counts, idx, w, math.exp(lt), bfixed)
        return r[2] if r else float("inf")

    # bracket on a coarse grid, then golden section
    grid = [math.log(w / 4) + k * (math.log(30 * len(idx) * w) - math.log(w / 4)) / 199 for k in range(200)]
    vals = [profile(x) for x in grid]
    k = min(range(len(grid)), key=lambda j: vals[j])
    lo, hi = grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)]
    phi = (math.sqrt(5) - 1) / 2
    x1, x2 = hi - phi * (hi - lo), lo + phi * (hi - lo)
    f1, f2 = profile(x1), profile(x2)
    while hi - lo > 1e-12:
        if f1 < f2:
            hi, x2, f2 = x2, x1, f1
            x1 = hi - phi * (hi - lo)
            f1 = profile(x1)
        else:
            lo, x1, f1 = x1, x2, f2
            x2 = lo + phi * (hi - lo)
            f2 = profile(x2)
    t = math.exp((lo + hi) / 2)
    a, b, d = best_linear(counts, idx, w, t, bfixed)

    theta = [a, t] + ([b] if bfixed is None else [])

    def model(th, i):
        return mu(th[0], th[1], th[2] if bfixed is None else bfixed, i, w)

    p = len(theta)
    info = [[0.0] * p for _ in range(p)]
    for i in idx:
        m = model(theta, i)
        grad = []
        for j in range(p):
            h = 1e-6 * abs(theta[j]) + 1e-9
            up = list(theta); up[j] += h
            dn = list(theta); dn[j] -= h
            grad.append((model(up, i) - model(dn, i)) / (2 * h))
        for j in range(p):
            for k2 in range(p):
                info[j][k2] += grad[j] * grad[k2] / m
    cov = invert(info)
    dof = len(idx) - p
    return dict(channels=len(idx), half_life=t, half_life_sd=math.sqrt(cov[1][1]), initial_rate=a,
                initial_rate_sd=math.sqrt(cov[0][0]), background_rate=b if bfixed is None else bfixed,
                background_rate_sd=math.sqrt(cov[2][2]) if bfixed is None else 0.0, deviance=d, dof=dof,
                p_value=chi2_upper(d, dof))


def invert(m):
    n = len(m)
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        pv = a[col][col]
        a[col] = [v / pv for v in a[col]]
        for r in range(n):
            if r != col:
                f = a[r][col]
                a[r] = [vr - f * vc for vr, vc in zip(a[r], a[col])]
    return [row[n:] for row in a]


def chi2_upper(x, k):
    """Q(k/2, x/2) = 1 - P, P from the series of the lower incomplete gamma."""
    s, xx = k / 2.0, x / 2.0
    if xx <= 0:
        return 1.0
    if xx > s + 40:  # continued fraction (Lentz) for the far tail
        b, c, d = xx + 1 - s, 1e300, 1 / (xx + 1 - s)
        h = d
        for i in range(1, 1000):
            an = -i * (i - s)
            b += 2
            d = an * d + b
            d = 1 / d
            c = b + an / c
            h *= d * c
        return math.exp(-xx + s * math.log(xx) - math.lgamma(s)) * h
    term = total = 1.0 / s
    n = 1
    while abs(term) > 1e-17 * abs(total):
        term *= xx / (s + n)
        total += term
        n += 1
    return 1.0 - math.exp(-xx + s * math.log(xx) - math.lgamma(s)) * total


CASES = [
    # name, seed, n, w, A, T, B, fit options
    ("BackgroundFree", 11, 40, 2.0, 200.0, 15.0, 5.0, dict()),
    ("BackgroundFixed", 11, 40, 2.0, 200.0, 15.0, 5.0, dict(bfixed=5.0)),
    ("RangeSkipsFirstChannels", 23, 50, 1.0, 300.0, 12.0, 3.0, dict(first=6)),
    ("RangeBothEnds", 23, 50, 1.0, 300.0, 12.0, 3.0, dict(first=3, last=40)),
    ("ZeroCountChannels", 5, 60, 1.0, 6.0, 10.0, 0.2, dict()),
    ("ZeroCountsFixedZeroBackground", 5, 60, 1.0, 6.0, 10.0, 0.2, dict(bfixed=0.0)),
]

# No background and a tail of 20 half-lives: the best background lies below
# 0, so the fit must hold it at its bound 0. Fitted here with B fixed at 0;
# the deviance's slope in B there must be positive (it rises as B leaves
# the bound) for 0 to be the optimum; dof counts B as a parameter.
BOUND = ("BackgroundAtBound", 7, 60, 1.0, 150.0, 3.0, 0.0)

# A flat reading (no decay): Poisson draws of mean 50 in 2 s channels.
FLAT = (3, 30, 50.0)

if __name__ == "__main__":
    seed, n, mean = FLAT
    rng = random.Random(seed)
    print("Flat", "mean", mean)
    print("  counts", ", ".join(str(poisson(rng, mean)) for _ in range(n)))
    for name, seed, n, w, a, t, b, opts in CASES:
        counts = draw(seed, n, w, a, t, b)
        r = fit(counts, w, **opts)
        print(name, opts)
        print("  counts", ", ".join(map(str, counts)))
        print("  " + ", ".join("%s=%.10g" % (k, v) for k, v in r.items()))
    name, seed, n, w, a, t, b = BOUND
    counts = draw(seed, n, w, a, t, b)
    r = fit(counts, w, bfixed=0.0)
    r["dof"] = n - 3
    r["p_value"] = chi2_upper(r["deviance"], r["dof"])
    slope = sum(2 * (1 - c / mu(r["initial_rate"], r["half_life"], 0.0, i, w)) * w for i, c in enumerate(counts))
    print(name, "slope of the deviance in B at 0: %.6g" % slope)
    print("  counts", ", ".join(map(str, counts)))
    print("  " + ", ".join("%s=%.10g" % (k, v) for k, v in r.items()))
