#!/usr/bin/python3
"""Independent expected values for PlateauAnalysisTest.cpp.

Method, different from the code under test:
- rates, weights (t^2 / C) and the straight line in exact rational
  arithmetic (fractions.Fraction), from the uncentred normal equations
  b = (S Sxy - Sx Sy) / (S Sxx - Sx^2) of the weighted sums, the
  chi-squared as the sum of w (R - a - b V)^2, exact;
- the 0.1 % point of chi-squared from the regularized incomplete gamma
  function (series below a + 1, continued fraction above, as in Numerical
  Recipes) found by bisection, not from a statistics library;
- the plateau by brute force over every pair (i, j), j >= i + 2, of steps
  with counts whose line holds (chi-squared within the 0.1 % point, slope
  10^4 b / mean weighted rate within the largest slope either way): the
  longest, then the smallest i;
- the recommendation (2 Vs + Ve) / 3 rounded to the whole volt as a Fraction.
Run it to print the C++ table rows."""
import math
from fractions import Fraction as F

TICKS_PER_SECOND = 5000
LEVEL = 0.001

CASES = [
    # name, ticks per step, largest slope, [(voltage, counts), ...]
    ("knee_plateau_discharge", 50000, 10,
     [(350, 0), (400, 2000), (450, 11000), (500, 12500), (550, 12700), (600, 12900),
      (650, 13050), (700, 13300), (750, 14500), (800, 20000), (850, 40000)]),
    ("no_plateau_when_every_step_rises", 50000, 10,
     [(400, 1000), (450, 3000), (500, 6000), (550, 10000), (600, 15000)]),
    ("lowest_of_two_equal_runs", 50000, 10,
     [(400, 10000), (420, 10050), (440, 10100), (460, 20000), (480, 20100), (500, 20150),
      (520, 40000)]),
    ("three_voltages_are_enough", 25000, 10,
     [(500, 100), (525, 5000), (550, 5050), (575, 5100), (600, 9000)]),
    ("two_voltages_are_not", 25000, 10,
     [(500, 100), (525, 5000), (550, 5050), (575, 9000)]),
    ("zero_counts_are_never_on_the_plateau", 25000, 10,
     [(300, 0), (325, 0), (350, 0), (375, 0), (400, 3000)]),
    ("counting_statistics_explain_a_small_count", 5000, 10,
     [(500, 100), (550, 130), (600, 110), (650, 125)]),
    ("the_same_scatter_at_ten_times_the_counts_is_not_a_line", 50000, 10,
     [(500, 1000), (550, 1300), (600, 1100), (650, 1250)]),
    ("a_steep_straight_line_is_no_plateau", 50000, 10,
     [(500, 10000), (550, 11200), (600, 12500), (650, 13700), (700, 15000)]),
    ("a_larger_slope_accepted", 50000, 30,
     [(500, 10000), (550, 11200), (600, 12500), (650, 13700), (700, 15000)]),
    ("a_falling_line_is_judged_like_a_rising_one", 50000, 10,
     [(500, 15000), (550, 13700), (600, 12500), (650, 11200), (700, 10000)]),
    # 10 V steps, 10 s at about 1000/s: the pair 540 to 550 differs by
    # 2.9 sigma, beyond the 2 sigma (plus the slope allowance) that split a
    # run of flat neighbours; as a whole the run lies on one line.
    ("one_unlucky_pair_does_not_split_a_long_run", 50000, 10,
     [(500, 10000), (510, 10050), (520, 9950), (530, 10080), (540, 9880), (550, 10300),
      (560, 10020), (570, 10100), (580, 9980), (590, 10060), (600, 10120), (610, 14000)]),
    ("a_gentle_curve_fails_at_high_counts", 500000, 10,
     [(500, 100000), (550, 102000), (600, 103000), (650, 103500), (700, 103700), (750, 103800)]),
]


def lower_gamma_regularized(a, x):
    """P(a, x) by its series for x < a + 1, else 1 - Q by Lentz's continued fraction."""
    if x <= 0:
        return 0.0
    if x < a + 1:
        term = total = 1.0 / a
        n = 0
        while abs(term) > abs(total) * 1e-17:
            n += 1
            term *= x / (a + n)
            total += term
        return total * math.exp(-x + a * math.log(x) - math.lgamma(a))
    tiny = 1e-300
    b = x + 1 - a
    c = 1 / tiny
    d = 1 / b
    h = d
    i = 0
    while True:
        i += 1
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        delta = d * c
        h *= delta
        if abs(delta - 1) < 1e-17 or i > 10000:
            break
    return 1 - math.exp(-x + a * math.log(x) - math.lgamma(a)) * h


def chi_square_limit(k):
    """The x with P(chi-squared_k > x) = LEVEL, by bisection."""
    lo, hi = 0.0, 10.0 * k + 100
    for _ in range(200):
        mid = (lo + hi) / 2
        if 1 - lower_gamma_regularized(k / 2, mid / 2) > LEVEL:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def line(steps, t):
    """Weighted least squares of R = C / t on V, weights t^2 / C: (b, mean rate,
    chi-squared, the variance of b, s / (s sxx - sx^2))."""
    xs = [F(v) for v, _ in steps]
    ys = [F(c) / t for _, c in steps]
    ws = [t * t / c for _, c in steps]
    s = sum(ws)
    sx = sum(w * x for w, x in zip(ws, xs))
    sy = sum(w * y for w, y in zip(ws, ys))
    sxx = sum(w * x * x for w, x in zip(ws, xs))
    sxy = sum(w * x * y for w, x, y in zip(ws, xs, ys))
    b = (s * sxy - sx * sy) / (s * sxx - sx * sx)
    a = (sy - b * sx) / s
    chi2 = sum(w * (y - a - b * x) ** 2 for w, x, y in zip(ws, xs, ys))
    return b, sy / s, chi2, s / (s * sxx - sx * sx)


def analyse(ticks, L, steps):
    t = F(ticks, TICKS_PER_SECOND)
    n = len(steps)
    best = None
    for i in range(n):
        for j in range(i + 2, n):
            run = steps[i:j + 1]
            if any(c <= 0 for _, c in run):
                continue
            b, mean, chi2, var_b = line(run, t)
            slope = 10000 * b / mean
            if abs(slope) <= L and chi2 <= F(chi_square_limit(j - i - 1)):
                if best is None or j - i > best[1] - best[0]:
                    # The slope's spread from b's alone, the mean rate's much smaller one left out.
                    best = (i, j, slope, 10000 * math.sqrt(var_b) / float(mean))
    if best is None:
        return None
    i, j, slope, slope_sd = best
    vs, ve = steps[i][0], steps[j][0]
    return vs, ve, float(slope), round(F(2 * vs + ve, 3)), slope_sd


def main():
    for name, ticks, L, steps in CASES:
        r = analyse(ticks, L, steps)
        pts = ", ".join(f"{{{v}, {c}}}" for v, c in steps)
        if r is None:
            print(f'    {{"{name}", {ticks}, {L}, {{{pts}}}, false, 0, 0, 0, 0, 0}},')
        else:
            print(f'    {{"{name}", {ticks}, {L}, {{{pts}}}, true, {r[0]}, {r[1]}, {r[2]!r}, {r[3]}, {r[4]!r}}},')
    print("    chi-squared 0.1 % points: " + ", ".join(f"{{{k}, {chi_square_limit(k)!r}}}" for k in (1, 2, 10, 50, 198)))


if __name__ == "__main__":
    main()
