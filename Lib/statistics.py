"""Basic statistics of numeric data: averages, spread, relations between two inputs, NormalDist.

Sums behind mean, variance and their relatives are exact (each value is
taken as its integer ratio and added as fractions), then converted back to
the type the data share.
"""

import math
import numbers
import random
import sys
from fractions import Fraction
from math import hypot, sqrt, fabs, exp, erfc, tau, log, fsum, sumprod

from _statistics import _normal_dist_inv_cdf

__all__ = ["NormalDist", "StatisticsError", "correlation", "covariance", "fmean", "geometric_mean",
           "harmonic_mean", "kde", "kde_random", "linear_regression", "mean", "median", "median_grouped", "median_high",
           "median_low", "mode", "multimode", "pstdev", "pvariance", "quantiles", "stdev", "variance"]

_SQRT2 = sqrt(2.0)


class StatisticsError(ValueError):
    pass


try:
    from collections import namedtuple as _namedtuple
    LinearRegression = _namedtuple("LinearRegression", ("slope", "intercept"))
except ImportError:
    class LinearRegression(tuple):
        """(slope, intercept) of a fitted line."""

        __slots__ = ()

        def __new__(cls, slope, intercept):
            return tuple.__new__(cls, (slope, intercept))

        slope = property(lambda self: self[0])
        intercept = property(lambda self: self[1])

        def __repr__(self):
            return "LinearRegression(slope=%r, intercept=%r)" % self


def _is_decimal(T):
    return T.__name__ == "Decimal" and T.__module__ in ("decimal", "_decimal", "_pydecimal")


def _exact_ratio(x):
    try:
        return x.as_integer_ratio()
    except AttributeError:
        pass
    except (OverflowError, ValueError):
        # Infinities and NaNs have no ratio: they are summed as they are.
        return (x, None)
    try:
        return (x.numerator, x.denominator)
    except AttributeError:
        raise TypeError("can't convert type '%s' to numerator/denominator" % type(x).__name__) from None


def _coerce(T, S):
    if T is S:
        return T
    if S is int or S is bool:
        return T
    if T is int or T is bool:
        return S
    if issubclass(S, T):
        return S
    if issubclass(T, S):
        return T
    if issubclass(T, int):
        return S
    if issubclass(S, int):
        return T
    if issubclass(T, Fraction) and issubclass(S, float):
        return S
    if issubclass(T, float) and issubclass(S, Fraction):
        return T
    raise TypeError("don't know how to coerce %s and %s" % (T.__name__, S.__name__))


def _partials(data):
    """(common type, {denominator: numerator sum}, {denominator: sum of squares}, count)."""
    T = int
    count = 0
    sx = {}
    sxx = {}
    for x in data:
        typ = type(x)
        if typ is not T:
            T = _coerce(T, typ)
        n, d = _exact_ratio(x)
        count += 1
        sx[d] = sx.get(d, 0) + n
        sxx[d] = sxx.get(d, 0) + n * n
    return T, sx, sxx, count


def _sum(data):
    T, sx, _, count = _partials(data)
    if None in sx:
        total = sx[None]
    else:
        total = sum((Fraction(n, d) for d, n in sx.items()), Fraction(0))
    return T, total, count


def _ss(data, c=None):
    """(type, sum of squared deviations, mean, count), exactly."""
    if c is not None:
        T, total, count = _sum((x - c) * (x - c) for x in data)
        return T, total, c, count
    T, sx, sxx, count = _partials(data)
    if not count:
        ssd = c = Fraction(0)
    elif None in sx:
        ssd = c = sx[None]
    else:
        total = sum((Fraction(n, d) for d, n in sx.items()), Fraction(0))
        squares = sum((Fraction(n, d * d) for d, n in sxx.items()), Fraction(0))
        ssd = (count * squares - total * total) / count
        c = total / count
    return T, ssd, c, count


def _convert(value, T):
    if type(value) is T:
        return value
    if issubclass(T, int) and value.denominator != 1:
        T = float
    try:
        return T(value)
    except TypeError:
        if _is_decimal(T):
            return T(value.numerator) / T(value.denominator)
        raise


def _fail_neg(values, errmsg="negative value"):
    for x in values:
        if x < 0:
            raise StatisticsError(errmsg)
        yield x


_sqrt_bit_width = 2 * sys.float_info.mant_dig + 3


def _integer_sqrt_of_frac_rto(n, m):
    # Square root of n/m rounded to odd, so the final float rounding is correct.
    a = math.isqrt(n // m)
    return a | (a * a * m != n)


def _float_sqrt_of_frac(n, m):
    """The correctly rounded square root of n/m as a float."""
    q = (n.bit_length() - m.bit_length() - _sqrt_bit_width) // 2
    if q >= 0:
        numerator = _integer_sqrt_of_frac_rto(n, m << 2 * q) << q
        denominator = 1
    else:
        numerator = _integer_sqrt_of_frac_rto(n << -2 * q, m)
        denominator = 1 << -q
    return numerator / denominator


def _sqrt_of(value, T):
    if isinstance(value, float):
        return sqrt(value)
    if _is_decimal(T):
        return (T(value.numerator) / T(value.denominator)).sqrt()
    return _float_sqrt_of_frac(value.numerator, value.denominator)


def mean(data):
    """The arithmetic mean, computed exactly and returned in the data's type."""
    T, total, n = _sum(data)
    if n < 1:
        raise StatisticsError("mean requires at least one data point")
    return _convert(total / n, T)


def fmean(data, weights=None):
    """The arithmetic mean as a float, optionally weighted."""
    if weights is None:
        try:
            n = len(data)
        except TypeError:
            data = list(data)
            n = len(data)
        total = fsum(data)
        if not n:
            raise StatisticsError("fmean requires at least one data point")
        return total / n
    if not isinstance(weights, (list, tuple)):
        weights = list(weights)
    if not isinstance(data, (list, tuple)):
        data = list(data)
    if len(data) != len(weights):
        raise StatisticsError("data and weights must be the same length")
    num = sumprod(data, weights)
    den = fsum(weights)
    if not den:
        raise StatisticsError("sum of weights must be non-zero")
    return num / den


def geometric_mean(data):
    """The geometric mean, as a float."""
    n = 0
    found_zero = False
    logs = []
    for x in data:
        n += 1
        if x > 0.0 or math.isnan(x):
            logs.append(log(x))
        elif x == 0.0:
            found_zero = True
        else:
            raise StatisticsError("No negative inputs allowed", x)
    total = fsum(logs)
    if not n:
        raise StatisticsError("Must have a non-empty dataset")
    if math.isnan(total):
        return math.nan
    if found_zero:
        return math.nan if total == math.inf else 0.0
    return exp(total / n)


def harmonic_mean(data, weights=None):
    """The harmonic mean, optionally weighted; 0 when a value is zero."""
    if iter(data) is data:
        data = list(data)
    errmsg = "harmonic mean does not support negative values"
    n = len(data)
    if n < 1:
        raise StatisticsError("harmonic_mean requires at least one data point")
    if n == 1 and weights is None:
        x = data[0]
        if isinstance(x, numbers.Real) or _is_decimal(type(x)):
            if x < 0:
                raise StatisticsError(errmsg)
            return x
        raise TypeError("unsupported type")
    if weights is None:
        weights = [1] * n
        sum_weights = n
    else:
        if iter(weights) is weights:
            weights = list(weights)
        if len(weights) != n:
            raise StatisticsError("Number of weights does not match data size")
        _, sum_weights, _ = _sum(_fail_neg(weights, errmsg))
    try:
        values = _fail_neg(data, errmsg)
        T, total, count = _sum(w / x if w else 0 for w, x in zip(weights, values))
    except ZeroDivisionError:
        return 0
    if total <= 0:
        raise StatisticsError("Weighted sum must be positive")
    return _convert(sum_weights / total, T)


def median(data):
    """The middle value, or the mean of the two middle values."""
    data = sorted(data)
    n = len(data)
    if n == 0:
        raise StatisticsError("no median for empty data")
    if n % 2 == 1:
        return data[n // 2]
    i = n // 2
    return (data[i - 1] + data[i]) / 2


def median_low(data):
    """The smaller of the two middle values when there are two."""
    data = sorted(data)
    n = len(data)
    if n == 0:
        raise StatisticsError("no median for empty data")
    if n % 2 == 1:
        return data[n // 2]
    return data[n // 2 - 1]


def median_high(data):
    """The larger of the two middle values when there are two."""
    data = sorted(data)
    n = len(data)
    if n == 0:
        raise StatisticsError("no median for empty data")
    return data[n // 2]


def _bisect(data, x, left, lo=0):
    hi = len(data)
    while lo < hi:
        mid = (lo + hi) // 2
        if data[mid] < x or (not left and not x < data[mid]):
            lo = mid + 1
        else:
            hi = mid
    return lo


def median_grouped(data, interval=1.0):
    """The median of grouped continuous data, by interpolation in the middle class."""
    data = sorted(data)
    n = len(data)
    if not n:
        raise StatisticsError("no median for empty data")
    x = data[n // 2]
    i = _bisect(data, x, True)
    j = _bisect(data, x, False, i)
    try:
        interval = float(interval)
        x = float(x)
    except ValueError:
        raise TypeError("Value cannot be converted to a float")
    L = x - interval / 2.0
    cf = i
    f = j - i
    return L + interval * (n / 2 - cf) / f


def _counts(data):
    counts = {}
    for x in data:
        counts[x] = counts.get(x, 0) + 1
    return counts


def mode(data):
    """The most common value (the first one met, on ties)."""
    counts = _counts(data)
    if not counts:
        raise StatisticsError("no mode for empty data")
    best = None
    best_count = 0
    for value, count in counts.items():
        if count > best_count:
            best, best_count = value, count
    return best


def multimode(data):
    """Every value of the highest count, in order of first appearance."""
    counts = _counts(data)
    if not counts:
        return []
    maxcount = max(counts.values())
    return [value for value, count in counts.items() if count == maxcount]


def quantiles(data, *, n=4, method="exclusive"):
    """n - 1 cut points dividing the data into n intervals of equal probability."""
    if n < 1:
        raise StatisticsError("n must be at least 1")
    data = sorted(data)
    ld = len(data)
    if ld < 2:
        if ld == 1:
            return data * (n - 1)
        raise StatisticsError("must have at least one data point")
    if method == "inclusive":
        m = ld - 1
        result = []
        for i in range(1, n):
            j, delta = divmod(i * m, n)
            result.append((data[j] * (n - delta) + data[j + 1] * delta) / n)
        return result
    if method == "exclusive":
        m = ld + 1
        result = []
        for i in range(1, n):
            j = i * m // n
            j = 1 if j < 1 else ld - 1 if j > ld - 1 else j
            delta = i * m - j * n
            result.append((data[j - 1] * (n - delta) + data[j] * delta) / n)
        return result
    raise ValueError("Unknown method: %r" % (method,))


def _mean_square(data, c, sample, name):
    """(type, mean squared deviation): over n - 1 for a sample, over n for a population."""
    T, ss, _, n = _ss(data, c)
    if sample and n < 2:
        raise StatisticsError("%s requires at least two data points" % name)
    if n < 1:
        raise StatisticsError("%s requires at least one data point" % name)
    return T, ss / (n - 1 if sample else n)


def variance(data, xbar=None):
    """The sample variance (n - 1 in the denominator)."""
    T, ms = _mean_square(data, xbar, True, "variance")
    return _convert(ms, T)


def pvariance(data, mu=None):
    """The population variance (n in the denominator)."""
    T, ms = _mean_square(data, mu, False, "pvariance")
    return _convert(ms, T)


def stdev(data, xbar=None):
    """The sample standard deviation, correctly rounded."""
    T, ms = _mean_square(data, xbar, True, "stdev")
    return _sqrt_of(ms, T)


def pstdev(data, mu=None):
    """The population standard deviation, correctly rounded."""
    T, ms = _mean_square(data, mu, False, "pstdev")
    return _sqrt_of(ms, T)


def _mean_stdev(data):
    T, ss, xbar, n = _ss(data)
    if n < 2:
        raise StatisticsError("stdev requires at least two data points")
    return float(xbar), _sqrt_of(ss / (n - 1), T)


def _rank(data, *, key=None, reverse=False, ties="average", start=1):
    if ties != "average":
        raise ValueError("Unknown tie resolution method: %r" % (ties,))
    if key is not None:
        data = [key(x) for x in data]
    val_pos = sorted(((v, i) for i, v in enumerate(data)), reverse=reverse)
    result = [0] * len(val_pos)
    i = start - 1
    k = 0
    while k < len(val_pos):
        end = k
        while end < len(val_pos) and val_pos[end][0] == val_pos[k][0]:
            end += 1
        size = end - k
        rank = i + (size + 1) / 2
        for value, orig in val_pos[k:end]:
            result[orig] = rank
        i += size
        k = end
    return result


def _sqrtprod(x, y):
    h = sqrt(x * y)
    if not math.isfinite(h) or not h:
        return sqrt(x) * sqrt(y)
    return h


def correlation(x, y, /, *, method="linear"):
    """Pearson's correlation coefficient, or Spearman's with method='ranked'."""
    n = len(x)
    if len(y) != n:
        raise StatisticsError("correlation requires that both inputs have same number of data points")
    if n < 2:
        raise StatisticsError("correlation requires at least two data points")
    if method not in ("linear", "ranked"):
        raise ValueError("Unknown method: %r" % (method,))
    if method == "ranked":
        start = (n - 1) / -2
        x = _rank(x, start=start)
        y = _rank(y, start=start)
    else:
        xbar = fsum(x) / n
        ybar = fsum(y) / n
        x = [xi - xbar for xi in x]
        y = [yi - ybar for yi in y]
    sxy = sumprod(x, y)
    sxx = sumprod(x, x)
    syy = sumprod(y, y)
    try:
        return sxy / _sqrtprod(sxx, syy)
    except ZeroDivisionError:
        raise StatisticsError("at least one of the inputs is constant") from None


def covariance(x, y, /):
    """The sample covariance of two inputs."""
    n = len(x)
    if len(y) != n:
        raise StatisticsError("covariance requires that both inputs have same number of data points")
    if n < 2:
        raise StatisticsError("covariance requires at least two data points")
    xbar = fsum(x) / n
    ybar = fsum(y) / n
    sxy = sumprod([xi - xbar for xi in x], [yi - ybar for yi in y])
    return sxy / (n - 1)


def linear_regression(x, y, /, *, proportional=False):
    """Slope and intercept of the least-squares line (through the origin if proportional)."""
    n = len(x)
    if len(y) != n:
        raise StatisticsError("linear regression requires that both inputs have same number of data points")
    if n < 2:
        raise StatisticsError("linear regression requires at least two data points")
    if not proportional:
        xbar = fsum(x) / n
        ybar = fsum(y) / n
        x = [xi - xbar for xi in x]
        y = [yi - ybar for yi in y]
    sxy = sumprod(x, y) + 0.0
    sxx = sumprod(x, x)
    try:
        slope = sxy / sxx
    except ZeroDivisionError:
        raise StatisticsError("x is constant") from None
    intercept = 0.0 if proportional else ybar - slope * xbar
    return LinearRegression(slope=slope, intercept=intercept)


class NormalDist:
    """A normal distribution of mean mu and standard deviation sigma."""

    __slots__ = {"_mu": "Arithmetic mean of a normal distribution",
                 "_sigma": "Standard deviation of a normal distribution"}

    def __init__(self, mu=0.0, sigma=1.0):
        if sigma < 0.0:
            raise StatisticsError("sigma must be non-negative")
        self._mu = float(mu)
        self._sigma = float(sigma)

    @classmethod
    def from_samples(cls, data):
        """The distribution estimated from samples."""
        return cls(*_mean_stdev(data))

    def samples(self, n, *, seed=None):
        """n random samples."""
        rnd = random.random if seed is None else random.Random(seed).random
        mu, sigma = self._mu, self._sigma
        return [_normal_dist_inv_cdf(rnd(), mu, sigma) for _ in range(n)]

    def pdf(self, x):
        variance = self._sigma * self._sigma
        if not variance:
            raise StatisticsError("pdf() not defined when sigma is zero")
        diff = x - self._mu
        return exp(diff * diff / (-2.0 * variance)) / sqrt(tau * variance)

    def cdf(self, x):
        if not self._sigma:
            raise StatisticsError("cdf() not defined when sigma is zero")
        return 0.5 * erfc((self._mu - x) / (self._sigma * _SQRT2))

    def inv_cdf(self, p):
        if p <= 0.0 or p >= 1.0:
            raise StatisticsError("p must be in the range 0.0 < p < 1.0")
        return _normal_dist_inv_cdf(p, self._mu, self._sigma)

    def quantiles(self, n=4):
        return [self.inv_cdf(i / n) for i in range(1, n)]

    def overlap(self, other):
        """The overlapping area of the two probability density functions."""
        if not isinstance(other, NormalDist):
            raise TypeError("Expected another NormalDist instance")
        X, Y = self, other
        if (Y._sigma, Y._mu) < (X._sigma, X._mu):
            X, Y = Y, X
        X_var, Y_var = X.variance, Y.variance
        if not X_var or not Y_var:
            raise StatisticsError("overlap() not defined when sigma is zero")
        dv = Y_var - X_var
        dm = fabs(Y._mu - X._mu)
        if not dv:
            return erfc(dm / (2.0 * X._sigma * _SQRT2))
        a = X._mu * Y_var - Y._mu * X_var
        b = X._sigma * Y._sigma * sqrt(dm * dm + dv * log(Y_var / X_var))
        x1 = (a + b) / dv
        x2 = (a - b) / dv
        return 1.0 - (fabs(Y.cdf(x1) - X.cdf(x1)) + fabs(Y.cdf(x2) - X.cdf(x2)))

    def zscore(self, x):
        if not self._sigma:
            raise StatisticsError("zscore() not defined when sigma is zero")
        return (x - self._mu) / self._sigma

    @property
    def mean(self):
        return self._mu

    @property
    def median(self):
        return self._mu

    @property
    def mode(self):
        return self._mu

    @property
    def stdev(self):
        return self._sigma

    @property
    def variance(self):
        return self._sigma * self._sigma

    def __add__(x1, x2):
        if isinstance(x2, NormalDist):
            return NormalDist(x1._mu + x2._mu, hypot(x1._sigma, x2._sigma))
        return NormalDist(x1._mu + x2, x1._sigma)

    def __sub__(x1, x2):
        if isinstance(x2, NormalDist):
            return NormalDist(x1._mu - x2._mu, hypot(x1._sigma, x2._sigma))
        return NormalDist(x1._mu - x2, x1._sigma)

    def __mul__(x1, x2):
        return NormalDist(x1._mu * x2, x1._sigma * fabs(x2))

    def __truediv__(x1, x2):
        return NormalDist(x1._mu / x2, x1._sigma / fabs(x2))

    def __pos__(x1):
        return NormalDist(x1._mu, x1._sigma)

    def __neg__(x1):
        return NormalDist(-x1._mu, x1._sigma)

    __radd__ = __add__

    def __rsub__(x1, x2):
        return -(x1 - x2)

    __rmul__ = __mul__

    def __eq__(x1, x2):
        if not isinstance(x2, NormalDist):
            return NotImplemented
        return x1._mu == x2._mu and x1._sigma == x2._sigma

    def __hash__(self):
        return hash((self._mu, self._sigma))

    def __repr__(self):
        return "%s(mu=%r, sigma=%r)" % (type(self).__name__, self._mu, self._sigma)

    def __getstate__(self):
        return self._mu, self._sigma

    def __setstate__(self, state):
        self._mu, self._sigma = state


def _kernel_table():
    from math import cosh, atan, pi, cos, sin, asin, tan
    sqrt2pi = sqrt(tau)
    table = {
        "normal": (lambda t: exp(-t * t / 2.0) / sqrt2pi,
                   lambda t: 0.5 * erfc(-t / _SQRT2),
                   lambda p: _normal_dist_inv_cdf(p, 0.0, 1.0), None),
        "logistic": (lambda t: 0.5 / (1.0 + cosh(t)),
                     lambda t: 1.0 - 1.0 / (exp(t) + 1.0),
                     lambda p: log(p / (1.0 - p)), None),
        "sigmoid": (lambda t: 1.0 / pi / cosh(t),
                    lambda t: 2.0 / pi * atan(exp(t)),
                    lambda p: log(tan(p * pi / 2.0)), None),
        "rectangular": (lambda t: 0.5,
                        lambda t: 0.5 * t + 0.5,
                        lambda p: 2.0 * p - 1.0, 1.0),
        "triangular": (lambda t: 1.0 - abs(t),
                       lambda t: t * t / 2.0 + t + 0.5 if t < 0 else -t * t / 2.0 + t + 0.5,
                       lambda p: sqrt(2.0 * p) - 1.0 if p < 0.5 else 1.0 - sqrt(2.0 - 2.0 * p), 1.0),
        "parabolic": (lambda t: 0.75 * (1.0 - t * t),
                      lambda t: -0.25 * t ** 3 + 0.75 * t + 0.5,
                      lambda p: 2.0 * sin(asin(2.0 * p - 1.0) / 3.0), 1.0),
        "quartic": (lambda t: 15.0 / 16.0 * (1.0 - t * t) ** 2,
                    lambda t: 3.0 / 16.0 * t ** 5 - 5.0 / 8.0 * t ** 3 + 15.0 / 16.0 * t + 0.5,
                    None, 1.0),
        "triweight": (lambda t: 35.0 / 32.0 * (1.0 - t * t) ** 3,
                      lambda t: 35.0 / 32.0 * (-t ** 7 / 7.0 + 3.0 * t ** 5 / 5.0 - t ** 3 + t) + 0.5,
                      None, 1.0),
        "cosine": (lambda t: pi / 4.0 * cos(pi / 2.0 * t),
                   lambda t: 0.5 * sin(pi / 2.0 * t) + 0.5,
                   lambda p: 2.0 / pi * asin(2.0 * p - 1.0), 1.0),
    }
    for alias, name in (("gauss", "normal"), ("uniform", "rectangular"),
                        ("epanechnikov", "parabolic"), ("biweight", "quartic")):
        table[alias] = table[name]
    return table


_kernels = None


def _kernel(kernel):
    global _kernels
    if _kernels is None:
        _kernels = _kernel_table()
    try:
        return _kernels[kernel]
    except (KeyError, TypeError):
        raise StatisticsError("Unknown kernel name: %r" % (kernel,)) from None


def _check_kde_args(data, h):
    if not data:
        raise StatisticsError("Empty data sequence")
    if not isinstance(data[0], (int, float)):
        raise TypeError("Data sequence must contain ints or floats")
    if h <= 0.0:
        raise StatisticsError("Bandwidth h must be positive")


def kde(data, h, kernel="normal", *, cumulative=False):
    """A kernel density estimate of data with bandwidth h: its PDF, or its CDF if cumulative."""
    data = list(data)
    _check_kde_args(data, h)
    K, W, _, support = _kernel(kernel)
    n = len(data)
    if support is None:
        def pdf(x):
            return sum(K((x - x_i) / h) for x_i in data) / (n * h)

        def cdf(x):
            return sum(W((x - x_i) / h) for x_i in data) / n
    else:
        reach = support * h

        def pdf(x):
            return sum(K((x - x_i) / h) for x_i in data if abs(x - x_i) < reach) / (n * h)

        def cdf(x):
            total = 0.0
            for x_i in data:
                if x_i <= x - reach:
                    total += 1.0
                elif x_i < x + reach:
                    total += W((x - x_i) / h)
            return total / n

    if cumulative:
        cdf.__doc__ = "CDF estimate with h=%r and kernel=%r" % (h, kernel)
        return cdf
    pdf.__doc__ = "PDF estimate with h=%r and kernel=%r" % (h, kernel)
    return pdf


def _invert(cdf, p):
    # Bisection on [-1, 1] for kernels whose inverse has no closed form.
    lo, hi = -1.0, 1.0
    for _ in range(60):
        mid = (lo + hi) / 2.0
        if cdf(mid) < p:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2.0


def kde_random(data, h, kernel="normal", *, seed=None):
    """A function drawing random values from the kernel density estimate of data."""
    data = list(data)
    _check_kde_args(data, h)
    _, W, invcdf, _ = _kernel(kernel)
    if invcdf is None:
        def invcdf(p):
            return _invert(W, p)
    prng = random.Random(seed)
    choice, rand = prng.choice, prng.random

    def rand_kde():
        return choice(data) + h * invcdf(rand())

    rand_kde.__doc__ = "Random KDE selection with h=%r and kernel=%r" % (h, kernel)
    return rand_kde
