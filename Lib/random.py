"""Pseudo-random numbers.

Integers, picks from sequences, samples and draws from common real-valued
distributions, taken either from a seedable Mersenne Twister (Random, and
the module-level functions) or from the operating system (SystemRandom).
"""

# How this module is put together
# -------------------------------
# Every raw draw comes from the native _random.Random that Random extends:
# random() gives floats of 53 bits, getrandbits(k) gives k bits.  Python adds
# one attribute, gauss_next, where gauss() parks the second deviate of each
# pair, and getstate() returns the words, that deviate and a format number.
#
# Integer indices (randrange, randint, choice, shuffle, sample) come from an
# index source: a function (rng, n) chosen for a generator class by _index_source().
# Which kind it is depends on the generator's class and is worked out the
# first time that class needs one, then remembered in _picker_kinds: if the
# class's MRO reaches a getrandbits definition no later than a random()
# definition, indices are exact bit draws with rejection; otherwise they are
# scaled floats.  A subclass that swaps in its own random() but keeps the
# inherited getrandbits therefore draws integers from its random().
#
# choices and the distributions call random() directly.  SystemRandom
# replaces both raw sources with os.urandom and keeps no state.  The
# module-level functions are bound methods of one hidden generator, _shared,
# made at import time and reseeded in a forked child.
#
# A seed fixes the sequence only while each method keeps drawing the same
# bits in the same order under the same rejection rule, so none of that may
# change.

import os as _os
from _collections_abc import Sequence as _Sequence
from _random import Random as _NativeRandom
from _weakref import ref as _weak_ref
from bisect import bisect_right as _bisect_right
from itertools import accumulate as _accumulate
from math import (acos as _acos, ceil as _ceil, cos as _cos, e as _E,
                  exp as _exp, fabs as _fabs, floor as _floor,
                  isfinite as _isfinite, lgamma as _lgamma, log as _log,
                  log2 as _log2, pi as _PI, sin as _sin, sqrt as _sqrt)
from operator import index as _as_int

__all__ = [
    "Random", "SystemRandom",
    "betavariate", "binomialvariate", "choice", "choices", "expovariate",
    "gammavariate", "gauss", "getrandbits", "getstate", "lognormvariate",
    "normalvariate", "paretovariate", "randbytes", "randint", "random",
    "randrange", "sample", "seed", "setstate", "shuffle", "triangular",
    "uniform", "vonmisesvariate", "weibullvariate",
]

_FLOAT_SPAN = 1 << 53   # random() carries 53 bits: random() * _FLOAT_SPAN is an int
_TAU = 2.0 * _PI
_KM_SCALE = 4 * _exp(-0.5) / _sqrt(2.0)   # Kinderman-Monahan ratio bound
_CHENG_LOG4 = _log(4.0)                   # Cheng's gamma method constants
_CHENG_SQUEEZE = 1.0 + _log(4.5)
_STATE_FORMAT = 3


# -- index sources -------------------------------------------------------------

def _bit_index(rng, n):
    # Exact indices: take just enough bits to cover n, again while too big.
    draw = rng.getrandbits
    width = n.bit_length()
    value = draw(width)
    while value >= n:
        value = draw(width)
    return value


def _float_index(rng, n):
    # Indices from a 53-bit float.  Floats at or above the largest multiple
    # of n below 2**53 are discarded so each index is equally likely.
    draw = rng.random
    if n >= _FLOAT_SPAN:
        import warnings
        warnings.warn("random() supplies only 53 bits, too few to pick "
                      "evenly among this many values; define getrandbits() "
                      "on the generator class to lift the limit")
        return _floor(draw() * n)
    cutoff = (_FLOAT_SPAN - _FLOAT_SPAN % n) / _FLOAT_SPAN
    x = draw()
    while x >= cutoff:
        x = draw()
    return _floor(x * _FLOAT_SPAN) % n


# Weak reference to a generator class -> the index function it was given.  An
# entry leaves when its class is collected.
_picker_kinds = {}


def _drop_picker_kind(dead):
    _picker_kinds.pop(dead, None)


def _picker_kind(cls):
    mro = cls.__mro__

    def depth(name):
        return next((i for i, klass in enumerate(mro) if name in vars(klass)),
                    len(mro))
    return _bit_index if depth("getrandbits") <= depth("random") else _float_index


def _index_source(cls):
    """Return the function (rng, n) -> uniform int in range(n) for generators
    of class cls."""
    if cls is Random:
        return _bit_index   # the common case needs no lookup
    make = _picker_kinds.get(_weak_ref(cls))
    if make is None:
        make = _picker_kind(cls)
        _picker_kinds[_weak_ref(cls, _drop_picker_kind)] = make
    return make


# -- seeds and saved states ----------------------------------------------------

def _seed_text_v1(text):
    # The seed older releases derived from a str or bytes (version 1).
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    acc = ord(text[0]) << 7 if text else 0
    for ch in text:
        acc = ((1000003 * acc) ^ ord(ch)) & 0xFFFFFFFFFFFFFFFF
    return acc ^ len(text)


def _seed_bytes_v2(data):
    # Version 2: the bytes followed by their SHA-512 digest, read as one
    # big-endian integer, so every bit of the input reaches the key.
    from _sha512 import sha512
    if isinstance(data, str):
        data = data.encode()
    return int.from_bytes(data + sha512(data).digest(), "big")


# A saved state is (format, words, spare normal deviate).  Each format we
# can still read has a reader that checks its own layout and hands back the
# words for the native generator together with the spare deviate.

def _read_current_state(state):
    # The layout getstate() writes today; the native setstate vets the words.
    _, words, spare = state
    return words, spare


def _read_signed_state(state):
    # An earlier layout: the same three fields, but a word could have been
    # stored as a negative number (its 32 bits taken as signed).  Only whole
    # numbers make sense here; each is reduced to its low 32 bits.
    _, words, spare = state
    unsigned = []
    for word in words:
        if not isinstance(word, int):
            raise TypeError("state words must be integers")
        unsigned.append(word & 0xFFFFFFFF)
    return tuple(unsigned), spare


_STATE_READERS = {
    _STATE_FORMAT: _read_current_state,
    2: _read_signed_state,
}


def _revive(cls, state):
    # Unpickling target named by Random.__reduce__.
    rng = cls()
    rng.setstate(state)
    return rng


# -- weighted picks ------------------------------------------------------------

def _weight_ladder(weights, cum_weights, size):
    # choices() with weights: the ascending totals that a draw is bisected
    # into, and the float that scales random() to their range.  Relative
    # weights are summed step by step here; cumulative ones are used as given.
    if weights is None:
        ladder = cum_weights
    elif cum_weights is None:
        ladder = list(_accumulate(weights))
    else:
        raise TypeError("Cannot specify both weights and cumulative weights")
    if len(ladder) != size:
        raise ValueError("The number of weights does not match the population")
    reach = ladder[-1] + 0.0
    if reach <= 0.0:
        fault = "greater than zero"
    elif _isfinite(reach):
        return ladder, reach
    else:
        fault = "finite"
    raise ValueError("Total of weights must be " + fault)


# -- draws for binomialvariate -------------------------------------------------

def _binomial_by_gaps(draw, n, p):
    # Few expected successes: the gaps between successes are geometric, so
    # step from one to the next until the n trials are used up.
    gap_scale = _log2(1.0 - p)
    if not gap_scale:
        # 1 - p rounds to 1.0: no success can be told apart from none.
        return 0
    hits = trials = 0
    while True:
        trials += _floor(_log2(draw()) / gap_scale) + 1
        if trials > n:
            return hits
        hits += 1


def _btrs_constants(n, p):
    # Everything Hoermann's BTRS method needs for n trials at p <= 0.5,
    # worked out before the first draw.
    spread = _sqrt(n * p * (1.0 - p))
    b = 1.15 + 2.53 * spread
    a = -0.0873 + 0.0248 * b + 0.01 * p
    c = n * p + 0.5
    squeeze = 0.92 - 4.2 / b
    alpha = (2.83 + 5.1 / b) * spread
    log_odds = _log(p / (1.0 - p))
    mode = _floor((n + 1) * p)
    log_mode_weight = _lgamma(mode + 1) + _lgamma(n - mode + 1)
    return a, b, c, squeeze, alpha, log_odds, mode, log_mode_weight


def _binomial_btrs(draw, n, p):
    # Transformed rejection with a squeeze (Hoermann, 1993).
    a, b, c, squeeze, alpha, log_odds, mode, log_mode_weight = _btrs_constants(n, p)
    while True:
        u = draw() - 0.5
        us = 0.5 - _fabs(u)
        k = _floor((2.0 * a / us + b) * u + c)
        if k < 0 or k > n:
            continue
        v = draw()
        if us >= 0.07 and v <= squeeze:
            return k
        v *= alpha / (a / (us * us) + b)
        if _log(v) <= (log_mode_weight - _lgamma(k + 1) - _lgamma(n - k + 1)
                       + (k - mode) * log_odds):
            return k


class Random(_NativeRandom):
    """A Mersenne Twister generator with its own state.

    Subclass it to use another core generator: override random(), seed(),
    getstate() and setstate(), and optionally getrandbits() so that integer
    ranges are not limited to 53 bits.
    """

    VERSION = _STATE_FORMAT

    def __init__(self, seed=None):
        """Make a generator started from seed (see the seed method)."""
        self.seed(seed)
        self.gauss_next = None

    # -- integers ------------------------------------------------------------

    def randbytes(self, n):
        """Return n random bytes."""
        return self.getrandbits(n * 8).to_bytes(n, "little")

    def randrange(self, start, stop=None, step=1):
        """Return a random member of range(start, stop, step).

        With one argument, a random member of range(start).
        """
        low = _as_int(start)
        if stop is None:
            # range(start) alone; a step may not come without a stop.
            if type(step) is not int or step != 1:
                raise TypeError("Missing a non-None stop argument")
            if low <= 0:
                raise ValueError("empty range for randrange()")
            return _index_source(type(self))(self, low)
        high = _as_int(stop)
        stride = _as_int(step)
        if not stride:
            raise ValueError("zero step for randrange()")
        # The range holds (high - low) / stride members, rounded up; one
        # ceiling division covers both directions of travel.
        count = -((low - high) // stride)
        if count > 0:
            return low + stride * _index_source(type(self))(self, count)
        shown = (start, stop) if stride == 1 else (start, stop, step)
        raise ValueError("empty range in randrange(%s)" % ", ".join(map(str, shown)))

    def randint(self, a, b):
        """Return a random int N with a <= N <= b."""
        return self.randrange(a, b + 1)

    # -- sequences -----------------------------------------------------------

    def choice(self, seq):
        """Return a random element of the non-empty sequence seq."""
        size = len(seq)
        if not size:
            raise IndexError("Cannot choose from an empty sequence")
        return seq[_index_source(type(self))(self, size)]

    def shuffle(self, x):
        """Shuffle the mutable sequence x in place."""
        pick = _index_source(type(self))
        for last in range(len(x) - 1, 0, -1):
            other = pick(self, last + 1)
            x[last], x[other] = x[other], x[last]

    def sample(self, population, k, *, counts=None):
        """Return k distinct picks from the sequence population, in pick order.

        counts, when given, repeats each element of population that many
        times.  Use a range to sample from a large span of integers.
        """
        if not isinstance(population, _Sequence):
            raise TypeError("Population must be a sequence.  "
                            "For dicts or sets, use sorted(d).")
        size = len(population)
        if counts is not None:
            # Sample slots of the expanded population, then map each slot to
            # the element whose run of copies holds it.
            bounds = list(_accumulate(counts))
            if len(bounds) != size:
                raise ValueError("The number of counts does not match the population")
            total = bounds[-1] if size else 0
            if not isinstance(total, int):
                raise TypeError("Counts must be integers")
            if total <= 0:
                raise ValueError("Total of counts must be greater than zero")
            return [population[_bisect_right(bounds, slot, 0, size - 1)]
                    for slot in self.sample(range(total), k)]
        if not 0 <= k <= size:
            raise ValueError("Sample larger than population or is negative")
        pick = _index_source(type(self))
        picked = []
        # Small populations: draw from a shrinking copy.  Large ones: draw
        # positions from the whole population and redraw repeats.
        limit = 21 + (4 ** _ceil(_log(3 * k, 4)) if k > 5 else 0)
        if size <= limit:
            pool = list(population)
            for left in range(size, size - k, -1):
                j = pick(self, left)
                picked.append(pool[j])
                pool[j] = pool[left - 1]
        else:
            seen = set()
            while len(picked) < k:
                j = pick(self, size)
                while j in seen:
                    j = pick(self, size)
                seen.add(j)
                picked.append(population[j])
        return picked

    def choices(self, population, weights=None, *, cum_weights=None, k=1):
        """Return k picks from population, with replacement.

        weights gives relative weights and cum_weights running totals of
        them; without either every element is equally likely.
        """
        size = len(population)
        if cum_weights is None and isinstance(weights, int):
            # choices(seq, 3) almost surely meant k=3; only an int that
            # cannot be iterated is taken for such a slip.
            try:
                iter(weights)
            except TypeError:
                raise TypeError("The number of choices must be a keyword "
                                f"argument: k={weights}") from None
        if weights is None and cum_weights is None:
            ladder, scale = None, size
        else:
            ladder, scale = _weight_ladder(weights, cum_weights, size)
            last = size - 1
        # A pick scales one random() to the range of indices or of totals:
        # without weights its floor is the index, with them the index is
        # where it falls among the totals (never past the last element).
        draw = self.random
        picks = []
        for _ in range(k):
            spot = draw() * scale
            picks.append(population[_floor(spot) if ladder is None
                                    else _bisect_right(ladder, spot, 0, last)])
        return picks

    # -- discrete distributions ----------------------------------------------

    def binomialvariate(self, n=1, p=0.5):
        """Binomial distribution: successes in n trials of probability p."""
        if n < 0:
            raise ValueError("n must be non-negative")
        if not 0.0 < p < 1.0:
            if p == 0.0:
                return 0
            if p == 1.0:
                return n
            raise ValueError("p must be in the range 0.0 <= p <= 1.0")
        draw = self.random
        if n == 1:
            return 1 if draw() < p else 0
        if p > 0.5:
            return n - self.binomialvariate(n, 1.0 - p)
        if n * p < 10.0:
            return _binomial_by_gaps(draw, n, p)
        return _binomial_btrs(draw, n, p)

    # -- continuous distributions --------------------------------------------

    def uniform(self, a, b):
        """Return a random float between a and b."""
        return a + (b - a) * self.random()

    def triangular(self, low=0.0, high=1.0, mode=None):
        """Triangular distribution on [low, high] peaking at mode (default:
        the midpoint)."""
        # Inverse of the distribution function.  split is the share of the
        # area left of the mode; a draw below it lands on the rising side,
        # measured up from low, and one above it on the falling side,
        # measured down from high.
        u = self.random()
        if mode is None:
            split = 0.5
        else:
            rise = mode - low
            width = high - low
            if width == 0:
                return low      # no room for a mode: the interval is a point
            split = rise / width
        if u > split:
            # (low - high) rather than -(high - low): equal, except that a
            # point interval at -0.0 then gives 0.0 on both sides.
            return high + (low - high) * _sqrt((1.0 - u) * (1.0 - split))
        return low + (high - low) * _sqrt(u * split)

    def expovariate(self, lambd=1.0):
        """Exponential distribution with rate lambd (mean 1/lambd); a negative
        lambd gives values from minus infinity to 0."""
        return -_log(1.0 - self.random()) / lambd

    def paretovariate(self, alpha):
        """Pareto distribution with shape alpha."""
        return (1.0 - self.random()) ** (-1.0 / alpha)

    def weibullvariate(self, alpha, beta):
        """Weibull distribution with scale alpha and shape beta."""
        return alpha * (-_log(1.0 - self.random())) ** (1.0 / beta)

    def normalvariate(self, mu=0.0, sigma=1.0):
        """Normal distribution with mean mu and standard deviation sigma."""
        # Kinderman and Monahan's ratio-of-uniforms method.
        draw = self.random
        while True:
            u = draw()
            v = 1.0 - draw()
            z = _KM_SCALE * (u - 0.5) / v
            if z * z / 4.0 <= -_log(v):
                return mu + z * sigma

    def gauss(self, mu=0.0, sigma=1.0):
        """Normal distribution with mean mu and standard deviation sigma.

        Faster than normalvariate() but not safe to share between threads
        without a lock: deviates are made in pairs and the spare is kept on
        the generator.
        """
        # Box-Muller: one angle and one radius give two independent deviates.
        z = self.gauss_next
        self.gauss_next = None
        if z is None:
            draw = self.random
            angle = draw() * _TAU
            radius = _sqrt(-2.0 * _log(1.0 - draw()))
            z = _cos(angle) * radius
            self.gauss_next = _sin(angle) * radius
        return mu + z * sigma

    def lognormvariate(self, mu, sigma):
        """Log-normal distribution: its log is normal with mean mu and
        standard deviation sigma."""
        return _exp(self.normalvariate(mu, sigma))

    def gammavariate(self, alpha, beta):
        """Gamma distribution with shape alpha > 0 and scale beta > 0."""
        if alpha <= 0.0 or beta <= 0.0:
            raise ValueError("gammavariate: alpha and beta must be > 0.0")
        draw = self.random
        if alpha == 1.0:
            return -_log(1.0 - draw()) * beta
        if alpha > 1.0:
            # R. C. H. Cheng's rejection method (Applied Statistics, 1977).
            root = _sqrt(2.0 * alpha - 1.0)
            shift = alpha - _CHENG_LOG4
            slope = alpha + root
            while True:
                u = draw()
                if not 1e-7 < u < 0.9999999:
                    continue
                w = 1.0 - draw()
                v = _log(u / (1.0 - u)) / root
                x = alpha * _exp(v)
                z = u * u * w
                r = shift + slope * v - x
                if r + _CHENG_SQUEEZE - 4.5 * z >= 0.0 or r >= _log(z):
                    return x * beta
        # 0 < alpha < 1: Ahrens and Dieter's method GS.
        bound = (_E + alpha) / _E
        while True:
            p = bound * draw()
            x = p ** (1.0 / alpha) if p <= 1.0 else -_log((bound - p) / alpha)
            w = draw()
            if p > 1.0:
                if w <= x ** (alpha - 1.0):
                    return x * beta
            elif w <= _exp(-x):
                return x * beta

    def betavariate(self, alpha, beta):
        """Beta distribution with alpha > 0 and beta > 0; values in [0, 1]."""
        x = self.gammavariate(alpha, 1.0)
        if not x:
            return 0.0
        return x / (x + self.gammavariate(beta, 1.0))

    def vonmisesvariate(self, mu, kappa):
        """Von Mises distribution: an angle in [0, 2*pi) around mean angle mu
        with concentration kappa >= 0 (0 gives a uniform angle)."""
        # Best and Fisher's rejection method.
        draw = self.random
        if kappa <= 1e-6:
            return _TAU * draw()
        half = 0.5 / kappa
        rho = half + _sqrt(1.0 + half * half)
        while True:
            z = _cos(_PI * draw())
            d = z / (rho + z)
            u = draw()
            if u < 1.0 - d * d or u <= (1.0 - d) * _exp(d):
                break
        q = 1.0 / rho
        f = (q + z) / (1.0 + q * z)
        if draw() > 0.5:
            return (mu + _acos(f)) % _TAU
        return (mu - _acos(f)) % _TAU


    # -- seeding and saved state ---------------------------------------------

    def seed(self, a=None, version=2):
        """Reset the generator from a.

        None seeds from the operating system.  An int is used whole.  With
        version 2 a str, bytes or bytearray is turned into an int using all
        of its bits; version 1 repeats the weaker rule of old releases.  Only
        None, int, float, str, bytes and bytearray are accepted.
        """
        if version == 2 and isinstance(a, (str, bytes, bytearray)):
            a = _seed_bytes_v2(a)
        elif version == 1 and isinstance(a, (str, bytes)):
            a = _seed_text_v1(a)
        elif a is not None and not isinstance(a, (int, float, str, bytes, bytearray)):
            raise TypeError("The only supported seed types are:\n"
                            "None, int, float, str, bytes, and bytearray.")
        super().seed(a)
        self.gauss_next = None

    def getstate(self):
        """Return an object that setstate() takes to resume this sequence."""
        return (_STATE_FORMAT, super().getstate(), self.gauss_next)

    def setstate(self, state):
        """Resume the sequence saved by getstate()."""
        fmt = state[0]
        try:
            read = _STATE_READERS[fmt]
        except (KeyError, TypeError):
            raise ValueError("state with version %s passed to "
                             "Random.setstate() of version %s"
                             % (fmt, _STATE_FORMAT)) from None
        words, spare = read(state)
        super().setstate(words)
        self.gauss_next = spare

    def __reduce__(self):
        # Pickles and copies rebuild the generator from its saved state.
        return _revive, (type(self), self.getstate())


class SystemRandom(Random):
    """Random numbers from the operating system (os.urandom).

    It keeps no state: seed() does nothing and getstate() and setstate()
    raise NotImplementedError.  Sequences cannot be reproduced.
    """

    def random(self):
        """Return a float in [0.0, 1.0) with 53 random bits."""
        return (int.from_bytes(_os.urandom(7), "little") >> 3) / _FLOAT_SPAN

    def getrandbits(self, k):
        """Return a non-negative int with k random bits."""
        k = _as_int(k)
        if k < 0:
            raise ValueError("number of bits must be non-negative")
        size = (k + 7) // 8
        return int.from_bytes(_os.urandom(size), "little") >> (size * 8 - k)

    def randbytes(self, n):
        """Return n random bytes."""
        return _os.urandom(n)

    def seed(self, *args, **kwds):
        """Does nothing: the operating system's source takes no seed."""
        return None

    def getstate(self):
        """Not available: raises NotImplementedError."""
        raise NotImplementedError("System entropy source does not have state.")

    def setstate(self, state):
        """Not available: raises NotImplementedError."""
        raise NotImplementedError("System entropy source does not have state.")


# The generator behind the module-level functions: each lower-case name of
# __all__ is the bound method of the same name.
_shared = Random()
for _name in __all__:
    if _name.islower():
        globals()[_name] = getattr(_shared, _name)
del _name

if hasattr(_os, "register_at_fork"):
    # A forked child must not repeat its parent's numbers.
    _os.register_at_fork(after_in_child=_shared.seed)


def _lone_input_value(text):
    # A single bare input acts like an option: an integer N like -i N, a
    # float N like -f N; any other text is the one value to choose from.
    # Only the conversion may fail quietly: an error from the draw itself
    # (such as -i 0) must reach the user.
    for convert, draw in ((int, lambda n: randint(1, n)),
                          (float, lambda x: uniform(0, x))):
        try:
            number = convert(text)
        except ValueError:
            continue
        return draw(number)
    return text


def _command_line(argv=None):
    """Print one random value chosen by the command-line arguments."""
    import argparse
    parser = argparse.ArgumentParser(
        prog="python -m random",
        description="Print a random number or a random pick from the inputs.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("-c", "--choice", nargs="+",
                      help="print one of the given values")
    mode.add_argument("-i", "--integer", type=int, metavar="N",
                      help="print an integer from 1 to N inclusive")
    mode.add_argument("-f", "--float", type=float, metavar="N",
                      help="print a float from 0 to N")
    parser.add_argument("input", nargs="*",
                        help="with no option: one integer acts as -i, one "
                             "float as -f, anything else as -c")
    args = parser.parse_args(argv)
    if args.choice:
        value = choice(args.choice)
    elif args.integer is not None:
        value = randint(1, args.integer)
    elif args.float is not None:
        value = uniform(0, args.float)
    elif len(args.input) == 1:
        value = _lone_input_value(args.input[0])
    elif args.input:
        value = choice(args.input)
    else:
        value = random()
    print(value)
    return value


if __name__ == "__main__":
    _command_line()
