#!/usr/bin/python3
"""Expected decay fit with a dead time for DecayFitTest.cpp, computed
without the C++ code.

The counts are draws (the rounded normal on Python's seeded Mersenne
Twister; every mean is above 900) of what a non-paralysable counter of dead
time tau keeps of channel i's true mean
mu_i = (A/l) e^(-l i w) (1 - e^(-l w)) + B w: mean m_i = mu_i / (1 + tau mu_i / w)
and variance phi_i m_i, phi_i = (1 - tau m_i / w)^2, as such a counter's
counts vary.

The fit minimises the Poisson deviance of the m_i by the Nelder-Mead
simplex over (ln A, ln T, B), restarted until it stops moving; the
uncertainties are the sandwich F^-1 M F^-1 with F = sum dm dm^T / m and
M = sum phi dm dm^T / m, phi = (1 - tau m / w)^2 (a dead-time counter's
counts vary less than Poisson's by phi), the derivatives by central
differences, the inverses by Gauss-Jordan elimination; the deviance is
summed in units of phi, its chi-squared tail by the regularised gamma
function's continued fraction.

Run: /usr/bin/python3 tests/fit/dead_time_values.py
"""
import math
import random

A, T, B, W, N, TAU = 20000.0, 20.0, 5.0, 1.0, 80, 0.0002


def draw(rng, mean):
    phi = (1 - TAU * mean / W) ** 2
    return max(0, int(round(rng.gauss(mean, math.sqrt(phi * mean)))))


def observed(a, t, b, i):
    l = math.log(2) / t
    mu = a / l * math.exp(-l * i * W) * (1 - math.exp(-l * W)) + b * W
    return mu / (1 + TAU * mu / W)


def dev(c, m):
    return 2 * (m - c + (c * math.log(c / m) if c > 0 else 0))


rng = random.Random(2034)
counts = [draw(rng, observed(A, T, B, i)) for i in range(N)]


def deviance(x):
    a, t, b = math.exp(x[0]), math.exp(x[1]), x[2]
    total = 0.0
    for i, c in enumerate(counts):
        m = observed(a, t, b, i)
        if m <= 0:
            return 1e300
        total += dev(c, m)
    return total


def nelder_mead(f, x0, steps, iterations=4000):
    pts = [list(x0)] + [[x0[j] + (steps[j] if j == k else 0) for j in range(3)] for k in range(3)]
    vals = [f(p) for p in pts]
    for _ in range(iterations):
        order = sorted(range(4), key=lambda k: vals[k])
        pts, vals = [pts[k] for k in order], [vals[k] for k in order]
        centre = [sum(p[j] for p in pts[:3]) / 3 for j in range(3)]
        refl = [centre[j] + (centre[j] - pts[3][j]) for j in range(3)]
        fr = f(refl)
        if fr < vals[0]:
            exp_ = [centre[j] + 2 * (centre[j] - pts[3][j]) for j in range(3)]
            fe = f(exp_)
            pts[3], vals[3] = (exp_, fe) if fe < fr else (refl, fr)
        elif fr < vals[2]:
            pts[3], vals[3] = refl, fr
        else:
            con = [centre[j] + 0.5 * (pts[3][j] - centre[j]) for j in range(3)]
            fc = f(con)
            if fc < vals[3]:
                pts[3], vals[3] = con, fc
            else:
                for k in range(1, 4):
                    pts[k] = [pts[0][j] + 0.5 * (pts[k][j] - pts[0][j]) for j in range(3)]
                    vals[k] = f(pts[k])
    k = min(range(4), key=lambda k: vals[k])
    return pts[k], vals[k]


x, d = [math.log(15000), math.log(25), 3.0], None
for _ in range(8):
    x, d = nelder_mead(deviance, x, [0.01, 0.01, 0.5])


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


a, t, b = math.exp(x[0]), math.exp(x[1]), x[2]
params = [a, t, b]
F = [[0.0] * 3 for _ in range(3)]
M = [[0.0] * 3 for _ in range(3)]
dphi = 0.0
for i, c in enumerate(counts):
    m = observed(a, t, b, i)
    g = []
    for j in range(3):
        h = 1e-6 * max(abs(params[j]), 1.0)
        up = list(params); up[j] += h
        dn = list(params); dn[j] -= h
        g.append((observed(*up, i) - observed(*dn, i)) / (2 * h))
    phi = (1 - TAU * m / W) ** 2
    dphi += dev(c, m) / phi
    for r in range(3):
        for s in range(3):
            F[r][s] += g[r] * g[s] / m
            M[r][s] += phi * g[r] * g[s] / m
Fi = invert(F)
cov = [[sum(Fi[r][k] * M[k][l] * Fi[l][s] for k in range(3) for l in range(3)) for s in range(3)] for r in range(3)]


def chi2_upper(x, k):
    a, xh = k / 2.0, x / 2.0
    b = xh + 1 - a
    c, d = 1e300, 1 / b
    h = d
    for i in range(1, 1000):
        an = -i * (i - a)
        b += 2
        d = 1 / (an * d + b)
        c = b + an / c
        h *= c * d
        if abs(c * d - 1) < 1e-16:
            break
    return math.exp(-xh + a * math.log(xh) - math.lgamma(a)) * h


print("counts:", ", ".join(map(str, counts)))
print("half_life=%.12g half_life_sd=%.12g initial_rate=%.12g initial_rate_sd=%.12g background_rate=%.12g "
      "background_rate_sd=%.12g deviance=%.12g p_value=%.12g" %
      (t, math.sqrt(cov[1][1]), a, math.sqrt(cov[0][0]), b, math.sqrt(cov[2][2]), dphi, chi2_upper(dphi, N - 3)))
