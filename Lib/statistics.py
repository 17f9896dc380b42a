"""Statistics of numeric data and the normal distribution.

Averages: mean, fmean, geometric_mean, harmonic_mean.  Middles: median,
median_low, median_high, median_grouped.  Most common values: mode,
multimode.  Cut points: quantiles.  Spread: variance, stdev and the
population forms pvariance, pstdev.  Two inputs: covariance, correlation,
linear_regression.  Kernel density estimation: kde, kde_random.  The
NormalDist class models a normal random variable.  Problems with the data
raise StatisticsError, a subclass of ValueError.
"""

# How this module works
# ---------------------
# Exact results.  mean, the four spread functions and harmonic_mean (over its
# terms w/x, each computed in the data's own type) add without rounding.
# A _Tally reads the values once and keeps
#   * the sum as one integer numerator over one shared positive denominator,
#   * on request the sum of squares over the square of that denominator,
#   * the values that have no finite ratio (infinities and NaNs) summed apart
#     in their own type,
#   * the type the result should have, settled value by value (_merge_kinds).
# Floats have power-of-two denominators, so the shared denominator only grows
# when a value with a finer one turns up.  _deliver turns the final ratio into
# the result type with a single rounding.
#
# Square roots of exact ratios are rounded once as well: _float_root and
# _decimal_root scale the ratio, take an integer square root and keep a
# sticky low digit so that the one conversion at the end rounds correctly.
#
# Float work.  fmean, geometric_mean, covariance, correlation,
# linear_regression, the kernels and NormalDist compute in floats with
# math.fsum and math.sumprod.
#
# Kernels.  kde and kde_random copy the data when they are called.  _KERNELS
# maps every accepted kernel name to a _Kernel record with the density,
# the cumulative distribution, its inverse (used to draw samples) and
# the half-width of the support (None for unbounded kernels).
#
# NormalDist keeps its parameters as floats in the slots _loc and _scale and
# pickles as the pair (mu, sigma).

import math
import random
from bisect import bisect_left, bisect_right
from collections import namedtuple
from decimal import Decimal, getcontext
from fractions import Fraction
from numbers import Real
from _statistics import _normal_dist_inv_cdf

__all__ = [
    'NormalDist',
    'StatisticsError',
    'correlation',
    'covariance',
    'fmean',
    'geometric_mean',
    'harmonic_mean',
    'kde',
    'kde_random',
    'linear_regression',
    'mean',
    'median',
    'median_grouped',
    'median_high',
    'median_low',
    'mode',
    'multimode',
    'pstdev',
    'pvariance',
    'quantiles',
    'stdev',
    'variance',
]


class StatisticsError(ValueError):
    pass


# ---- exact sums -----------------------------------------------------------

def _merge_kinds(have, new):
    """The result type for data of type `have` joined by a value of type `new`."""
    if new is have or new is int or new is bool:
        return have
    if have is int:
        return new
    if issubclass(new, have):
        return new
    if issubclass(have, new):
        return have
    # Integers give way to any other kind of number.
    if issubclass(have, int):
        return new
    if issubclass(new, int):
        return have
    # A Fraction mixed with floats gives floats.
    if issubclass(have, Fraction) and issubclass(new, float):
        return new
    if issubclass(have, float) and issubclass(new, Fraction):
        return have
    raise TypeError(f"don't know how to coerce {have.__name__} and {new.__name__}")


def _ratio_of(x):
    """x as an exact (numerator, denominator) pair, denominator positive.

    Infinities and NaNs raise OverflowError or ValueError."""
    try:
        return x.as_integer_ratio()
    except AttributeError:
        pass
    try:
        return x.numerator, x.denominator
    except AttributeError:
        raise TypeError(
            f"can't convert type '{type(x).__name__}' to numerator/denominator") from None


class _Tally:
    """Exact running sum (and optionally sum of squares) of numbers."""

    __slots__ = ('kind', 'count', 'num', 'sq', 'den', 'wild')

    def __init__(self, values, squares=False):
        kind = int
        last = int
        count = 0
        num = sq = 0
        den = 1
        wild = None
        for x in values:
            count += 1
            t = type(x)
            if t is not last:
                kind = _merge_kinds(kind, t)
                last = t
            if t is int:
                n, d = x, 1
            else:
                try:
                    n, d = _ratio_of(x)
                except (OverflowError, ValueError):
                    wild = x if wild is None else wild + x
                    continue
            if d != den:
                if den % d:
                    wider = math.lcm(den, d)
                    grow = wider // den
                    num *= grow
                    if squares:
                        sq *= grow * grow
                    den = wider
                n *= den // d
            num += n
            if squares:
                sq += n * n
        self.kind = kind
        self.count = count
        self.num = num
        self.sq = sq
        self.den = den
        self.wild = wild


def _deliver(num, den, kind):
    """The ratio num/den (den > 0) as a value of type `kind`, rounded once."""
    if kind is float:
        return num / den
    if issubclass(kind, int):
        # Whole results stay integers; anything else becomes a float.
        if num % den:
            return num / den
        whole = num // den
        return whole if kind is int else kind(whole)
    if issubclass(kind, float):
        return kind(num / den)
    if issubclass(kind, Fraction):
        return kind(num, den)
    if issubclass(kind, Decimal):
        return kind(num) / kind(den)
    return kind(Fraction(num, den))


def _float_root(p, q):
    """The float nearest to the square root of p/q (p >= 0, q > 0)."""
    if not p:
        return 0.0
    # Scale so that the integer root has at least 56 bits: 53 for the
    # result, the rest to round on, the lowest one doubling as a sticky bit.
    shift = max(0, (116 - p.bit_length() + q.bit_length()) // 2)
    scaled, rest = divmod(p << (2 * shift), q)
    root = math.isqrt(scaled)
    if rest or root * root != scaled:
        root |= 1
    return math.ldexp(float(root), -shift)


def _decimal_root(p, q):
    """The square root of p/q (p >= 0, q > 0) as a Decimal, rounded once in
    the current context."""
    if not p:
        return Decimal(0)
    # Scale by 10**(2*places) so that the integer root carries at least two
    # digits more than the context keeps, then mark an inexact root with a
    # trailing 1 so the final division cannot meet a false tie.
    magnitude = (p.bit_length() - q.bit_length() - 1) * 0.30103
    places = max(0, math.ceil((2 * getcontext().prec + 6 - magnitude) / 2))
    scaled, rest = divmod(p * 10 ** (2 * places), q)
    root = math.isqrt(scaled)
    if rest or root * root != scaled:
        root = root * 10 + 1
        places += 1
    return Decimal(root) / Decimal(10 ** places)


def _squared_deviations(data, centre):
    """Sum of squared deviations of data from centre (the data's own mean
    when centre is None).

    Returns (kind, p, q, count, wild): the sum is p/q exactly, or, when the
    data hold infinities or NaNs, the non-finite value `wild`."""
    if centre is None:
        t = _Tally(data, squares=True)
        n = t.count
        if n and t.wild is None:
            # sum (x - m)^2 == (n * sum x^2 - (sum x)^2) / n, exactly.
            p = n * t.sq - t.num * t.num
            q = n * t.den * t.den
        else:
            p, q = 0, 1
    else:
        t = _Tally((d * d for d in (x - centre for x in data)))
        n = t.count
        p, q = t.num, t.den
    wild = t.wild
    if wild is not None:
        wild = abs(wild)
    return t.kind, p, q, n, wild


# ---- averages -------------------------------------------------------------

def mean(data):
    """Arithmetic mean of data, computed exactly and kept in the data's type."""
    t = _Tally(data)
    n = t.count
    if not n:
        raise StatisticsError('mean requires at least one data point')
    if t.wild is not None:
        return t.wild / n
    return _deliver(t.num, t.den * n, t.kind)


def _as_list(values):
    return values if isinstance(values, (list, tuple)) else list(values)


def fmean(data, weights=None):
    """Arithmetic mean of data as a float, optionally weighted."""
    data = _as_list(data)
    if weights is None:
        if not data:
            raise StatisticsError('fmean requires at least one data point')
        return math.fsum(data) / len(data)
    weights = _as_list(weights)
    if len(weights) != len(data):
        raise StatisticsError('data and weights must be the same length')
    total = math.fsum(weights)
    if not total:
        raise StatisticsError('sum of weights must be non-zero')
    return math.sumprod(data, weights) / total


def geometric_mean(data):
    """Geometric mean of positive data, as a float."""
    logs = []
    count = 0
    has_zero = has_nan = False
    for x in data:
        count += 1
        if x > 0:
            logs.append(math.log(x))
        elif x == 0:
            has_zero = True
        elif x != x:
            has_nan = True
        else:
            raise StatisticsError('No negative inputs allowed', x)
    if not count:
        raise StatisticsError('Must have a non-empty dataset')
    if has_nan:
        return math.nan
    total = math.fsum(logs)
    if has_zero:
        # A zero factor wins, unless an infinite one makes the product undefined.
        return math.nan if total == math.inf else 0.0
    return math.exp(total / count)


_NEGATIVE_HARMONIC = 'harmonic mean does not support negative values'


def harmonic_mean(data, weights=None):
    """Harmonic mean of non-negative data, optionally weighted.

    Zero in the data gives 0."""
    data = _as_list(data)
    n = len(data)
    if not n:
        raise StatisticsError('harmonic_mean requires at least one data point')
    if n == 1 and weights is None:
        only = data[0]
        if not isinstance(only, (Real, Decimal)):
            raise TypeError(
                f"harmonic_mean needs numbers, not '{type(only).__name__}'")
        if only < 0:
            raise StatisticsError(_NEGATIVE_HARMONIC)
        return only
    if weights is None:
        weights = (1,) * n
    else:
        weights = _as_list(weights)
        if len(weights) != n:
            raise StatisticsError('Number of weights does not match data size')
        for w in weights:
            if w < 0:
                raise StatisticsError(_NEGATIVE_HARMONIC)
    weight_sum = _Tally(weights)
    # Each term w/x is computed in the data's own type; the terms and the
    # weights are then summed exactly and divided once.
    terms = []
    for w, x in zip(weights, data):
        if x < 0:
            raise StatisticsError(_NEGATIVE_HARMONIC)
        if not w:
            continue
        if x == 0:
            return 0
        terms.append(w / x)
    t = _Tally(terms)
    if t.wild is not None:
        return _deliver(weight_sum.num, weight_sum.den, t.kind) / t.wild
    if t.num <= 0:
        raise StatisticsError('Weighted sum must be positive')
    return _deliver(weight_sum.num * t.den, weight_sum.den * t.num, t.kind)


# ---- middles and common values -------------------------------------------

def median(data):
    """Middle value of data; the mean of the two middle values for even sizes."""
    ordered = sorted(data)
    n = len(ordered)
    if not n:
        raise StatisticsError('no median for empty data')
    half = n // 2
    if n % 2:
        return ordered[half]
    return (ordered[half - 1] + ordered[half]) / 2


def median_low(data):
    """Middle value of data; the smaller middle value for even sizes."""
    ordered = sorted(data)
    n = len(ordered)
    if not n:
        raise StatisticsError('no median for empty data')
    return ordered[(n - 1) // 2]


def median_high(data):
    """Middle value of data; the larger middle value for even sizes."""
    ordered = sorted(data)
    n = len(ordered)
    if not n:
        raise StatisticsError('no median for empty data')
    return ordered[n // 2]


def median_grouped(data, interval=1):
    """Median of data grouped in classes of width `interval`, each value being
    the midpoint of its class, interpolated within the median class."""
    ordered = sorted(data)
    n = len(ordered)
    if not n:
        raise StatisticsError('no median for empty data')
    middle = ordered[n // 2]
    first = bisect_left(ordered, middle)
    past = bisect_right(ordered, middle, first)
    try:
        width = float(interval)
        centre = float(middle)
    except ValueError:
        raise TypeError('Value cannot be converted to a float') from None
    lower_edge = centre - width / 2
    return lower_edge + width * (n / 2 - first) / (past - first)


def _counts(data):
    tally = {}
    for x in data:
        tally[x] = tally.get(x, 0) + 1
    return tally


def mode(data):
    """Most common value of data; the first one met when several tie."""
    tally = _counts(data)
    if not tally:
        raise StatisticsError('no mode for empty data')
    best = None
    top = 0
    for value, seen in tally.items():
        if seen > top:
            best, top = value, seen
    return best


def multimode(data):
    """List of the most common values, in the order they first appear."""
    tally = _counts(data)
    if not tally:
        return []
    top = max(tally.values())
    return [value for value, seen in tally.items() if seen == top]


def quantiles(data, *, n=4, method='exclusive'):
    """n - 1 cut points dividing data into n intervals of equal probability.

    'exclusive' treats data as a sample of a larger population (it may give
    cut points outside the data); 'inclusive' treats it as the population."""
    if n < 1:
        raise StatisticsError('n must be at least 1')
    if method not in ('exclusive', 'inclusive'):
        raise ValueError(f'Unknown method: {method!r}')
    ordered = sorted(data)
    m = len(ordered)
    if m < 2:
        if m == 1:
            return ordered * (n - 1)
        raise StatisticsError('must have at least one data point')
    cuts = []
    if method == 'inclusive':
        # Position i*(m-1)/n in the 0-based ordered data.
        span = m - 1
        for i in range(1, n):
            j, part = divmod(i * span, n)
            cuts.append((ordered[j] * (n - part) + ordered[j + 1] * part) / n)
    else:
        # Position i*(m+1)/n in the 1-based ordered data, extrapolated from
        # the outermost pair when it falls outside.
        span = m + 1
        for i in range(1, n):
            j = min(max(i * span // n, 1), m - 1)
            part = i * span - j * n
            cuts.append((ordered[j - 1] * (n - part) + ordered[j] * part) / n)
    return cuts


# ---- spread ---------------------------------------------------------------
# The population forms divide the squared deviations by n, the sample forms
# by n - 1; the standard deviations take one correctly rounded root of that
# exact ratio.

def _root_of(p, q, kind):
    if issubclass(kind, Decimal):
        return _decimal_root(p, q)
    return _float_root(p, q)


def pvariance(data, mu=None):
    """Population variance of data (at least one value); mu may give the mean."""
    kind, p, q, n, wild = _squared_deviations(data, mu)
    if not n:
        raise StatisticsError('pvariance requires at least one data point')
    if wild is not None:
        return wild
    return _deliver(p, q * n, kind)


def variance(data, xbar=None):
    """Sample variance of data (at least two values); xbar may give the mean."""
    kind, p, q, n, wild = _squared_deviations(data, xbar)
    if n < 2:
        raise StatisticsError('variance requires at least two data points')
    if wild is not None:
        return wild
    return _deliver(p, q * (n - 1), kind)


def pstdev(data, mu=None):
    """Population standard deviation: the square root of pvariance(data, mu)."""
    kind, p, q, n, wild = _squared_deviations(data, mu)
    if not n:
        raise StatisticsError('pstdev requires at least one data point')
    if wild is not None:
        return wild
    return _root_of(p, q * n, kind)


def stdev(data, xbar=None):
    """Sample standard deviation: the square root of variance(data, xbar)."""
    kind, p, q, n, wild = _squared_deviations(data, xbar)
    if n < 2:
        raise StatisticsError('stdev requires at least two data points')
    if wild is not None:
        return wild
    return _root_of(p, q * (n - 1), kind)


# ---- two inputs -----------------------------------------------------------

def _paired(x, y, what):
    x = _as_list(x)
    y = _as_list(y)
    if len(x) != len(y):
        raise StatisticsError(
            f'{what} requires that both inputs have same number of data points')
    if len(x) < 2:
        raise StatisticsError(f'{what} requires at least two data points')
    return x, y


def _centred(values):
    centre = math.fsum(values) / len(values)
    return [v - centre for v in values], centre


def covariance(x, y, /):
    """Sample covariance of two inputs of equal length (at least two)."""
    x, y = _paired(x, y, 'covariance')
    dx, _ = _centred(x)
    dy, _ = _centred(y)
    return math.sumprod(dx, dy) / (len(x) - 1)


def _centred_ranks(values):
    """Ranks of values (ties share their average rank), shifted to mean 0."""
    n = len(values)
    order = sorted(range(n), key=values.__getitem__)
    ranks = [0.0] * n
    shift = (n - 1) / 2
    start = 0
    while start < n:
        value = values[order[start]]
        stop = start + 1
        while stop < n and values[order[stop]] == value:
            stop += 1
        rank = (start + stop - 1) / 2 - shift
        for k in range(start, stop):
            ranks[order[k]] = rank
        start = stop
    return ranks


def _product_root(a, b):
    """sqrt(a * b) for non-negative floats, rounded once when finite."""
    try:
        an, ad = _ratio_of(float(a))
        bn, bd = _ratio_of(float(b))
    except (OverflowError, ValueError):
        return math.sqrt(a) * math.sqrt(b)
    return _float_root(an * bn, ad * bd)


def correlation(x, y, /, *, method='linear'):
    """Pearson's correlation coefficient of two inputs, or Spearman's rank
    correlation with method='ranked'."""
    x, y = _paired(x, y, 'correlation')
    if method == 'ranked':
        dx = _centred_ranks(x)
        dy = _centred_ranks(y)
    elif method == 'linear':
        dx, _ = _centred(x)
        dy, _ = _centred(y)
    else:
        raise ValueError(f'Unknown method: {method!r}')
    scale = _product_root(math.sumprod(dx, dx), math.sumprod(dy, dy))
    if not scale:
        raise StatisticsError('at least one of the inputs is constant')
    return math.sumprod(dx, dy) / scale


LinearRegression = namedtuple('LinearRegression', ('slope', 'intercept'))


def linear_regression(x, y, /, *, proportional=False):
    """Least-squares fit y = slope * x + intercept, as a LinearRegression.

    With proportional=True the line goes through the origin (intercept 0.0)."""
    x, y = _paired(x, y, 'linear regression')
    if proportional:
        dx, dy = x, y
    else:
        dx, x_centre = _centred(x)
        dy, y_centre = _centred(y)
    spread = math.sumprod(dx, dx)
    if not spread:
        raise StatisticsError('x is constant')
    slope = float(math.sumprod(dx, dy)) / spread
    if proportional:
        return LinearRegression(slope=slope, intercept=0.0)
    return LinearRegression(slope=slope, intercept=y_centre - slope * x_centre)


# ---- kernel density estimation -------------------------------------------

_Kernel = namedtuple('_Kernel', 'density cumulative inverse reach')

_ROOT_TAU = math.sqrt(math.tau)
_ROOT_TWO = math.sqrt(2.0)
_HALF_PI = math.pi / 2


def _normal_density(t):
    return math.exp(-0.5 * t * t) / _ROOT_TAU


def _normal_cumulative(t):
    return 0.5 * math.erfc(-t / _ROOT_TWO)


def _normal_inverse(p):
    return _normal_dist_inv_cdf(p, 0.0, 1.0)


def _logistic_density(t):
    # 1 / (2 + 2 cosh t), written to stay finite for large |t|.
    u = math.exp(-abs(t))
    return u / ((1.0 + u) * (1.0 + u))


def _logistic_cumulative(t):
    if t >= 0.0:
        return 1.0 / (1.0 + math.exp(-t))
    u = math.exp(t)
    return u / (1.0 + u)


def _logistic_inverse(p):
    return math.log(p / (1.0 - p))


def _sigmoid_density(t):
    # 1 / (pi cosh t), finite for large |t|.
    u = math.exp(-abs(t))
    return 2.0 * u / (math.pi * (1.0 + u * u))


def _sigmoid_cumulative(t):
    if t > 0.0:
        return 1.0 - math.atan(math.exp(-t)) / _HALF_PI
    return math.atan(math.exp(t)) / _HALF_PI


def _sigmoid_inverse(p):
    return math.log(math.tan(p * _HALF_PI))


def _box_density(t):
    return 0.5


def _box_cumulative(t):
    return 0.5 * t + 0.5


def _box_inverse(p):
    return 2.0 * p - 1.0


def _tent_density(t):
    return 1.0 - abs(t)


def _tent_cumulative(t):
    if t < 0.0:
        return 0.5 * (1.0 + t) * (1.0 + t)
    return 1.0 - 0.5 * (1.0 - t) * (1.0 - t)


def _tent_inverse(p):
    if p < 0.5:
        return math.sqrt(2.0 * p) - 1.0
    return 1.0 - math.sqrt(2.0 - 2.0 * p)


def _parabola_density(t):
    return 0.75 * (1.0 - t * t)


def _parabola_cumulative(t):
    return 0.25 * (2.0 + t * (3.0 - t * t))


def _parabola_inverse(p):
    # Root in [-1, 1] of t^3 - 3t + 4p - 2 = 0, by the triple-angle identity.
    return 2.0 * math.sin(math.asin(2.0 * p - 1.0) / 3.0)


def _quartic_density(t):
    s = 1.0 - t * t
    return 0.9375 * s * s


def _quartic_cumulative(t):
    u = t * t
    return 0.5 + t * (0.9375 + u * (-0.625 + u * 0.1875))


def _triweight_density(t):
    s = 1.0 - t * t
    return 1.09375 * s * s * s


def _triweight_cumulative(t):
    u = t * t
    return 0.5 + 1.09375 * t * (1.0 + u * (-1.0 + u * (0.6 - u / 7.0)))


def _cosine_density(t):
    return 0.25 * math.pi * math.cos(_HALF_PI * t)


def _cosine_cumulative(t):
    return 0.5 + 0.5 * math.sin(_HALF_PI * t)


def _cosine_inverse(p):
    return math.asin(2.0 * p - 1.0) / _HALF_PI


def _newton_inverse(cumulative, density):
    """Inverse of a cumulative distribution supported on [-1, 1]."""
    def inverse(p):
        low, high = -1.0, 1.0
        t = _parabola_inverse(p)          # a close first guess
        for _ in range(100):
            miss = cumulative(t) - p
            if not miss:
                break
            if miss > 0.0:
                high = t
            else:
                low = t
            slope = density(t)
            step = t - miss / slope if slope else None
            if step is None or not low < step < high:
                step = 0.5 * (low + high)
            if step == t:
                break
            t = step
        return t
    return inverse


def _make_kernels():
    normal = _Kernel(_normal_density, _normal_cumulative, _normal_inverse, None)
    logistic = _Kernel(_logistic_density, _logistic_cumulative, _logistic_inverse, None)
    sigmoid = _Kernel(_sigmoid_density, _sigmoid_cumulative, _sigmoid_inverse, None)
    box = _Kernel(_box_density, _box_cumulative, _box_inverse, 1.0)
    tent = _Kernel(_tent_density, _tent_cumulative, _tent_inverse, 1.0)
    parabola = _Kernel(_parabola_density, _parabola_cumulative, _parabola_inverse, 1.0)
    quartic = _Kernel(_quartic_density, _quartic_cumulative,
                      _newton_inverse(_quartic_cumulative, _quartic_density), 1.0)
    triweight = _Kernel(_triweight_density, _triweight_cumulative,
                        _newton_inverse(_triweight_cumulative, _triweight_density), 1.0)
    cosine = _Kernel(_cosine_density, _cosine_cumulative, _cosine_inverse, 1.0)
    return {
        'normal': normal, 'gauss': normal,
        'logistic': logistic,
        'sigmoid': sigmoid,
        'rectangular': box, 'uniform': box,
        'triangular': tent,
        'parabolic': parabola, 'epanechnikov': parabola,
        'quartic': quartic, 'biweight': quartic,
        'triweight': triweight,
        'cosine': cosine,
    }


_KERNELS = _make_kernels()


def _kde_setup(data, h, kernel):
    points = list(data)
    if not points:
        raise StatisticsError('Empty data sequence')
    if not isinstance(points[0], (int, float)):
        raise TypeError('Data sequence must contain ints or floats')
    if h <= 0.0:
        raise StatisticsError('Bandwidth h must be positive')
    shape = _KERNELS.get(kernel)
    if shape is None:
        raise StatisticsError(f'Unknown kernel name: {kernel!r}')
    return points, shape


def kde(data, h, kernel='normal', *, cumulative=False):
    """Kernel density estimate of data with bandwidth h.

    Returns a function of x giving the estimated density, or with
    cumulative=True the estimated cumulative distribution."""
    points, shape = _kde_setup(data, h, kernel)
    fn = shape.cumulative if cumulative else shape.density
    divisor = len(points) if cumulative else len(points) * h
    window = shape.reach
    if window is not None:
        # Bounded kernel: keep the points sorted so that each call looks only
        # at those within h * reach of x.  For the cumulative form every
        # point left of that window adds a whole 1.
        points.sort()
        window *= h

    def estimate(x):
        if window is None:
            return sum(fn((x - p) / h) for p in points) / divisor
        lo = bisect_left(points, x - window)
        hi = bisect_right(points, x + window, lo)
        total = sum(fn((x - p) / h) for p in points[lo:hi])
        return (total + lo if cumulative else total) / divisor

    estimate.__doc__ = (f'{"CDF" if cumulative else "PDF"} estimate '
                        f'with {h=!r} and {kernel=!r}')
    return estimate


def kde_random(data, h, kernel='normal', *, seed=None):
    """Function drawing random values from the kernel density estimate of data
    with bandwidth h; a seed makes the draws reproducible."""
    points, shape = _kde_setup(data, h, kernel)
    source = random.Random(seed)
    pick = source.choice
    uniform = source.random
    inverse = shape.inverse

    def draw():
        return pick(points) + h * inverse(uniform())

    draw.__doc__ = f'Random draw from a KDE with {h=!r} and {kernel=!r}'
    return draw


# ---- the normal distribution ----------------------------------------------

class NormalDist:
    """A normal random variable with mean mu and standard deviation sigma."""

    __slots__ = ('_loc', '_scale')

    def __init__(self, mu=0.0, sigma=1.0):
        if sigma < 0.0:
            raise StatisticsError('sigma must be non-negative')
        self._loc = float(mu)
        self._scale = float(sigma)

    @classmethod
    def from_samples(cls, data):
        """The NormalDist with the sample mean and standard deviation of data."""
        t = _Tally(data, squares=True)
        n = t.count
        if n < 2:
            raise StatisticsError('stdev requires at least two data points')
        if t.wild is not None:
            return cls(float(t.wild / n), float(abs(t.wild)))
        spread_num = n * t.sq - t.num * t.num
        spread_den = n * t.den * t.den * (n - 1)
        return cls(t.num / (t.den * n), _float_root(spread_num, spread_den))

    # Parameters.

    @property
    def mean(self):
        """The mean, mu."""
        return self._loc

    @property
    def median(self):
        """The median, equal to the mean."""
        return self._loc

    @property
    def mode(self):
        """The mode, equal to the mean."""
        return self._loc

    @property
    def stdev(self):
        """The standard deviation, sigma."""
        return self._scale

    @property
    def variance(self):
        """The variance, sigma squared."""
        return self._scale * self._scale

    # Text, comparison and pickling: a NormalDist is the pair (mu, sigma).

    def __repr__(self):
        return f'{type(self).__name__}(mu={self._loc!r}, sigma={self._scale!r})'

    def __eq__(self, other):
        if not isinstance(other, NormalDist):
            return NotImplemented
        return self._loc == other._loc and self._scale == other._scale

    def __hash__(self):
        return hash((self._loc, self._scale))

    def __getstate__(self):
        return self._loc, self._scale

    def __setstate__(self, state):
        self._loc, self._scale = state

    # Probabilities.

    def pdf(self, x):
        """Probability density at x."""
        v = self._scale * self._scale
        if not v:
            raise StatisticsError('pdf() not defined when sigma is zero')
        d = x - self._loc
        return math.exp(d * d / (-2.0 * v)) / math.sqrt(math.tau * v)

    def cdf(self, x):
        """Probability that a value drawn from the distribution is at most x."""
        if not self._scale:
            raise StatisticsError('cdf() not defined when sigma is zero')
        # erfc keeps its relative accuracy far into the lower tail.
        return 0.5 * math.erfc((self._loc - x) / (self._scale * _ROOT_TWO))

    def inv_cdf(self, p):
        """The x for which cdf(x) == p, for 0 < p < 1."""
        if p <= 0.0 or p >= 1.0:
            raise StatisticsError('p must be in the range 0.0 < p < 1.0')
        return _normal_dist_inv_cdf(p, self._loc, self._scale)

    def quantiles(self, n=4):
        """n - 1 cut points dividing the distribution into n equally likely parts."""
        return [self.inv_cdf(i / n) for i in range(1, n)]

    def zscore(self, x):
        """Number of standard deviations x lies above the mean."""
        if not self._scale:
            raise StatisticsError('zscore() not defined when sigma is zero')
        return (x - self._loc) / self._scale

    def overlap(self, other):
        """Area shared by the density curves of self and other (0.0 to 1.0)."""
        if not isinstance(other, NormalDist):
            raise TypeError('Expected another NormalDist instance')
        if not self._scale or not other._scale:
            raise StatisticsError('overlap() not defined when sigma is zero')
        if self._scale == other._scale:
            # One crossing, halfway between the means.
            gap = abs(self._loc - other._loc)
            return math.erfc(gap / (2.0 * self._scale * _ROOT_TWO))
        if self._scale < other._scale:
            narrow, wide = self, other
        else:
            narrow, wide = other, self
        # The densities cross at the two roots of a quadratic; between them
        # the narrow curve is on top, outside them the wide one.
        m1, s1, v1 = narrow._loc, narrow._scale, narrow.variance
        m2, s2, v2 = wide._loc, wide._scale, wide.variance
        dv = v2 - v1
        dm = m2 - m1
        centre = (m1 * v2 - m2 * v1) / dv
        half = s1 * s2 * math.sqrt(dm * dm + dv * math.log(v2 / v1)) / dv
        left, right = centre - half, centre + half
        inner_narrow = narrow.cdf(right) - narrow.cdf(left)
        inner_wide = wide.cdf(right) - wide.cdf(left)
        return 1.0 - (inner_narrow - inner_wide)

    def samples(self, n, *, seed=None):
        """List of n random values from the distribution; a seed makes them
        reproducible."""
        uniform = random.random if seed is None else random.Random(seed).random
        loc, scale = self._loc, self._scale
        return [_normal_dist_inv_cdf(uniform(), loc, scale) for _ in range(n)]

    # Arithmetic: a constant shifts or scales the variable; independent
    # normal variables add and subtract into another normal variable.

    def __neg__(self):
        return NormalDist(-self._loc, self._scale)

    def __pos__(self):
        return NormalDist(self._loc, self._scale)

    def __add__(self, other):
        if isinstance(other, NormalDist):
            return NormalDist(self._loc + other._loc,
                              math.hypot(self._scale, other._scale))
        return NormalDist(self._loc + other, self._scale)

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, NormalDist):
            return NormalDist(self._loc - other._loc,
                              math.hypot(self._scale, other._scale))
        return NormalDist(self._loc - other, self._scale)

    def __rsub__(self, other):
        return NormalDist(other - self._loc, self._scale)

    def __mul__(self, other):
        if isinstance(other, NormalDist):
            return NotImplemented
        return NormalDist(self._loc * other, self._scale * abs(other))

    __rmul__ = __mul__

    def __truediv__(self, other):
        if isinstance(other, NormalDist):
            return NotImplemented
        return NormalDist(self._loc / other, self._scale / abs(other))
