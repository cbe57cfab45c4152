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

The goodness of fit is taken over groups of adjacent channels: walking the
fit range in order, a group is closed as soon as the sum of its fitted
expectations reaches max(5, (M / 2.88)^(1/3)), M the sum of all the range's
expectations; a rest below that at the end joins the group before it (or is
the only group). The deviance is that of the groups' summed counts
against their summed expectations, dof the groups less the fitted
parameters (the background counted also at its bound).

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


def grouped(counts, expectations, parameters):
    """(deviance, groups, dof, p) over groups of channels expecting >= least in all."""
    least = max(5.0, (sum(expectations) / 2.88) ** (1 / 3))
    groups, c_sum, m_sum = [], 0, 0.0
    for c, m in zip(counts, expectations):
        c_sum += c
        m_sum += m
        if m_sum >= least:
            groups.append([c_sum, m_sum])
            c_sum, m_sum = 0, 0.0
    if m_sum > 0 or c_sum > 0 or not groups:
        if groups:
            groups[-1][0] += c_sum
            groups[-1][1] += m_sum
        else:
            groups.append([c_sum, m_sum])
    d = sum(deviance(c, m) for c, m in groups)
    dof = len(groups) - parameters
    return d, len(groups), dof, (chi2_upper(d, dof) if dof > 0 else float("nan"))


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
    gd, groups, dof, pv = grouped([counts[i] for i in idx], [model(theta, i) for i in idx], p)
    return dict(channels=len(idx), half_life=t, half_life_sd=math.sqrt(cov[1][1]), initial_rate=a,
                initial_rate_sd=math.sqrt(cov[0][0]), background_rate=b if bfixed is None else bfixed,
                background_rate_sd=math.sqrt(cov[2][2]) if bfixed is None else 0.0, deviance=gd, groups=groups,
                dof=dof, p_value=pv)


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
    # No background over 5 half-lives: the best background is below 0 but
    # well inside the limit that keeps every channel's expectation positive.
    ("NegativeBackgroundInsideLimit", 1, 40, 1.0, 100.0, 8.0, 0.0, dict()),
    # Short channels that expect a count or less: the goodness of fit in groups.
    ("ShortChannels", 31, 300, 0.02, 60.0, 2.0, 5.0, dict()),
    ("ShortChannelsBackgroundFixed", 31, 300, 0.02, 60.0, 2.0, 5.0, dict(bfixed=5.0)),
]

# No background and a tail of 20 half-lives: the best background lies below
# 0. It may go as low as every channel still expecting a positive count
# allows: B >= -(1 - MARGIN) A r(T), r the decay rate per A averaged over the
# last channel. Here that limit binds. Fitted here along the limit (mu_i =
# A [g_i - (1 - MARGIN) r w], so A by Newton for each T, T by golden
# section); the deviance's slope in the height s = B + (1 - MARGIN) A r
# must be positive there (it rises as B leaves the limit) for the limit to
# be the optimum. The uncertainties of A and T are those along the limit;
# dof counts B as a parameter.
BOUND = ("BackgroundAtBound", 7, 60, 1.0, 150.0, 3.0, 0.0)
MARGIN = 1e-3


def last_rate(t, n, w):
    l = math.log(2) / t
    return math.exp(-l * (n - 1) * w) * (1 - math.exp(-l * w)) / l / w


def mu_bound(a, t, i, w, n, margin=MARGIN):
    return mu(a, t, -(1 - margin) * a * last_rate(t, n, w), i, w)


def fit_bound(counts, w):
    n = len(counts)

    def best_a(t):
        # the model is A times a positive shape: the best A is sum c / sum shape
        shape = [mu_bound(1.0, t, i, w, n) for i in range(n)]
        a = sum(counts) / sum(shape)
        return a, sum(deviance(c, a * h) for c, h in zip(counts, shape))

    grid = [math.log(w / 4) + k * (math.log(30 * n * w) - math.log(w / 4)) / 199 for k in range(200)]
    vals = [best_a(math.exp(x))[1] for x in grid]
    k = min(range(len(grid)), key=lambda j: vals[j])
    lo, hi = grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)]
    phi = (math.sqrt(5) - 1) / 2
    x1, x2 = hi - phi * (hi - lo), lo + phi * (hi - lo)
    f1, f2 = best_a(math.exp(x1))[1], best_a(math.exp(x2))[1]
    while hi - lo > 1e-12:
        if f1 < f2:
            hi, x2, f2 = x2, x1, f1
            x1 = hi - phi * (hi - lo)
            f1 = best_a(math.exp(x1))[1]
        else:
            lo, x1, f1 = x1, x2, f2
            x2 = lo + phi * (hi - lo)
            f2 = best_a(math.exp(x2))[1]
    t = math.exp((lo + hi) / 2)
    a, d = best_a(t)
    theta = [a, t]
    info = [[0.0] * 2 for _ in range(2)]
    for i in range(n):
        m = mu_bound(a, t, i, w, n)
        grad = []
        for j in range(2):
            h = 1e-6 * abs(theta[j])
            up = list(theta); up[j] += h
            dn = list(theta); dn[j] -= h
            grad.append((mu_bound(up[0], up[1], i, w, n) - mu_bound(dn[0], dn[1], i, w, n)) / (2 * h))
        for j in range(2):
            for k2 in range(2):
                info[j][k2] += grad[j] * grad[k2] / m
    cov = invert(info)
    b = -(1 - MARGIN) * a * last_rate(t, n, w)
    # d(deviance)/ds at the limit: B rises by ds, A and T held
    slope = sum(2 * (1 - c / mu_bound(a, t, i, w, n)) * w for i, c in enumerate(counts))
    gd, groups, dof, pv = grouped(counts, [mu_bound(a, t, i, w, n) for i in range(n)], 3)
    return dict(channels=n, half_life=t, half_life_sd=math.sqrt(cov[1][1]), initial_rate=a,
                initial_rate_sd=math.sqrt(cov[0][0]), background_rate=b, background_rate_sd=0.0, deviance=gd,
                groups=groups, dof=dof, p_value=pv), slope



def profile_bounded(counts, w, t, bfixed):
    """The least deviance at half-life t over A and B (or A alone), B kept at
    or above the limit: where the free optimum lies below it, the optimum is
    on it (the deviance is convex in A and B), found there as in fit_bound."""
    n = len(counts)
    idx = list(range(n))
    r = best_linear(counts, idx, w, t, bfixed)
    if bfixed is not None:
        return r[2]
    if r is not None and r[1] >= -(1 - MARGIN) * r[0] * last_rate(t, n, w):
        return r[2]
    shape = [mu_bound(1.0, t, i, w, n, MARGIN) for i in range(n)]
    a = sum(counts) / sum(shape)
    return sum(deviance(c, a * h) for c, h in zip(counts, shape))


def interval(counts, w, t, bfixed=None):
    """The half-lives where the bounded profile deviance has risen by 1 from
    its value at the fitted t: bisection in ln T on each side, the bracket
    found by doubling steps from a tenth; an end beyond a factor 1e6 is open."""
    least = profile_bounded(counts, w, t, bfixed)
    ends = []
    for sign in (-1, 1):
        inside, step = math.log(t), 0.1
        while True:
            outside = math.log(t) + sign * step
            if profile_bounded(counts, w, math.exp(outside), bfixed) - least >= 1:
                break
            if step >= math.log(1e6):
                outside = None
                break
            inside, step = outside, min(step * 2, math.log(1e6))
        if outside is None:
            ends.append(0.0 if sign < 0 else float("inf"))
            continue
        for _ in range(200):
            mid = 0.5 * (inside + outside)
            if profile_bounded(counts, w, math.exp(mid), bfixed) - least >= 1:
                outside = mid
            else:
                inside = mid
            if abs(outside - inside) < 1e-13:
                break
        ends.append(math.exp(0.5 * (inside + outside)))
    return ends


# Intervals of the half-life: (name, case index or the bound case, fit options).
INTERVALS = [("BackgroundFree", 0), ("BackgroundFixed", 1), ("ZeroCountChannels", 4),
             ("ZeroCountsFixedZeroBackground", 5), ("NegativeBackgroundInsideLimit", 6), ("ShortChannels", 7)]
# A decay too slow for its 40 s (T = 1500 s), background fixed at 0: no
# half-life however long is ruled out, and the interval's upper end is open.
OPEN = ("OpenUpperEnd", 8, 40, 1.0, 300.0, 1500.0, 0.0)
# A weak decay (30/s, T = 40 s, over 2/s) whose best fit lies far out along
# the background's bound (T of 3e4 s, B of -1.6e4/s): the interval stays that
# of the bounded model, closed below near 36 s.
WEAK_AT_BOUND = [35, 37, 30, 24, 26, 25, 32, 25, 24, 28, 32, 34, 23, 30, 28, 14, 35, 23, 30, 19,
                 22, 17, 23, 16, 16, 23, 25, 27, 31, 24, 18, 19, 27, 19, 22, 14, 18, 16, 15, 9]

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
    r, slope = fit_bound(counts, w)
    # Every channel expects a positive count at the result, the last the least.
    least = min(mu(r["initial_rate"], r["half_life"], r["background_rate"], i, w) for i in range(n))
    print(name, "slope of the deviance above the limit: %.6g, least expectation %.6g" % (slope, least))
    print("  counts", ", ".join(map(str, counts)))
    print("  " + ", ".join("%s=%.10g" % (k, v) for k, v in r.items()))
    print("Intervals of the half-life (the bounded profile deviance risen by 1)")
    for label, k in INTERVALS:
        name, seed, n, w, a, t, b, opts = CASES[k]
        counts = draw(seed, n, w, a, t, b)
        r = fit(counts, w, **opts)
        lower, upper = interval(counts, w, r["half_life"], opts.get("bfixed"))
        print("  %s: half_life=%.10g lower=%.10g upper=%.10g" % (label, r["half_life"], lower, upper))
    name, seed, n, w, a, t, b = BOUND
    counts = draw(seed, n, w, a, t, b)
    r, _ = fit_bound(counts, w)
    lower, upper = interval(counts, w, r["half_life"])
    print("  %s: half_life=%.10g lower=%.10g upper=%.10g" % (name, r["half_life"], lower, upper))
    name, seed, n, w, a, t, b = OPEN
    counts = draw(seed, n, w, a, t, b)
    r = fit(counts, w, bfixed=0.0)
    lower, upper = interval(counts, w, r["half_life"], 0.0)
    print("  %s: half_life=%.10g lower=%.10g upper=%.10g" % (name, r["half_life"], lower, upper))
    print("    counts", ", ".join(map(str, counts)))
    # Its optimum lies past fit_bound's grid: golden section of the bounded
    # profile over 1e3 to 1e6 s.
    lo, hi = math.log(1e3), math.log(1e6)
    phi = (math.sqrt(5) - 1) / 2
    while hi - lo > 1e-10:
        x1, x2 = hi - phi * (hi - lo), lo + phi * (hi - lo)
        if profile_bounded(WEAK_AT_BOUND, 1.0, math.exp(x1), None) < profile_bounded(WEAK_AT_BOUND, 1.0, math.exp(x2), None):
            hi = x2
        else:
            lo = x1
    t = math.exp((lo + hi) / 2)
    lower, upper = interval(WEAK_AT_BOUND, 1.0, t)
    print("  WeakAtBound: half_life=%.10g lower=%.10g upper=%.10g" % (t, lower, upper))
