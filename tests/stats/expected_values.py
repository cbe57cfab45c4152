#!/usr/bin/python3
"""Independent expected values for CountStatisticsTest.cpp.

Method: exact rational arithmetic (fractions.Fraction) for the mean, the sum
of squared deviations, sd^2, chi2 and the rate; the square roots and the
distribution functions in double precision from closed forms, without
Boost and without the code under test:
- chi-squared survival function Q(x; k): for even k = 2n,
  exp(-x/2) * sum_{j<n} (x/2)^j / j!; for odd k = 2n+1,
  erfc(sqrt(x/2)) + exp(-x/2) * sum_{j=1..n} (x/2)^(j-1/2) / Gamma(j+1/2);
  F = 1 - Q, except where Q is near 1: there F from the series
  P(a, y) = y^a e^-y / Gamma(a+1) * sum_n y^n / ((a+1)...(a+n)), a = k/2, y = x/2;
  p = 2 min(F, Q);
- Poisson mass of lo..hi: sum of exp(-m) m^k / k! (k! as Fraction, m^k exact);
- Gaussian mass of lo-0.5..hi+0.5: (erf((b-m)/sqrt(2m)) - erf((a-m)/sqrt(2m))) / 2.
Run it to print the C++ table rows."""
import math
from fractions import Fraction


def chi2_q(x, k):
    h = x / 2
    if k % 2 == 0:
        return math.exp(-h) * sum(h ** j / math.factorial(j) for j in range(k // 2))
    n = (k - 1) // 2
    return math.erfc(math.sqrt(h)) + math.exp(-h) * sum(
        h ** (j - 0.5) / math.gamma(j + 0.5) for j in range(1, n + 1))


def chi2_p(x, k):
    a, y = k / 2, x / 2
    term = 1.0
    total = 1.0
    n = 1
    while term > 1e-18 * total:
        term *= y / (a + n)
        total += term
        n += 1
    return math.exp(a * math.log(y) - y - math.lgamma(a + 1)) * total if y > 0 else 0.0


def poisson_mass(m, lo, hi):
    if m == 0:
        return 1.0 if lo == 0 else 0.0
    return float(sum(Fraction(m) ** k / math.factorial(k) for k in range(lo, hi + 1))) * math.exp(-float(m))


def gauss_mass(m, lo, hi):
    if m == 0:
        return 1.0 if lo == 0 else 0.0
    s = math.sqrt(2 * float(m))
    return (math.erf((hi + 0.5 - float(m)) / s) - math.erf((lo - 0.5 - float(m)) / s)) / 2


def row(name, counts, width):
    n = len(counts)
    nan = "kNaN"
    t = sum(counts)
    out = {"n": n, "t": t}
    if n == 0:
        return name, out, nan, nan, nan, nan, nan, nan, nan, nan
    m = Fraction(t, n)
    m2 = sum((Fraction(c) - m) ** 2 for c in counts)
    mean = float(m)
    sd = math.sqrt(m2 / (n - 1)) if n >= 2 else nan
    psd = math.sqrt(m)
    ratio = sd / psd if n >= 2 and m > 0 else nan
    chi2 = float(m2 / m) if m > 0 else nan
    p = nan
    if m > 0 and n >= 2:
        x = float(m2 / m)
        q = chi2_q(x, n - 1)
        f = chi2_p(x, n - 1) if q > 0.5 else 1 - q
        p = 2 * min(q, f)
    rate = float(Fraction(t) / (n * Fraction(width))) if width else nan
    rate_sd = math.sqrt(t) / (n * float(Fraction(width))) if width else nan
    return name, out, mean, sd, psd, ratio, chi2, p, rate, rate_sd


def fmt(v):
    return v if isinstance(v, str) else repr(float(v))


CASES = [
    ("no channels", [], None),
    ("one channel", [7], "0.5"),
    ("two channels", [3, 5], "1"),
    ("all zero", [0, 0, 0, 0], "0.0002"),
    ("one huge count", [0, 0, 0, 4294967295], None),
    ("near 2^32", [4294967295, 4294967294, 4294967293, 4294967295, 4294967290], "60"),
    ("ten channels", [2, 4, 3, 5, 1, 3, 4, 2, 3, 3], "0.5"),
    ("over-dispersed", [0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0, 10], "1"),
]

if __name__ == "__main__":
    for name, counts, width in CASES:
        r = row(name, counts, width)
        print(f'// {name}: {counts} width {width}')
        print("  ", [fmt(x) for x in r[2:]])
    # Histograms of width-1 bins for "ten channels" (1..5) and "two channels" (3..5).
    for counts in ([2, 4, 3, 5, 1, 3, 4, 2, 3, 3], [3, 5]):
        m = Fraction(sum(counts), len(counts))
        for k in range(min(counts), max(counts) + 1):
            print(k, counts.count(k), repr(len(counts) * poisson_mass(m, k, k)),
                  repr(len(counts) * gauss_mass(m, k, k)))
    # "one huge count": bins of 2^26; mean m = 1073741823.75, 4 channels.
    m = Fraction(4294967295, 4)
    w = 1 << 26
    for lo in (0, 15 * w, 16 * w, 63 * w):
        print(lo, lo + w - 1, repr(4 * gauss_mass(m, lo, lo + w - 1)))
