# statistics: results keep the data's type and are rounded once; exact sums
# survive cancellation; the documented examples of quantiles, the two-input
# functions, NormalDist and kde_random; kernel inverses match their CDFs.
import copy
import pickle
import random
from decimal import Decimal as D
from fractions import Fraction as F
from statistics import *

print(repr(mean([F(3, 7), F(1, 21), F(5, 3), F(1, 3)])), repr(mean([D("0.5"), D("0.75"), D("0.625"), D("0.375")])),
      mean([2, 4]), mean([True, False, True, True]))
dec = [D("27.5"), D("30.25"), D("30.25"), D("34.5"), D("41.75")]
print(repr(variance(dec)), repr(pvariance(dec)), repr(variance([F(1, 6), F(1, 2), F(5, 3)])),
      repr(pvariance([F(1, 4), F(5, 4), F(1, 2)])))
print(mean([1e20, 1, -1e20]), variance([1e16 + 2, 1e16 + 4, 1e16 + 6]), stdev([0, 1]),
      repr(pstdev([D(1), D(2), D(3), D(4)])))
print(pstdev([1.5, 2.5, 2.5, 2.75, 3.25, 4.75]), mean([1.0, float("inf")]), variance([1.0, float("nan")]),
      repr(harmonic_mean([F(1, 2), F(1, 3)])), harmonic_mean([0, 4], weights=[0, 1]))

scores = [105, 129, 87, 86, 111, 111, 89, 81, 108, 92, 110, 100, 75, 105, 103, 109, 76, 119, 99, 91, 103, 129,
          106, 101, 84, 111, 74, 87, 86, 103, 103, 106, 86, 111, 75, 87, 102, 121, 111, 88, 89, 101, 106, 95, 103,
          107, 101, 81, 109, 104]
print(median_grouped([1, 2, 2, 3, 4, 4, 4, 4, 4, 5]), quantiles([1, 2]), [round(q, 1) for q in quantiles(scores, n=10)])

for call in (lambda: mean([F(1, 2), D("0.5")]), lambda: harmonic_mean([1, 2], weights=[0, 0]),
             lambda: median_grouped(["x", "y"]), lambda: quantiles([], n=2),
             lambda: NormalDist(0, 0).overlap(NormalDist()), lambda: NormalDist(1, 2) * NormalDist(1, 2)):
    try:
        print("no error", call())
    except (StatisticsError, TypeError) as e:
        print(type(e).__name__, e if isinstance(e, StatisticsError) or "coerce" in str(e) or "float" in str(e) else "")

x = [1, 2, 3, 4, 5, 6, 7, 8, 9]
y = [1, 2, 3, 1, 2, 3, 1, 2, 3]
z = x[::-1]
print(covariance(x, y), covariance(x, z), covariance(z, x), correlation(x, x), correlation(x, z))
orbital_period = [88, 225, 365, 687, 4331, 10_756, 30_687, 60_190]
dist_from_sun = [58, 108, 150, 228, 778, 1_400, 2_900, 4_500]
print(correlation(orbital_period, dist_from_sun, method="ranked"), round(correlation(orbital_period, dist_from_sun), 4),
      round(correlation([p * p for p in orbital_period], [d * d * d for d in dist_from_sun]), 4),
      round(correlation([1, 2, 2, 3], [1, 2, 3, 4], method="ranked"), 12))
slope, intercept = linear_regression([1971, 1975, 1979, 1982, 1983], [1, 2, 3, 4, 5])
print(round(slope * 2019 + intercept))

print(NormalDist.from_samples([4, 12, -3, 2, 7, 14]), NormalDist(5, 2.5) * (9 / 5) + 32,
      round(NormalDist(2.4, 1.6).overlap(NormalDist(3.2, 2.0)), 12))
a, b = NormalDist(1, 2), NormalDist(-3, 0.5)
print(a.overlap(b) == b.overlap(a), round(NormalDist(0, 1).overlap(NormalDist(1, 1)), 12))
print(NormalDist(1, 3) * -2, 3 - NormalDist(1, 2), +NormalDist(1, 2), NormalDist(4, 2) / -2)


class Scores(NormalDist):
    pass


s = Scores(70, 8)
print(pickle.loads(pickle.dumps(s)) == s, type(copy.deepcopy(s)).__name__, repr(s), {NormalDist(1, 2): "x"}[NormalDist(1.0, 2.0)])

rand = kde_random([-2.1, -1.3, -0.4, 1.9, 5.1, 6.2], h=1.5, seed=8675309)
print([round(rand(), 1) for i in range(10)])
# A draw from a one-point estimate is the kernel's inverse CDF of the
# uniform value the generator gives after its choice.
agree = []
for kernel in ("quartic", "triweight", "parabolic", "cosine", "triangular", "logistic", "sigmoid", "normal"):
    cdf = kde([0], 1, kernel, cumulative=True)
    draw = kde_random([0], 1, kernel, seed=11)
    twin = random.Random(11)
    ok = True
    for _ in range(20):
        value = draw()
        twin.choice([0])
        ok = ok and abs(cdf(value) - twin.random()) < 1e-12
    agree.append(ok)
print(agree)
f = kde([0, 10], 1, "triangular")
print(f(0.5), f(10), f(5), kde([1, 3], 2, "gauss", cumulative=True).__doc__)

# harmonic_mean divides once: tiny values whose reciprocals overflow, exact
# decimal answers, infinities and NaNs, and the result type of mixed data.
from decimal import localcontext
inf, nan = float("inf"), float("nan")
print(harmonic_mean([2.47e-322, 2.47e-322]), harmonic_mean([1e-320, 1e-320], weights=[1, 3]), harmonic_mean([49, 51]),
      harmonic_mean([inf]), harmonic_mean([inf, 2]), harmonic_mean([nan, 1]), harmonic_mean([F(1, 2), 1]),
      repr(harmonic_mean([D("0.5"), D("2")], weights=[1, 4])))
for call in (lambda: harmonic_mean([inf, inf], weights=[1, 0]), lambda: harmonic_mean([1, 2], weights=[1, -1])):
    try:
        print("no error", call())
    except StatisticsError as e:
        print(type(e).__name__, e)


# The result type follows the kinds in the data: a subclass wins over its
# base, bool counts as int, floats beat Fractions, Decimal mixes with ints only.
class MyFloat(float):
    pass


class OtherFloat(float):
    pass


class MyInt(int):
    pass


kinds = [
    lambda: mean([MyFloat(1.5), 2.5]), lambda: mean([True, True]), lambda: mean([F(1, 2), 0.5]),
    lambda: mean([MyInt(2), 4]), lambda: mean([MyInt(1), 2]), lambda: variance([1, 2], F(1, 2)),
    lambda: mean([D(1), 3]), lambda: mean([D(1), 1.5]), lambda: mean([MyFloat(1), OtherFloat(2)]),
]
for call in kinds:
    try:
        value = call()
        print(type(value).__name__, value, end="; ")
    except TypeError as e:
        print(type(e).__name__, e, end="; ")
print()

# Spread with infinities and NaNs, with and without a given centre.
print(variance([-inf, inf], 0.0), pvariance([inf, inf], inf), pvariance([1.0, 2.0], inf), variance([1.0, -inf, inf]),
      pstdev([1.0, nan], 1.0), variance([-inf, 3.0]))

# Roots are rounded once: subnormal results, ties to even, huge ratios, and
# Decimal roots under the context's precision and rounding mode.
print(pstdev([0.0, 4e-323]), pstdev([0.0, 3 * 5e-324]), pstdev([0.0, 5 * 5e-324]), pstdev([-1e308, 1e308]))
roots = []
for rounding in ("ROUND_HALF_EVEN", "ROUND_HALF_UP", "ROUND_DOWN", "ROUND_UP"):
    with localcontext() as ctx:
        ctx.prec = 3
        ctx.rounding = rounding
        tie = pstdev([D(0), D("2.5")])        # sqrt(1.5625) = 1.25 exactly
        roots.append((str(stdev([D(0), D(2)])), str(tie), str(pstdev([D(0), D(4)]))))
        ctx.prec = 2
        roots.append(str(pstdev([D(0), D("2.5")])))
print(roots)

# median_grouped: values equal to the middle form its class; anything that
# cannot become a float is a TypeError.
print(median_grouped([2, 2, 2, 2]), median_grouped([5.0, 5.0, 6.0], interval=0.5))
for call in (lambda: median_grouped([[1], [2]]), lambda: median_grouped([1, 2], interval="wide")):
    try:
        print("no error", call())
    except TypeError as e:
        print(type(e).__name__, e)

# quantiles extrapolate past both ends, keep Fractions and Decimals, and
# repeat a single point.
print(quantiles([1, 2, 3], n=8), quantiles([F(1), F(2)], n=3, method="inclusive"), quantiles([D(1), D(2)]),
      quantiles([5], n=3, method="inclusive"))

# A line through the origin fitted to exact data is rounded once.
print(linear_regression([F(1, 3), F(2, 3)], [F(1, 7), F(2, 7)], proportional=True),
      linear_regression([D(1), D(2)], [D(3), D(6)], proportional=True))

# NormalDist works on the standard score: a sigma whose square would underflow
# or overflow still gives the density, and the lower tail keeps its accuracy.
tiny, huge = NormalDist(0, 1e-200), NormalDist(0, 1e300)
print([round(tiny.pdf(0) * 1e-199, 12), round(huge.pdf(0) * 1e301, 12), round(tiny.cdf(1e-200), 12),
       round(tiny.zscore(-3e-200), 12), round(NormalDist(3, 2).pdf(5), 12), round(NormalDist().cdf(-10) * 1e24, 9)])

# kde: an estimate over many points is the mean of the one-point estimates,
# wherever x falls (inside, between and beyond the clusters, on a point).
kernels = ("normal", "logistic", "sigmoid", "rectangular", "triangular", "parabolic", "quartic", "triweight", "cosine")
cloud = [((i * 37) % 101) / 7 for i in range(300)] + [5] * 20
wrong = []
for kernel in kernels:
    for h in (0.4, 3):
        for cumulative in (False, True):
            whole = kde(cloud, h, kernel, cumulative=cumulative)
            parts = [kde([p], h, kernel, cumulative=cumulative) for p in cloud]
            for x in (-40, -0.3, 0, 3.3, 5, 5.5, 14.2, 14.4, 40):
                if abs(whole(x) - sum(part(x) for part in parts) / len(parts)) > 1e-12:
                    wrong.append((kernel, h, cumulative, x))
print(wrong)
# A bounded kernel is 0 outside [-1, 1]; its cumulative is 0 below and 1 above.
for kernel in kernels[3:]:
    f, F = kde([0], 1, kernel), kde([0], 1, kernel, cumulative=True)
    print(kernel, f(0), f(1.5), f(-7), F(-1), F(-1.5), F(1), F(9), F(0))
# Far-apart clusters: the normal kernel's cumulative is exactly 1.0 and its
# density exactly 0.0 that far from a cluster.
far = [i / 100 for i in range(200)] + [1000 + i / 100 for i in range(100)]
print(kde(far, 1, cumulative=True)(500), kde(far, 1)(500), kde(far, 1, cumulative=True)(-1e6), kde(far, 1, cumulative=True)(1e6))
# A NaN among the data or at x gives NaN; every data value is checked when
# the estimate is made.
nan = float("nan")
print([str(kde(data, 1, kernel, cumulative=c)(x)) for data, kernel, c, x in
       (([1.0, nan, 2.0], "parabolic", False, 1.5), ([1.0, nan, 2.0], "rectangular", True, 9), ([1, 2], "cosine", False, nan))])
for call in (lambda: kde([1, 2, "x"], 1), lambda: kde_random([2, None], 1), lambda: kde(iter([]), 1, "quartic")):
    try:
        print("no error", call())
    except (StatisticsError, TypeError) as e:
        print(type(e).__name__, e)
