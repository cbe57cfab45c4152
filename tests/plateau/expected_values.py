#!/usr/bin/python3
"""Independent expected values for PlateauAnalysisTest.cpp.

Method, different from the code under test:
- rates and the flat test in exact rational arithmetic (fractions.Fraction),
  the square root compared by squaring: |dR| - slope term <= 2 sqrt(C1+C2)/t
  is decided as (|dR| - slope term) <= 0 or (|dR| - slope term)^2 <= 4 (C1+C2) / t^2;
- the plateau by brute force over every pair (i, j), j >= i + 2, of steps
  whose pairs between are all flat: the longest, then the smallest i;
- the slope from the uncentred normal equations
  b = (n Sxy - Sx Sy) / (n Sxx - Sx^2), exact, then 10^4 b / mean rate;
- its standard deviation by propagating each step's Poisson variance
  counts / t^2 through b's weights w_k = (n x_k - Sx) / (n Sxx - Sx^2),
  exact up to the one square root, over the same mean rate;
- the recommendation by the smallest |V - (Vs + (Ve - Vs)/3)| as a Fraction,
  the lower voltage on a tie.
Run it to print the C++ table rows."""
from fractions import Fraction as F

TICKS_PER_SECOND = 5000

CASES = [
    # name, ticks per step, largest slope, [(voltage, counts), ...]
    ("knee_plateau_discharge", 50000, 10,
     [(350, 0), (400, 2000), (450, 11000), (500, 12500), (550, 12700), (600, 12900),
      (650, 13050), (700, 13300), (750, 14500), (800, 20000), (850, 40000)]),
    ("no_plateau_when_every_step_rises", 50000, 10,
     [(400, 1000), (450, 3000), (500, 6000), (550, 10000), (600, 15000)]),
    ("first_of_two_equal_runs", 50000, 10,
     [(400, 10000), (420, 10050), (440, 10100), (460, 20000), (480, 20100), (500, 20150),
      (520, 40000)]),
    ("three_voltages_are_enough", 25000, 10,
     [(500, 100), (525, 5000), (550, 5050), (575, 5100), (600, 9000)]),
    ("two_voltages_are_not", 25000, 10,
     [(500, 100), (525, 5000), (550, 5050), (575, 9000)]),
    ("zero_rates_are_never_flat", 25000, 10,
     [(300, 0), (325, 0), (350, 0), (375, 0), (400, 3000)]),
    ("counting_statistics_explain_a_small_count", 5000, 10,
     [(500, 100), (550, 130), (600, 110), (650, 125)]),
    ("the_same_difference_at_ten_times_the_counts_is_not_flat", 50000, 10,
     [(500, 1000), (550, 1300), (600, 1100), (650, 1250)]),
    ("a_larger_slope_accepted", 50000, 30,
     [(500, 10000), (550, 11200), (600, 12500), (650, 14000), (700, 30000)]),
    ("tie_goes_to_the_lower_voltage", 50000, 10,
     [(100, 10000), (120, 10000), (140, 10000), (190, 10000)]),
]


def flat(a, b, t, L):
    (va, ca), (vb, cb) = a, b
    ra, rb = F(ca) / t, F(cb) / t
    if ra <= 0:
        return False
    excess = abs(rb - ra) - F(L, 100) * ra * (vb - va) / 100
    return excess <= 0 or excess * excess <= 4 * F(ca + cb) / (t * t)


def analyse(ticks, L, steps):
    t = F(ticks, TICKS_PER_SECOND)
    n = len(steps)
    best = None
    for i in range(n):
        for j in range(i + 2, n):
            if all(flat(steps[k], steps[k + 1], t, L) for k in range(i, j)):
                if best is None or j - i > best[1] - best[0]:
                    best = (i, j)
    if best is None:
        return None
    i, j = best
    xs = [F(v) for v, _ in steps[i:j + 1]]
    ys = [F(c) / t for _, c in steps[i:j + 1]]
    m = len(xs)
    sx, sy = sum(xs), sum(ys)
    sxy = sum(x * y for x, y in zip(xs, ys))
    sxx = sum(x * x for x in xs)
    b = (m * sxy - sx * sy) / (m * sxx - sx * sx)
    slope = 10000 * b / (sy / m)
    den = m * sxx - sx * sx
    var_b = sum(((m * x - sx) / den) ** 2 * F(c) / (t * t) for x, (_, c) in zip(xs, steps[i:j + 1]))
    slope_sd = 10000 * (float(var_b) ** 0.5) / float(sy / m)
    vs, ve = steps[i][0], steps[j][0]
    target = vs + F(ve - vs, 3)
    rec = min((abs(v - target), v) for v, _ in steps)[1]
    return vs, ve, float(slope), rec, slope_sd


def main():
    for name, ticks, L, steps in CASES:
        r = analyse(ticks, L, steps)
        pts = ", ".join(f"{{{v}, {c}}}" for v, c in steps)
        if r is None:
            print(f'    {{"{name}", {ticks}, {L}, {{{pts}}}, false, 0, 0, 0, 0, 0}},')
        else:
            print(f'    {{"{name}", {ticks}, {L}, {{{pts}}}, true, {r[0]}, {r[1]}, {r[2]!r}, {r[3]}, {r[4]!r}}},')


if __name__ == "__main__":
    main()
