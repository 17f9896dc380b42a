# statistics: exact averages and spread on small data, two-input relations, NormalDist, errors.
from statistics import *
import statistics
from fractions import Fraction as F

print(mean([1, 2, 3, 4, 4]), mean([1, 2, 3]), repr(mean([F(1, 2), F(1, 3)])), mean([0.5, 1]), mean(iter([1.5, 2.5])), mean([F(1), 1.5]))
print(fmean([1, 2, 3, 4]), fmean([1, 2], weights=[3, 1]), fmean(iter([1, 2])), round(geometric_mean([2, 8]), 9), geometric_mean([0, 5]))
print(harmonic_mean([40, 60]), harmonic_mean([2.5, 3, 10]), harmonic_mean([40, 60], weights=[5, 30]), harmonic_mean([1, 0, 2]), harmonic_mean([7]))
print(median([1, 3, 5]), median([1, 3, 5, 7]), median_low([1, 3, 5, 7]), median_high([1, 3, 5, 7]), median(["b", "a", "c"]))
print(median_grouped([52, 52, 53, 54]), median_grouped([1, 3, 3, 5, 7]), median_grouped([1, 3, 3, 5, 7], interval=2))
print(mode([1, 1, 2, 3, 3, 3, 3, 4]), mode(["red", "blue", "blue", "red", "green", "red", "red"]), mode([1, 2]), multimode("aabbbbccddddeeffffgg"), multimode(""))
print(quantiles([1, 2, 3, 4]), quantiles([1, 2, 3, 4], method="inclusive"), quantiles([5], n=3), quantiles([1, 2], n=1))
print(variance([1, 2, 3, 4]), pvariance([1, 2, 3, 4]), repr(variance([F(1, 4), F(5, 4), F(1, 2)])), variance([1, 2, 3, 4], 2.5))
print(pvariance([0.0, 0.25, 0.25, 1.25, 1.5, 1.75, 2.75, 3.25]), variance([2.75, 1.75, 1.25, 0.25, 0.5, 1.25, 3.5]))
print(stdev([1.5, 2.5, 2.5, 2.75, 3.25, 4.75]), pstdev([1, 2, 3, 4]), stdev([2, 4]), pvariance([3]), pstdev([3.5]))
print(correlation([1, 2, 3, 4, 5], [2, 4, 6, 8, 10]), correlation([1, 2, 3], [3, 2, 1]), correlation([1, 2, 3, 4], [1, 4, 9, 16], method="ranked"))
print(covariance([1, 2, 3, 4], [1, 3, 2, 4]), linear_regression([1, 2, 3, 4, 5], [3, 5, 7, 9, 11]), linear_regression([1, 2, 3], [2, 4, 6], proportional=True))
lr = linear_regression([0, 1], [1, 3])
print(lr.slope, lr.intercept)

nd = NormalDist(100, 15)
print(nd, nd.mean, nd.median, nd.mode, nd.stdev, nd.variance, nd.zscore(130), nd.cdf(100), nd.inv_cdf(0.5))
print(nd + 5, nd * 2, nd / 3, NormalDist(1, 3) + NormalDist(2, 4), NormalDist(5, 3) - NormalDist(1, 4), 10 - nd, -nd, 2 * nd)
print(nd == NormalDist(100, 15), nd == 1, hash(nd) == hash(NormalDist(100.0, 15.0)), NormalDist.from_samples([1, 2, 3, 4]))
print(round(NormalDist().pdf(0), 6), NormalDist().overlap(NormalDist()), round(NormalDist(2.4, 1.6).overlap(NormalDist(3.2, 2.0)), 6))
print([round(q, 4) for q in NormalDist().quantiles()], len(nd.samples(5)), nd.samples(3, seed=7) == nd.samples(3, seed=7))

errors = [
    lambda: mean([]), lambda: fmean([]), lambda: fmean([1, 2], weights=[1]), lambda: fmean([1], weights=[0]),
    lambda: variance([1]), lambda: stdev([1]), lambda: pvariance([]), lambda: pstdev([]), lambda: median([]),
    lambda: median_low([]), lambda: median_grouped([]), lambda: mode([]), lambda: geometric_mean([-1]),
    lambda: geometric_mean([]), lambda: harmonic_mean([-1, 2]), lambda: harmonic_mean([]),
    lambda: harmonic_mean([1, 2], weights=[1]), lambda: quantiles([]), lambda: quantiles([1, 2], n=0),
    lambda: quantiles([1, 2], method="x"), lambda: mean(["a"]), lambda: correlation([1, 1], [1, 2]),
    lambda: correlation([1], [1]), lambda: correlation([1, 2], [1]), lambda: correlation([1, 2], [1, 2], method="x"),
    lambda: covariance([1, 2], [1]), lambda: covariance([1], [1]), lambda: linear_regression([1, 1], [1, 2]),
    lambda: linear_regression([1], [1]), lambda: NormalDist(0, -1), lambda: NormalDist(1, 0).pdf(1),
    lambda: NormalDist(1, 0).cdf(1), lambda: NormalDist().inv_cdf(1), lambda: NormalDist().overlap(1),
    lambda: NormalDist(1, 0).zscore(1), lambda: NormalDist.from_samples([1]),
]
for call in errors:
    try:
        call()
        print("no error")
    except (StatisticsError, TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(issubclass(StatisticsError, ValueError), statistics.LinearRegression._fields if hasattr(statistics.LinearRegression, "_fields") else ("slope", "intercept"))

f = kde([1, 2], h=1, kernel="rectangular")
F = kde([1, 2], h=1, kernel="uniform", cumulative=True)
print(f(1.5), f(5), F(1.5), F(10), F(-10), f.__doc__)
print(round(kde([0], 1)(0), 6), kde([0], 1, "triangular", cumulative=True)(0), kde([0], 1, "triangular", cumulative=True)(0.5), kde([0], 2, "epanechnikov")(0))
draw = kde_random([10, 20], h=1, kernel="rectangular", seed=3)
again = kde_random([10, 20], h=1, kernel="rectangular", seed=3)
picks = [draw() for _ in range(50)]
print(all(9 <= v <= 11 or 19 <= v <= 21 for v in picks), picks[:5] == [again() for _ in range(5)])
print(all(-1 <= kde_random([0], 1, kernel, seed=1)() <= 1 for kernel in ("quartic", "triweight", "cosine", "parabolic", "triangular")))
for call in (lambda: kde([], 1), lambda: kde([1], 0), lambda: kde([1], 1, "bogus"), lambda: kde(["a"], 1), lambda: kde_random([1], -1)):
    try:
        call()
    except (StatisticsError, TypeError) as e:
        print(type(e).__name__, e)
