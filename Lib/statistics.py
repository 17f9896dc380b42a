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
# Exact results.  mean, the four spread functions and harmonic_mean compute
# with exact ratios and round once, at the end.  _Readers turns each value
# into an integer pair (numerator, denominator), deciding per type how;
# infinities and NaNs have no pair and are handled apart.  _result_kind picks
# the result type from the set of types met (int < Fraction < float; Decimal
# mixes with integers only) and _deliver converts the final ratio into it.
# A _Sample holds the data as numerators over one common denominator: the
# exact mean is one pass over them, the squared deviations a second.
# harmonic_mean sums the weights and w/x as Fractions in a single pass.
#
# Square roots of exact ratios are rounded once as well: _float_sqrt starts
# from a float guess and steps to a neighbour while the exact square of a
# midpoint says the root lies beyond it; _decimal_sqrt brackets the root
# between two neighbouring Decimals the same way and lets the context round
# a value placed a quarter, a half or three quarters between them.
#
# Float work.  fmean, geometric_mean, covariance, correlation,
# linear_regression, the kernels and NormalDist compute in floats with
# math.fsum and math.sumprod.
#
# Kernels.  _SHAPES maps every accepted kernel name to a _Shape holding
# the kernel's density, cumulative and quantile functions, all defined on
# the whole real line.  kde and kde_random check every argument and copy the
# data; kde then keeps it sorted in _Runs, which skips the runs of points
# that a kernel settles at exactly 0.0 or 1.0.
#
# NormalDist keeps its parameters as floats in the slots _loc and _scale and
# pickles as the pair (mu, sigma).

import math
import random
import sys
from collections import namedtuple
from fractions import Fraction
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


# ---- exact arithmetic -------------------------------------------------------

def _pair_of_whole(x):
    return x, 1


class _Readers(dict):
    """Type -> function giving a value of that type as an exact pair
    (numerator, denominator) with a positive denominator.

    The keys are the types met so far, in the order they were met."""

    def __missing__(self, t):
        if t is int or t is bool:
            read = _pair_of_whole
        elif hasattr(t, 'as_integer_ratio'):
            read = t.as_integer_ratio
        elif hasattr(t, 'numerator') and hasattr(t, 'denominator'):
            read = _pair_of_attributes
        else:
            raise TypeError(
                f"can't convert type '{t.__name__}' to numerator/denominator")
        self[t] = read
        return read

    def ratio(self, x):
        """x as an exact pair, or None when x is an infinity or a NaN."""
        try:
            return self[type(x)](x)
        except (OverflowError, ValueError):
            return None


def _pair_of_attributes(x):
    return x.numerator, x.denominator


def _coerce_error(a, b):
    return TypeError(f"don't know how to coerce {a.__name__} and {b.__name__}")


def _narrowest(group, fallback=None):
    """The type in group that is a subclass of all the others.  Without one,
    fallback when given, else a TypeError naming two unrelated types."""
    best = group[0]
    for t in group[1:]:
        if issubclass(t, best):
            best = t
        elif not issubclass(best, t):
            if fallback is not None:
                return fallback
            raise _coerce_error(best, t)
    return best


def _result_kind(types):
    """The type of a result computed exactly from values of the given types
    (listed in the order they were first met).

    Kinds rank integers (bool counts as int) below Fractions below floats;
    a mix takes the highest kind present.  Decimal, and any other type,
    mixes with integers only.  Within the chosen kind a subclass wins over
    its bases; unrelated subclasses of int give int, of anything else raise."""
    above = [t for t in types if not issubclass(t, int)]
    if not above:
        return _narrowest([int if t is bool else t for t in types] or [int], int)
    towered = [t for t in above if issubclass(t, (Fraction, float))]
    if towered and len(towered) < len(above):
        # A Decimal (or a stranger) next to a Fraction or a float: name the
        # first of each in the order they appeared.
        outsider = next(t for t in above if t not in towered)
        pair = sorted((towered[0], outsider), key=above.index)
        raise _coerce_error(*pair)
    floats = [t for t in towered if issubclass(t, float)]
    return _narrowest(floats or above)


def _deliver(num, den, kind):
    """The ratio num/den (den > 0) as a value of type `kind`, rounded once."""
    if issubclass(kind, int):
        # Whole results stay integers; anything else becomes a float.
        whole, rest = divmod(num, den)
        if rest:
            return num / den
        return whole if kind is int else kind(whole)
    if issubclass(kind, float):
        value = num / den
        return value if kind is float else kind(value)
    if _is_decimal(kind):
        return kind(num) / kind(den)
    if issubclass(kind, Fraction):
        return kind(num, den)
    return kind(Fraction(num, den))


def _unbounded(values):
    """What adding up the non-finite values would give: the first NaN, a NaN
    when infinities of both signs meet, else the infinity."""
    first = values[0]
    for v in values:
        if v != v:
            return v
    for v in values:
        if (v > 0) != (first > 0):
            return first + v
    return first


class _Sample:
    """Data read once as integer numerators over one common denominator.

    The mean comes from a first pass over the numerators; squared deviations,
    from the mean or from a given centre, from a second one.  Infinities and
    NaNs have no numerator: they are kept apart in `odd`."""

    __slots__ = ('tops', 'scale', 'odd', 'readers')

    def __init__(self, data):
        readers = _Readers()
        pairs = []
        odd = []
        for x in data:
            pair = readers.ratio(x)
            if pair is None:
                odd.append(x)
            else:
                pairs.append(pair)
        scale = math.lcm(*{d for _, d in pairs})
        self.tops = [n * (scale // d) for n, d in pairs]
        self.scale = scale
        self.odd = odd
        self.readers = readers

    def __len__(self):
        return len(self.tops) + len(self.odd)

    def kind(self):
        return _result_kind(list(self.readers))

    def mean(self):
        """The exact mean of the finite values as (numerator, denominator)."""
        return sum(self.tops), len(self.tops) * self.scale

    def squares(self, centre=None):
        """Sum of squared deviations from centre (the mean when None) as an
        exact (numerator, denominator) pair, or None when a non-finite value
        (in the data or the centre) decides the result; see unbounded()."""
        if centre is None:
            if self.odd:
                return None
            # In units of 1/scale the mean is total/count.
            at, per = self.mean()[0], len(self.tops)
        else:
            pair = self.readers.ratio(centre)
            if pair is None or self.odd:
                return None
            at, per = pair[0] * self.scale, pair[1]
        # (x - c) in units of 1/(scale * per) is top * per - at.
        return sum((t * per - at) ** 2 for t in self.tops), (self.scale * per) ** 2

    def unbounded(self, centre=None):
        """The non-finite spread: NaN or an infinity."""
        if centre is None:
            return abs(_unbounded(self.odd))
        # Every squared deviation from a given centre is +inf or NaN; an
        # infinite centre is infinitely far from each finite value too.
        gaps = [abs(x - centre) for x in self.odd]
        if self.readers.ratio(centre) is None:
            gaps.append(abs(centre))
        return _unbounded(gaps)


def _float_sqrt(p, q):
    """The float nearest to the square root of p/q (integers, p >= 0, q > 0)."""
    if not p:
        return 0.0
    # A first guess from the ratio brought near 1 by an even power of two ...
    half = (p.bit_length() - q.bit_length()) // 2
    if half >= 0:
        near = p / (q << 2 * half)
    else:
        near = (p << -2 * half) / q
    y = math.ldexp(math.sqrt(near), half)
    # ... then moved float by float until the square root lies between the
    # midpoints to its neighbours (a tie goes to the even significand).
    while True:
        up = math.nextafter(y, math.inf)
        if up != math.inf:
            side = _square_against(y, up, p, q)
            if side < 0 or (side == 0 and _odd_significand(y)):
                y = up
                continue
        if y:
            down = math.nextafter(y, 0.0)
            side = _square_against(down, y, p, q)
            if side > 0 or (side == 0 and _odd_significand(y)):
                y = down
                continue
        return y


def _square_against(a, b, p, q):
    """Sign of ((a + b) / 2)**2 - p/q for finite floats a, b."""
    an, ad = a.as_integer_ratio()
    bn, bd = b.as_integer_ratio()
    top = an * bd + bn * ad
    bottom = 2 * ad * bd
    left = top * top * q
    right = p * bottom * bottom
    return (left > right) - (left < right)


def _odd_significand(y):
    return (y / math.ulp(y)) % 2 == 1


def _is_decimal(kind):
    # Decimals exist only once the decimal module is loaded, so this module
    # leaves loading it (which costs several times this whole module) to the
    # program that uses them.
    decimal = sys.modules.get("decimal")
    return decimal is not None and issubclass(kind, decimal.Decimal)


def _decimal_sqrt(p, q):
    """The square root of p/q (integers, p >= 0, q > 0) as a Decimal, rounded
    once by the current context."""
    from decimal import MAX_EMAX, MIN_EMIN, Context, Decimal, getcontext
    if not p:
        return Decimal(0)
    context = getcontext()
    digits = context.prec
    wide = Context(prec=digits + 4, Emax=MAX_EMAX, Emin=MIN_EMIN)
    guess = wide.sqrt(wide.divide(Decimal(p), Decimal(q)))
    # Write the guess as c * 10**e with c of `digits` digits, then correct c
    # until (c * 10**e)**2 <= p/q < ((c + 1) * 10**e)**2.
    _, figures, e = guess.as_tuple()
    c = int(''.join(map(str, figures)))
    spare = len(figures) - digits
    if spare >= 0:
        c //= 10 ** spare
    else:
        c *= 10 ** -spare
    e += spare

    def square_side(k, exponent, times=1):
        # Sign of (k * 10**exponent)**2 - times * p/q.
        if exponent >= 0:
            left, right = k * k * q * 10 ** (2 * exponent), times * p
        else:
            left, right = k * k * q, times * p * 10 ** (-2 * exponent)
        return (left > right) - (left < right)

    while True:
        if square_side(c, e) > 0:
            c -= 1
        elif square_side(c + 1, e) <= 0:
            c += 1
        elif c < 10 ** (digits - 1):
            c, e = c * 10, e - 1
        elif c >= 10 ** digits:
            c, e = c // 10, e + 1
        else:
            break
    # Where the root lies in [c, c + 1) decides the rounding: a quarter, a
    # half or three quarters of the way stand for below, at and above the
    # midpoint, and let the context round in its own mode.
    if not square_side(c, e):
        # An exact root: drop the trailing zeros after the point.
        while e < 0 and not c % 10:
            c, e = c // 10, e + 1
        return context.plus(Decimal(f'{c}E{e}'))
    # ((c + 1/2) * 10**e)**2 against p/q, both sides times four.
    tail = 50 - 25 * square_side(2 * c + 1, e, 4)
    return context.plus(Decimal(f'{c * 100 + tail}E{e - 2}'))


# ---- averages -------------------------------------------------------------

def mean(data):
    """Arithmetic mean of data, computed exactly and kept in the data's type."""
    sample = _Sample(data)
    n = len(sample)
    if not n:
        raise StatisticsError('mean requires at least one data point')
    kind = sample.kind()
    if sample.odd:
        return _unbounded(sample.odd) / n
    total, den = sample.mean()
    return _deliver(total, den, kind)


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
    # One pass sorts the data: the logs of the finite positive values go
    # into a sum, and the values that settle the answer by themselves (a
    # zero, an infinity, a NaN) are only noted. Negative values are refused
    # where they are met.
    logs = []
    settling = set()
    for x in data:
        if x > 0:
            if x == math.inf:
                settling.add('inf')
            else:
                logs.append(math.log(x))
        elif x == 0:
            settling.add('zero')
        elif x != x:
            settling.add('nan')
        else:
            raise StatisticsError('No negative inputs allowed', x)
    if settling:
        # A zero factor wins, unless an infinite one makes the product
        # undefined; a NaN poisons everything.
        if 'nan' in settling or settling == {'zero', 'inf'}:
            return math.nan
        return 0.0 if 'zero' in settling else math.inf
    if not logs:
        raise StatisticsError('Must have a non-empty dataset')
    return math.exp(math.fsum(logs) / len(logs))


def harmonic_mean(data, weights=None):
    """Harmonic mean of non-negative data, optionally weighted.

    Zero in the data gives 0 at once, without looking at the later values."""
    data = _as_list(data)
    n = len(data)
    if not n:
        raise StatisticsError('harmonic_mean requires at least one data point')
    if weights is None:
        pairs = zip(data, (1,) * n)
    else:
        weights = _as_list(weights)
        if len(weights) != n:
            raise StatisticsError('Number of weights does not match data size')
        pairs = zip(data, weights)
    # One exact pass builds the sum of the weights and the sum of w/x.
    readers = _Readers()
    weight_sum = Fraction(0)
    inverse_sum = Fraction(0)
    whole_terms = False # some w/x has integer w and x: a float term
    spoilt = None       # a NaN that the result becomes
    endless = None      # an infinite value with positive weight
    for x, w in pairs:
        if x < 0 or w < 0:
            raise StatisticsError('harmonic mean does not support negative values')
        xr = readers.ratio(x)
        wr = readers.ratio(w)
        if wr is None:
            # An infinite or NaN weight leaves the mean undefined.
            spoilt = w - w
            continue
        if not wr[0]:
            continue
        if isinstance(x, int) and isinstance(w, int):
            whole_terms = True
        weight_sum += Fraction(*wr)
        if xr is None:
            if x != x:
                spoilt = x
            else:
                endless = x     # adds w to the weights and nothing to w/x
        elif not xr[0]:
            return 0
        else:
            inverse_sum += Fraction(wr[0] * xr[1], wr[1] * xr[0])
    kinds = list(readers)
    if whole_terms and (weights is not None or n > 1):
        # w/x of integers is a float; only a lone unweighted value is its own
        # harmonic mean and keeps its type.
        kinds.append(float)
    kind = _result_kind(kinds)
    if spoilt is not None:
        return spoilt
    if not inverse_sum:
        if endless is not None:
            return endless
        raise StatisticsError('Weighted sum must be positive')
    ratio = weight_sum / inverse_sum
    return _deliver(ratio.numerator, ratio.denominator, kind)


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


def _as_float(value):
    """value as a float; anything float() refuses is a TypeError here."""
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError('Value cannot be converted to a float') from None


def median_grouped(data, interval=1):
    """Median of data grouped in classes of width `interval`, each value being
    the midpoint of its class, interpolated within the median class."""
    ordered = sorted(data)
    n = len(ordered)
    if not n:
        raise StatisticsError('no median for empty data')
    middle = ordered[n // 2]
    width = _as_float(interval)
    centre = _as_float(middle)
    # The median class holds the values equal to the middle one; count it
    # and the values below it.
    below = inside = 0
    for value in ordered:
        if value < middle:
            below += 1
        elif value == middle:
            inside += 1
        else:
            break
    return (centre - width / 2) + width * (n / 2 - below) / inside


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


def _value_at(ordered, position, n):
    """The value at the 1-based rational position position/n of the ordered
    data, on the straight line through the neighbouring points."""
    m = len(ordered)
    if m == 1:
        # One point: the line is flat.
        return ordered[0]
    if position < n:
        # Before the first point: extend the line through the first two.
        left = 1
    elif position >= m * n:
        # At or after the last point: the line through the last two.
        left = m - 1
    else:
        left = position // n
    # Weights of the neighbours, in n-ths; outside the data one is negative.
    step = position - left * n
    return (ordered[left - 1] * (n - step) + ordered[left] * step) / n


def quantiles(data, *, n=4, method='exclusive'):
    """n - 1 cut points dividing data into n intervals of equal probability.

    'exclusive' treats data as a sample of a larger population (it may give
    cut points outside the data); 'inclusive' treats it as the population."""
    if n < 1:
        raise StatisticsError('n must be at least 1')
    if method == 'inclusive':
        # Cut i lies at 1 + i*(m-1)/n: the ends are the smallest and the
        # largest value.
        def position(i, m):
            return n + i * (m - 1)
    elif method == 'exclusive':
        # Cut i lies at i*(m+1)/n, which may fall before the first or after
        # the last value.
        def position(i, m):
            return i * (m + 1)
    else:
        raise ValueError(f'Unknown method: {method!r}')
    ordered = sorted(data)
    m = len(ordered)
    if not m:
        raise StatisticsError('must have at least one data point')
    return [_value_at(ordered, position(i, m), n) for i in range(1, n)]


# ---- spread ---------------------------------------------------------------
# The population forms divide the squared deviations by n, the sample forms
# by n - 1; the standard deviations take one correctly rounded root of that
# exact ratio.

def _deviations(data, centre, least, name):
    """(sample, count, squares, kind) for a spread function called `name`
    that needs at least `least` values; squares is None when infinities or
    NaNs decide the result."""
    sample = _Sample(data)
    n = len(sample)
    if n < least:
        needed = 'one data point' if least == 1 else 'two data points'
        raise StatisticsError(f'{name} requires at least {needed}')
    squares = sample.squares(centre)
    # Read after squares(): a given centre's type counts towards the kind.
    return sample, n, squares, sample.kind()


def _root(p, q, kind):
    if _is_decimal(kind):
        return _decimal_sqrt(p, q)
    return _float_sqrt(p, q)


def pvariance(data, mu=None):
    """Population variance of data (at least one value); mu may give the mean."""
    sample, n, squares, kind = _deviations(data, mu, 1, 'pvariance')
    if squares is None:
        return sample.unbounded(mu)
    return _deliver(squares[0], squares[1] * n, kind)


def variance(data, xbar=None):
    """Sample variance of data (at least two values); xbar may give the mean."""
    sample, n, squares, kind = _deviations(data, xbar, 2, 'variance')
    if squares is None:
        return sample.unbounded(xbar)
    return _deliver(squares[0], squares[1] * (n - 1), kind)


def pstdev(data, mu=None):
    """Population standard deviation: the square root of pvariance(data, mu)."""
    sample, n, squares, kind = _deviations(data, mu, 1, 'pstdev')
    if squares is None:
        return sample.unbounded(mu)
    return _root(squares[0], squares[1] * n, kind)


def stdev(data, xbar=None):
    """Sample standard deviation: the square root of variance(data, xbar)."""
    sample, n, squares, kind = _deviations(data, xbar, 2, 'stdev')
    if squares is None:
        return sample.unbounded(xbar)
    return _root(squares[0], squares[1] * (n - 1), kind)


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
    a = float(a)
    b = float(b)
    if not (math.isfinite(a) and math.isfinite(b)):
        return math.sqrt(a) * math.sqrt(b)
    an, ad = a.as_integer_ratio()
    bn, bd = b.as_integer_ratio()
    return _float_sqrt(an * bn, ad * bd)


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
    # One division of the two sums, then one conversion: exact data
    # (ints, Fractions, Decimals through the origin) round once.
    slope = float(math.sumprod(dx, dy) / spread)
    if proportional:
        return LinearRegression(slope=slope, intercept=0.0)
    return LinearRegression(slope=slope, intercept=y_centre - slope * x_centre)


# ---- kernel density estimation -------------------------------------------

_ROOT_TAU = math.sqrt(math.tau)
_ROOT_TWO = math.sqrt(2.0)
_HALF_PI = math.pi / 2

# Every kernel below is a distribution of unit scale centred on zero, and its
# density and cumulative functions are right for any real t: each bounded
# kernel tests t against [-1, 1] first, so that beyond it the density is
# 0.0 and the cumulative exactly 0.0 or 1.0.


def _normal_density(t):
    return math.exp(-0.5 * t * t) / _ROOT_TAU


def _normal_cumulative(t):
    # erfc keeps its relative accuracy far into the lower tail.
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
    return 0.5 if -1.0 <= t <= 1.0 else 0.0


def _box_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    return 0.5 * t + 0.5


def _box_inverse(p):
    return 2.0 * p - 1.0


def _tent_density(t):
    if t <= -1.0 or t >= 1.0:
        return 0.0
    return 1.0 + t if t < 0.0 else 1.0 - t


def _tent_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    if t < 0.0:
        return 0.5 * (1.0 + t) * (1.0 + t)
    return 1.0 - 0.5 * (1.0 - t) * (1.0 - t)


def _tent_inverse(p):
    if p < 0.5:
        return math.sqrt(2.0 * p) - 1.0
    return 1.0 - math.sqrt(2.0 - 2.0 * p)


def _parabola_density(t):
    if t <= -1.0 or t >= 1.0:
        return 0.0
    return 0.75 * (1.0 - t * t)


def _parabola_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    return 0.25 * (2.0 + t * (3.0 - t * t))


def _parabola_inverse(p):
    # Root in [-1, 1] of t^3 - 3t + 4p - 2 = 0, by the triple-angle identity.
    return 2.0 * math.sin(math.asin(2.0 * p - 1.0) / 3.0)


def _quartic_density(t):
    if t <= -1.0 or t >= 1.0:
        return 0.0
    s = 1.0 - t * t
    return 0.9375 * s * s


def _quartic_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    u = t * t
    return 0.5 + t * (0.9375 + u * (-0.625 + u * 0.1875))


def _triweight_density(t):
    if t <= -1.0 or t >= 1.0:
        return 0.0
    s = 1.0 - t * t
    return 1.09375 * s * s * s


def _triweight_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
    u = t * t
    return 0.5 + 1.09375 * t * (1.0 + u * (-1.0 + u * (0.6 - u / 7.0)))


def _cosine_density(t):
    if t < -1.0 or t > 1.0:
        return 0.0
    return 0.25 * math.pi * math.cos(_HALF_PI * t)


def _cosine_cumulative(t):
    if t <= -1.0:
        return 0.0
    if t >= 1.0:
        return 1.0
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


class _Shape:
    """A kernel: its density, its cumulative distribution and the inverse
    of that (the quantile function, which kde_random draws through)."""

    __slots__ = ('density', 'cumulative', 'quantile')

    def __init__(self, density, cumulative, quantile=None):
        self.density = density
        self.cumulative = cumulative
        self.quantile = quantile or _newton_inverse(cumulative, density)


_SHAPES = {name: shape for names, shape in (
    (('normal', 'gauss'), _Shape(_normal_density, _normal_cumulative, _normal_inverse)),
    (('logistic',), _Shape(_logistic_density, _logistic_cumulative, _logistic_inverse)),
    (('sigmoid',), _Shape(_sigmoid_density, _sigmoid_cumulative, _sigmoid_inverse)),
    (('rectangular', 'uniform'), _Shape(_box_density, _box_cumulative, _box_inverse)),
    (('triangular',), _Shape(_tent_density, _tent_cumulative, _tent_inverse)),
    (('parabolic', 'epanechnikov'),
     _Shape(_parabola_density, _parabola_cumulative, _parabola_inverse)),
    (('quartic', 'biweight'), _Shape(_quartic_density, _quartic_cumulative)),
    (('triweight',), _Shape(_triweight_density, _triweight_cumulative)),
    (('cosine',), _Shape(_cosine_density, _cosine_cumulative, _cosine_inverse)),
) for name in names}


def _kde_inputs(data, h, kernel):
    """Check the arguments of kde and kde_random, every data value included,
    and return the data as a new list with the kernel's _Shape."""
    shape = _SHAPES.get(kernel)
    if shape is None:
        raise StatisticsError(f'Unknown kernel name: {kernel!r}')
    if h <= 0.0:
        raise StatisticsError('Bandwidth h must be positive')
    points = list(data)
    for value in points:
        if not isinstance(value, (int, float)):
            raise TypeError('Data sequence must contain ints or floats')
    if not points:
        raise StatisticsError('Empty data sequence')
    return points, shape


def _settled_prefix(count, settled):
    """How many of the indices 0 .. count-1 pass settled(), given that those
    passing come first."""
    low, high = 0, count
    while low < high:
        middle = (low + high) // 2
        if settled(middle):
            low = middle + 1
        else:
            high = middle
    return low


class _Runs:
    """The data of an estimate in ascending order, seen as runs of `size`
    consecutive values, size being about sqrt(n) (the last run may be short).

    A kernel's density never rises away from its centre and its cumulative
    never falls, so a call at the end of a run nearest x can speak for the
    whole run: an exact 0.0 there means 0.0 for all of it, and for the
    cumulative an exact 1.0 means 1.0 for all of it.  The runs settled this
    way form a block at each end (bounded kernels settle one bandwidth from
    x, the others only where they underflow or round to 1.0); binary
    searches over the runs find the two blocks, and only the runs between
    them are summed point by point."""

    __slots__ = ('ordered', 'size', 'runs', 'has_nan')

    def __init__(self, points):
        self.has_nan = any(p != p for p in points)
        self.ordered = ordered = sorted(points)
        self.size = max(16, math.isqrt(len(ordered)))
        self.runs = -(-len(ordered) // self.size)

    def _first(self, i):
        return self.ordered[i * self.size]

    def _last(self, i):
        return self.ordered[min((i + 1) * self.size, len(self.ordered)) - 1]

    def density_sum(self, density, x, h):
        def zero_at_left(i):          # run i lies at or left of x, at 0.0
            t = (x - self._last(i)) / h
            return t >= 0.0 and density(t) == 0.0

        def not_zero_at_right(i):     # run i is not right of x at 0.0
            t = (x - self._first(i)) / h
            return t > 0.0 or density(t) != 0.0

        start = _settled_prefix(self.runs, zero_at_left)
        stop = _settled_prefix(self.runs, not_zero_at_right)
        size = self.size
        return sum(density((x - p) / h) for p in self.ordered[start * size:stop * size])

    def cumulative_sum(self, cumulative, x, h):
        def one(i):
            return cumulative((x - self._last(i)) / h) == 1.0

        def not_zero(i):
            return cumulative((x - self._first(i)) / h) != 0.0

        size = self.size
        start = _settled_prefix(self.runs, one) * size
        stop = _settled_prefix(self.runs, not_zero) * size
        return min(start, len(self.ordered)) + sum(
            cumulative((x - p) / h) for p in self.ordered[start:stop])


def kde(data, h, kernel='normal', *, cumulative=False):
    """Kernel density estimate of data with bandwidth h.

    Returns a function of x giving the estimated density, or with
    cumulative=True the estimated cumulative distribution."""
    points, shape = _kde_inputs(data, h, kernel)
    runs = _Runs(points)
    if cumulative:
        total, fn, scale = runs.cumulative_sum, shape.cumulative, len(points)
    else:
        total, fn, scale = runs.density_sum, shape.density, len(points) * h

    def estimate(x):
        # A NaN among the data or at x makes the whole sum NaN.
        if runs.has_nan or x != x:
            return math.nan
        return total(fn, x, h) / scale

    estimate.__doc__ = (f'{"CDF" if cumulative else "PDF"} estimate '
                        f'with {h=!r} and {kernel=!r}')
    return estimate


def kde_random(data, h, kernel='normal', *, seed=None):
    """Function drawing random values from the kernel density estimate of data
    with bandwidth h; a seed makes the draws reproducible."""
    points, shape = _kde_inputs(data, h, kernel)
    source = random.Random(seed)
    pick = source.choice
    uniform = source.random
    quantile = shape.quantile

    def draw():
        return pick(points) + h * quantile(uniform())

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
        sample = _Sample(data)
        n = len(sample)
        if n < 2:
            raise StatisticsError('stdev requires at least two data points')
        squares = sample.squares()
        if squares is None:
            return cls(float(_unbounded(sample.odd) / n), float(sample.unbounded()))
        total, den = sample.mean()
        return cls(total / den, _float_sqrt(squares[0], squares[1] * (n - 1)))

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

    # Probabilities.  pdf, cdf and zscore all work on the standard score
    # z = (x - mu) / sigma: the density is the unit normal density of z
    # shrunk by sigma, the cumulative is the unit normal cumulative of z.

    def _standard_score(self, x, caller):
        scale = self._scale
        if not scale:
            raise StatisticsError(f'{caller}() not defined when sigma is zero')
        return (x - self._loc) / scale

    def pdf(self, x):
        """Probability density at x."""
        return _normal_density(self._standard_score(x, 'pdf')) / self._scale

    def cdf(self, x):
        """Probability that a value drawn from the distribution is at most x."""
        return _normal_cumulative(self._standard_score(x, 'cdf'))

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
        return self._standard_score(x, 'zscore')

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
