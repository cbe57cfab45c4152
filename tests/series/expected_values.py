#!/usr/bin/python3
"""Expected series fits for SeriesFitTest.cpp, computed without the C++ code.

Dead time: the equation n1 + n2 = n12 + nb with n = m/(1 - m tau) is
cleared of its denominators into a polynomial in tau, whose root in
(0, 1/m12) is found by Newton's method in exact rational arithmetic
(fractions); the uncertainty takes d tau/d m by central differences of that
root and var(m) = m (1 - m tau)^2 / seconds: a dead-time counter's counts
vary less than Poisson's by (1 - m tau)^2, the squared coefficient of
variation of its intervals; the deviance of each row is taken in units of
that factor too.

Absorption and distance: the profile deviance. For a fixed mu (or d0, and
n when free) the model P g(x) + B is linear in P and B; Newton's method on
the concave Poisson log-likelihood finds them, and golden-section searches
minimise the profile deviance over the nonlinear parameters (nested for d0
and n). The uncertainties invert the Fisher information sum dmu dmu^T / mu
(derivatives by central differences, inverse by Gauss-Jordan elimination);
the chi-squared tail is the regularised gamma function's series.

Absorption with a dead time tau: each point expects n/(1 + n tau) per
second of the true rate n = R0 e^(-mu x) + B, not linear in anything; the
Nelder-Mead simplex minimises the Poisson deviance over (ln R0, mu, B),
restarted until it stops moving, and the covariance is the sandwich
F^-1 M F^-1 with M's terms weighted by phi = (1 - tau m)^2 (finite
differences again); the deviance is summed in units of phi.

With the background bounded where the least point still expects counts,
B >= -(1 - 1e-3) P min g: the Poisson log-likelihood is concave in (P, B)
for fixed nonlinear parameters and the bound is a line through the origin,
so the best feasible point is the free one when that is feasible, else on
the line, where the rate is P (g - (1 - 1e-3) min g) and P = sum c /
sum (g - (1 - 1e-3) min g) t in closed form; the score in B there says
which (at most 0: the bound). The profile over the nonlinear parameters is
searched as before; at the bound the uncertainties invert the information
of the parameters left free (P and the nonlinear ones, B following them on
the line).

The counts are Poisson draws (Knuth's method on Python's seeded Mersenne
Twister) from the models below, printed for the test to paste; those with
a dead time are rounded normal draws of variance phi m t, as such a
counter's counts vary.

Run: /usr/bin/python3 tests/series/expected_values.py
"""
import math
import random
from fractions import Fraction


def poisson(rng, mean):
    limit, k, p = math.exp(-mean), 0, 1.0
    if mean > 500:
        return max(0, int(round(rng.gauss(mean, math.sqrt(mean)))))
    while True:
        p *= rng.random()
        if p <= limit:
            return k
        k += 1


def dev(c, m):
    return 2 * (m - c + (c * math.log(c / m) if c > 0 else 0))


def chi2_upper(x, k):
    if k == 0:
        return 1.0
    a, xh = k / 2.0, x / 2.0
    if xh < a + 1:  # series for the lower part
        term = s = 1.0 / a
        n = a
        while term > 1e-17 * s:
            n += 1
            term *= xh / n
            s += term
        return 1 - s * math.exp(-xh + a * math.log(xh) - math.lgamma(a))
    # continued fraction (Lentz) for the upper part
    b = xh + 1 - a
    c = 1e300
    d = 1 / b
    h = d
    for i in range(1, 1000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = 1 / d if d != 0 else 1e300
        c = b + an / c
        delta = c * d
        h *= delta
        if abs(delta - 1) < 1e-16:
            break
    return math.exp(-xh + a * math.log(xh) - math.lgamma(a)) * h


def invert(m):
    n = len(m)
    a = [list(row) + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(a[r][i]))
        a[i], a[p] = a[p], a[i]
        piv = a[i][i]
        a[i] = [v / piv for v in a[i]]
        for r in range(n):
            if r != i:
                f = a[r][i]
                a[r] = [v - f * w for v, w in zip(a[r], a[i])]
    return [row[n:] for row in a]


# ---- dead time
def dead_time(rows):
    pooled = {}
    for label, c, t in rows:
        pc, pt = pooled.get(label, (0, 0))
        pooled[label] = (pc + c, pt + t)
    rates = {k: Fraction(c) / Fraction(t) for k, (c, t) in pooled.items()}

    def root(r):
        m1, m2, m12, mb = r["1"], r["2"], r["12"], r.get("b", Fraction(0))
        # (m1(1-m2 t)(1-m12 t)(1-mb t) + ...) as polynomial coefficients
        def poly_mul(p, q):
            out = [Fraction(0)] * (len(p) + len(q) - 1)
            for i, a in enumerate(p):
                for j, b in enumerate(q):
                    out[i + j] += a * b
            return out
        ms = [(m1, 1), (m2, 1), (m12, -1), (mb, -1)]
        total = [Fraction(0)] * 4
        for i, (m, sign) in enumerate(ms):
            p = [m * sign]
            for j, (o, _) in enumerate(ms):
                if j != i:
                    p = poly_mul(p, [Fraction(1), -o])
            for k, v in enumerate(p):
                total[k] += v
        f = lambda x: sum(c * x ** k for k, c in enumerate(total))
        df = lambda x: sum(k * c * x ** (k - 1) for k, c in enumerate(total) if k > 0)
        x = Fraction(0)
        for _ in range(12):  # Newton from 0 climbs monotonically to the smallest positive root
            x = x - f(x) / df(x)
            x = Fraction(float(x)).limit_denominator(10 ** 30) if x.denominator > 10 ** 60 else x
        return float(x)

    tau = root(rates)
    var = 0.0
    for k, (c, t) in pooled.items():
        h = rates[k] * Fraction(1, 10 ** 6)
        up = dict(rates); up[k] += h
        dn = dict(rates); dn[k] -= h
        d = (root(up) - root(dn)) / float(2 * h)
        var += d * d * float(rates[k]) * (1 - float(rates[k]) * tau) ** 2 / t
    D = sum(dev(c, float(rates[l]) * t) / (1 - float(rates[l]) * tau) ** 2 for l, c, t in rows)
    dof = len(rows) - len(pooled)
    return tau, math.sqrt(var), D, dof, chi2_upper(D, dof)


# ---- linear-in-(P, B) profile fits
def best_linear(xs, cs, ts, g):
    gs = [g(x) for x in xs]
    p = max(sum(cs) / sum(gi * t for gi, t in zip(gs, ts)) * 0.9, 1e-9)
    b = max(min(c / t for c, t in zip(cs, ts)) * 0.5, 1e-6)
    for _ in range(300):
        mu = [(p * gi + b) * t for gi, t in zip(gs, ts)]
        if min(mu) <= 0:
            return None
        gp = sum((c / m - 1) * gi * t for c, m, gi, t in zip(cs, mu, gs, ts))
        gb = sum((c / m - 1) * t for c, m, t in zip(cs, mu, ts))
        hpp = -sum(c / m ** 2 * (gi * t) ** 2 for c, m, gi, t in zip(cs, mu, gs, ts))
        hpb = -sum(c / m ** 2 * gi * t * t for c, m, gi, t in zip(cs, mu, gs, ts))
        hbb = -sum(c / m ** 2 * t * t for c, m, t in zip(cs, mu, ts))
        det = hpp * hbb - hpb * hpb
        dp = -(hbb * gp - hpb * gb) / det
        db = -(-hpb * gp + hpp * gb) / det
        s = 1.0
        while min((p + s * dp) * gi + b + s * db for gi in gs) <= 0:
            s /= 2
        p, b = p + s * dp, b + s * db
        if abs(dp) < 1e-13 * abs(p) and abs(db) < 1e-13 * (abs(b) + 1e-9):
            break
    mu = [(p * gi + b) * t for gi, t in zip(gs, ts)]
    return p, b, sum(dev(c, m) for c, m in zip(cs, mu))


MARGIN = 1e-3


def best_linear_bounded(xs, cs, ts, g):
    """best_linear with B on or above its bound; returns (p, b, deviance, at_bound)."""
    gs = [g(x) for x in xs]
    low = (1 - MARGIN) * min(gs)
    p0 = sum(cs) / sum((gi - low) * t for gi, t in zip(gs, ts))
    mus = [p0 * (gi - low) * t for gi, t in zip(gs, ts)]
    score_b = sum((c / m - 1) * t for c, m, t in zip(cs, mus, ts))
    if score_b <= 0:  # concave: the likelihood falls from the bound into the feasible side
        return p0, -p0 * low, sum(dev(c, m) for c, m in zip(cs, mus)), True
    fit = best_linear(xs, cs, ts, g)
    assert fit is not None and fit[1] >= -fit[0] * low
    return fit[0], fit[1], fit[2], False


def golden(f, lo, hi, tol=1e-12):
    r = (math.sqrt(5) - 1) / 2
    a, b = lo, hi
    c, d = b - r * (b - a), a + r * (b - a)
    fc, fd = f(c), f(d)
    while b - a > tol * (abs(a) + abs(b) + 1e-300):
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - r * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + r * (b - a)
            fd = f(d)
    return (a + b) / 2


def fisher_sd(rate, params, xs, ts):
    k = len(params)
    info = [[0.0] * k for _ in range(k)]
    for x, t in zip(xs, ts):
        m = rate(params, x) * t
        grad = []
        for j in range(k):
            h = 1e-6 * max(abs(params[j]), 1e-3)
            up = list(params); up[j] += h
            dn = list(params); dn[j] -= h
            grad.append((rate(up, x) - rate(dn, x)) * t / (2 * h))
        for i in range(k):
            for j in range(k):
                info[i][j] += grad[i] * grad[j] / m
    inv = invert(info)
    return [math.sqrt(inv[i][i]) for i in range(k)]


def absorption(xs, cs, ts):
    prof = lambda mu: best_linear(xs, cs, ts, lambda x: math.exp(-mu * x))[2]
    grid = [0.01 * 1.05 ** i for i in range(150)]
    start = min(grid, key=prof)
    mu = golden(prof, start / 1.2, start * 1.2)
    r0, b, D = best_linear(xs, cs, ts, lambda x: math.exp(-mu * x))
    rate = lambda p, x: p[0] * math.exp(-p[1] * x) + p[2]
    sd = fisher_sd(rate, [r0, mu, b], xs, ts)
    dof = len(xs) - 3
    return dict(mu=mu, mu_sd=sd[1], hvl=math.log(2) / mu, hvl_sd=math.log(2) * sd[1] / mu ** 2,
                r0=r0, r0_sd=sd[0], b=b, b_sd=sd[2], D=D, dof=dof, p=chi2_upper(D, dof))


def distance(xs, cs, ts, free):
    def prof(d0, n):
        fit = best_linear(xs, cs, ts, lambda d: (d + d0) ** -n)
        return fit[2] if fit else 1e300
    lo = -min(xs) + 1e-6
    def prof_n(n):
        grid = [lo + (3 * max(xs) - lo) * (i / 300) ** 2 for i in range(1, 300)]
        s = min(grid, key=lambda d0: prof(d0, n))
        step = (3 * max(xs) - lo) / 300 ** 2 * 4 + 1e-3
        return golden(lambda d0: prof(d0, n), max(lo, s - step * 50), s + step * 50)
    if free:
        n = golden(lambda n: prof(prof_n(n), n), 1.0, 3.0, 1e-10)
    else:
        n = 2.0
    d0 = prof_n(n)
    a, b, D = best_linear(xs, cs, ts, lambda d: (d + d0) ** -n)
    rate = lambda p, d: p[0] * (d + p[1]) ** -(p[3] if len(p) > 3 else 2.0) + p[2]
    params = [a, d0, b] + ([n] if free else [])
    sd = fisher_sd(rate, params, xs, ts)
    dof = len(xs) - len(params)
    out = dict(a=a, a_sd=sd[0], d0=d0, d0_sd=sd[1], b=b, b_sd=sd[2], n=n, D=D, dof=dof, p=chi2_upper(D, dof))
    if free:
        out["n_sd"] = sd[3]
    return out


def absorption_bounded(xs, cs, ts):
    prof = lambda mu: best_linear_bounded(xs, cs, ts, lambda x: math.exp(-mu * x))[2]
    grid = [0.01 * 1.05 ** i for i in range(150)]
    start = min(grid, key=prof)
    mu = golden(prof, start / 1.2, start * 1.2)
    r0, b, D, bound = best_linear_bounded(xs, cs, ts, lambda x: math.exp(-mu * x))
    if bound:
        on_bound = lambda p, x: p[0] * (math.exp(-p[1] * x) - (1 - MARGIN) * min(math.exp(-p[1] * v) for v in xs))
        sd = fisher_sd(on_bound, [r0, mu], xs, ts) + [0.0]
    else:
        sd = fisher_sd(lambda p, x: p[0] * math.exp(-p[1] * x) + p[2], [r0, mu, b], xs, ts)
    dof = len(xs) - 3
    return dict(mu=mu, mu_sd=sd[1], r0=r0, r0_sd=sd[0], b=b, b_sd=sd[2], bound=bound, D=D, dof=dof,
                p=chi2_upper(D, dof))


def distance_bounded(xs, cs, ts):
    prof = lambda d0: best_linear_bounded(xs, cs, ts, lambda d: (d + d0) ** -2)[2]
    lo = -min(xs) + 1e-6
    grid = [lo + (3 * max(xs) - lo) * (i / 300) ** 2 for i in range(1, 300)]
    s = min(grid, key=prof)
    step = (3 * max(xs) - lo) / 300 ** 2 * 4 + 1e-3
    d0 = golden(prof, max(lo, s - step * 50), s + step * 50)
    a, b, D, bound = best_linear_bounded(xs, cs, ts, lambda d: (d + d0) ** -2)
    if bound:
        on_bound = lambda p, d: p[0] * ((d + p[1]) ** -2 - (1 - MARGIN) * min((v + p[1]) ** -2 for v in xs))
        sd = fisher_sd(on_bound, [a, d0], xs, ts) + [0.0]
    else:
        sd = fisher_sd(lambda p, d: p[0] * (d + p[1]) ** -2 + p[2], [a, d0, b], xs, ts)
    dof = len(xs) - 3
    return dict(a=a, a_sd=sd[0], d0=d0, d0_sd=sd[1], b=b, b_sd=sd[2], bound=bound, D=D, dof=dof,
                p=chi2_upper(D, dof))


def show(name, values):
    print(name + ": " + ", ".join("%s=%.12g" % kv for kv in values.items()))


rows = [("1", 16512, 60), ("2", 14230, 60), ("12", 27780, 60), ("b", 61, 100)]
show("dead time", dict(zip(["tau", "tau_sd", "D", "dof", "p"], dead_time(rows))))
rows2 = rows + [("1", 8390, 30), ("12", 13702, 30)]
show("dead time, repeated rows", dict(zip(["tau", "tau_sd", "D", "dof", "p"], dead_time(rows2))))
rows3 = [("1", 16512, 60), ("2", 14230, 60), ("12", 29700, 60)]
show("dead time, no background", dict(zip(["tau", "tau_sd", "D", "dof", "p"], dead_time(rows3))))

rng = random.Random(34)
xs = [0, 0.5, 1, 1.5, 2, 3, 4, 6, 8]
ts = [60, 60, 60, 60, 60, 120, 120, 200, 300]
cs = [poisson(rng, (800 * math.exp(-0.45 * x) + 4) * t) for x, t in zip(xs, ts)]
print("absorption counts:", cs)
show("absorption", absorption(xs, cs, ts))

ds = [2, 3, 4, 5, 6, 8, 10, 13, 16, 20]
tds = [30, 30, 40, 60, 60, 60, 100, 100, 150, 200]
cds = [poisson(rng, (12000 / (d + 0.8) ** 2 + 2) * t) for d, t in zip(ds, tds)]
print("distance counts:", cds)
show("distance", distance(ds, cds, tds, False))
show("distance, free exponent", distance(ds, cds, tds, True))


def nelder_mead(f, x0, steps, iterations=3000):
    n = len(x0)
    pts = [list(x0)] + [[x0[j] + (steps[j] if j == k else 0) for j in range(n)] for k in range(n)]
    vals = [f(p) for p in pts]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda k: vals[k])
        pts, vals = [pts[k] for k in order], [vals[k] for k in order]
        centre = [sum(p[j] for p in pts[:n]) / n for j in range(n)]
        refl = [2 * centre[j] - pts[n][j] for j in range(n)]
        fr = f(refl)
        if fr < vals[0]:
            ex = [3 * centre[j] - 2 * pts[n][j] for j in range(n)]
            fe = f(ex)
            pts[n], vals[n] = (ex, fe) if fe < fr else (refl, fr)
        elif fr < vals[n - 1]:
            pts[n], vals[n] = refl, fr
        else:
            con = [0.5 * (centre[j] + pts[n][j]) for j in range(n)]
            fc = f(con)
            if fc < vals[n]:
                pts[n], vals[n] = con, fc
            else:
                for k in range(1, n + 1):
                    pts[k] = [0.5 * (pts[0][j] + pts[k][j]) for j in range(n)]
                    vals[k] = f(pts[k])
    k = min(range(n + 1), key=lambda k: vals[k])
    return pts[k], vals[k]


TAU = 0.0001
obs = lambda n: n / (1 + n * TAU)
xt = [0, 1, 2, 3, 4, 6, 8, 10]
tt = [20, 20, 20, 30, 30, 40, 60, 60]
ct = []
for x, t in zip(xt, tt):
    m = obs(5000 * math.exp(-0.3 * x) + 6)
    ct.append(int(round(rng.gauss(m * t, math.sqrt((1 - m * TAU) ** 2 * m * t)))))
print("absorption with dead time counts:", ct)
rate_dt = lambda p, x: obs(math.exp(p[0]) * math.exp(-p[1] * x) + p[2])


def dev_dt(p):
    total = 0.0
    for x, c, t in zip(xt, ct, tt):
        m = rate_dt(p, x) * t
        if not m > 0:
            return 1e300
        total += dev(c, m)
    return total


pbest = [math.log(4000), 0.25, 5.0]
for _ in range(10):
    pbest, dbest = nelder_mead(dev_dt, pbest, [0.02, 0.01, 1.0])
r0, mu, b = math.exp(pbest[0]), pbest[1], pbest[2]
params = [r0, mu, b]
rate_p = lambda p, x: obs(p[0] * math.exp(-p[1] * x) + p[2])
F = [[0.0] * 3 for _ in range(3)]
Mw = [[0.0] * 3 for _ in range(3)]
dphi = 0.0
for x, c, t in zip(xt, ct, tt):
    m = rate_p(params, x)
    g = []
    for j in range(3):
        h = 1e-6 * max(abs(params[j]), 1e-2)
        up = list(params); up[j] += h
        dn = list(params); dn[j] -= h
        g.append((rate_p(up, x) - rate_p(dn, x)) * t / (2 * h))
    phi = (1 - m * TAU) ** 2
    dphi += dev(c, m * t) / phi
    for r in range(3):
        for q in range(3):
            F[r][q] += g[r] * g[q] / (m * t)
            Mw[r][q] += phi * g[r] * g[q] / (m * t)
Fi = invert(F)
cov = [[sum(Fi[r][k] * Mw[k][l] * Fi[l][q] for k in range(3) for l in range(3)) for q in range(3)] for r in range(3)]
show("absorption with dead time", dict(mu=mu, mu_sd=math.sqrt(cov[1][1]), r0=r0, r0_sd=math.sqrt(cov[0][0]), b=b,
                                        b_sd=math.sqrt(cov[2][2]), D=dphi, dof=len(xt) - 3,
                                        p=chi2_upper(dphi, len(xt) - 3)))


# True background 0, a far point of no counts: the unbounded background had
# no optimum there, the likelihood rising until that point expected nothing;
# and a distance series whose background comes out below 0 within its bound.
rng0 = random.Random(1)
xz = [0, 1, 2, 3, 4, 6, 8, 10]
cz = [poisson(rng0, 200 * math.exp(-0.8 * x) * 10) for x in xz]
print("absorption, far point of 0 counts:", cz)
show("absorption, far point of 0 counts", absorption_bounded(xz, cz, [10] * len(xz)))
dz = [1, 2, 3, 4, 6, 8, 12, 20, 30]
rng0 = random.Random(4)
cdz = [poisson(rng0, 200 / (d + 0.5) ** 2 * 10) for d in dz]
print("distance, far point of 0 counts:", cdz)
show("distance, far point of 0 counts", distance_bounded(dz, cdz, [10] * len(dz)))
rng0 = random.Random(5)
dn = [2, 3, 4, 5, 6, 8, 10, 13, 16, 20]
tn = [20, 20, 30, 30, 40, 40, 60, 60, 100, 100]
# the same generator's absorption draws come first, as when the series was found
cdn_abs = [poisson(rng0, 600 * math.exp(-0.9 * x) * t) for x, t in zip([0, 1, 2, 3, 4, 5, 6, 8, 10, 14],
                                                                      [20] * 6 + [30, 40, 60, 100])]
cdn = [poisson(rng0, 3000 / (d + 0.5) ** 2 * t) for d, t in zip(dn, tn)]
print("distance, no background:", cdn)
show("distance, no background", distance_bounded(dn, cdn, tn))
