"""Decimal numbers, and arithmetic on them rounded under a context.

This module implements the General Decimal Arithmetic model: a Decimal is a
sign, an integer coefficient and a power-of-ten exponent, and every operation
is carried out exactly and then rounded to the precision of a Context, with
the rounding mode, the exponent limits and the signals (flags and traps) that
the context holds.

Coefficients are plain ints (backed by the big-number library), so the
arithmetic on them is fast; exp, ln, log10 and non-integral powers are
computed with integer fixed-point series and rounded correctly by repeating
the computation with more guard digits until the rounding is certain.

Threads: each thread has its own current context, kept in a threading.local
(there is no contextvars module yet, so HAVE_CONTEXTVAR is False and the
current context is per thread rather than per context variable).
"""

import math as _math
import numbers as _numbers
import sys as _sys
from collections import namedtuple as _namedtuple

try:
    import threading as _threading
except ImportError:  # pragma: no cover
    _threading = None

# The public names, grouped by role and sorted by name inside each group.
__all__ = [
    # bounds on Context settings and facts about this build
    'HAVE_CONTEXTVAR', 'HAVE_THREADS',
    'MAX_EMAX', 'MAX_PREC', 'MIN_EMIN', 'MIN_ETINY',
    # contexts and the functions that reach the current one
    'BasicContext', 'Context', 'DefaultContext', 'ExtendedContext',
    'getcontext', 'localcontext', 'setcontext',
    # conditions a Context can signal or trap
    'Clamped', 'ConversionSyntax', 'DecimalException', 'DivisionByZero',
    'DivisionImpossible', 'DivisionUndefined', 'FloatOperation', 'Inexact',
    'InvalidContext', 'InvalidOperation', 'Overflow', 'Rounded',
    'Subnormal', 'Underflow',
    # the number type and its tuple form
    'Decimal', 'DecimalTuple',
    # rounding modes a Context may hold
    'ROUND_05UP', 'ROUND_CEILING', 'ROUND_DOWN', 'ROUND_FLOOR',
    'ROUND_HALF_DOWN', 'ROUND_HALF_EVEN', 'ROUND_HALF_UP', 'ROUND_UP',
]

# Release of the General Decimal Arithmetic rules that the arithmetic here
# follows, as major and minor number.
_RULES_RELEASE = (1, 70)
__version__ = '%d.%02d' % _RULES_RELEASE

# Each rounding mode is named by its own string; the table below lists them
# by name, and Context checks settings against it.
_ROUNDINGS = (
    'ROUND_05UP', 'ROUND_CEILING', 'ROUND_DOWN', 'ROUND_FLOOR',
    'ROUND_HALF_DOWN', 'ROUND_HALF_EVEN', 'ROUND_HALF_UP', 'ROUND_UP')
(ROUND_05UP, ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR,
 ROUND_HALF_DOWN, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_UP) = _ROUNDINGS

HAVE_THREADS = _threading is not None
HAVE_CONTEXTVAR = False

if _sys.maxsize == 2**63 - 1:
    MAX_PREC = 999999999999999999
    MAX_EMAX = 999999999999999999
    MIN_EMIN = -999999999999999999
else:
    MAX_PREC = 425000000
    MAX_EMAX = 425000000
    MIN_EMIN = -425000000
MIN_ETINY = MIN_EMIN - (MAX_PREC - 1)


# ---------------------------------------------------------------- signals

class DecimalException(ArithmeticError):
    """Base class of the decimal signals."""


class Clamped(DecimalException):
    """The exponent of a result was altered to fit the context's limits."""


class InvalidOperation(DecimalException):
    """An invalid operation was performed; the result is NaN."""


class ConversionSyntax(InvalidOperation):
    """A string that is not a number was converted."""


class DivisionByZero(DecimalException, ZeroDivisionError):
    """A finite non-zero number was divided by zero."""


class DivisionImpossible(InvalidOperation):
    """The integer part of a division does not fit the precision."""


class DivisionUndefined(InvalidOperation, ZeroDivisionError):
    """Zero was divided by zero."""


class Inexact(DecimalException):
    """Non-zero digits were discarded by rounding."""


class InvalidContext(InvalidOperation):
    """The context was invalid for the operation."""


class Rounded(DecimalException):
    """Digits (possibly zeros) were discarded by rounding."""


class Subnormal(DecimalException):
    """The result's adjusted exponent is below Emin."""


class Overflow(Inexact, Rounded):
    """The result's exponent is too large to be represented."""


class Underflow(Inexact, Rounded, Subnormal):
    """A subnormal result was rounded inexactly."""


class FloatOperation(DecimalException, TypeError):
    """A float was mixed with Decimals in a constructor or comparison."""


# The signals a context keeps a flag and a trap for, in the order
# Context.__repr__ lists them.
_FLAG_ORDER = (InvalidOperation, FloatOperation, DivisionByZero, Overflow,
               Underflow, Subnormal, Inexact, Rounded, Clamped)


def _flag_of(condition):
    """The signal whose flag and trap stand for `condition`: the condition
    itself when it is a signal, else the nearest signal it derives from
    (InvalidOperation for the conditions that are finer cases of it)."""
    for cls in condition.__mro__:
        if cls in _FLAG_ORDER:
            return cls
    raise TypeError("%r is not a decimal condition" % (condition,))


def _signal(ctx, conds):
    """Set the flags of the conditions in conds; raise the first trapped one."""
    flags = ctx.flags
    traps = ctx.traps
    trapped = None
    for cond in conds:
        sig = _flag_of(cond)
        flags[sig] = True
        if traps[sig] and trapped is None:
            trapped = sig
    if trapped is not None:
        raise trapped([c for c in conds
                       if traps[_flag_of(c)]])


def _error(ctx, cond, result):
    _signal(ctx, (cond,))
    return result


# ---------------------------------------------------------------- int helpers

_P10 = [1]


def _pow10(k):
    """10**k for k >= 0; small powers are cached. The cache list is
    replaced, never extended in place, so threads always see a complete
    list."""
    global _P10
    p = _P10
    if k < len(p):
        return p[k]
    if k < 4200:
        p = list(p)
        v = p[-1]
        while len(p) <= k:
            v *= 10
            p.append(v)
        _P10 = p
        return v
    return 10 ** k


_pow10(64)


def _nd(n):
    """Number of decimal digits of the int n >= 0 (1 for 0)."""
    if n < 10000000000000000:
        if n < 10:
            return 1
        return len(str(n))
    d = (n.bit_length() - 1) * 301029995663981 // 1000000000000000
    return d + 2 if n >= _pow10(d + 1) else d + 1


def _int2str(n):
    """Decimal digits of n >= 0, without the int-to-str length limit."""
    if n.bit_length() < 13000:
        return str(n)
    nd = _nd(n)
    return _int2str_dc(n, nd)


def _int2str_dc(n, nd):
    # Divide and conquer: the low half gets exactly k digits (zero-filled).
    if nd <= 3000:
        return str(n)
    k = nd // 2
    hi, lo = divmod(n, _pow10(k))
    return _int2str_dc(hi, nd - k) + _int2str_dc(lo, k).rjust(k, '0')


def _str2int(s):
    """Value of a string of decimal digits, without the length limit."""
    if len(s) <= 4000:
        return int(s)
    k = len(s) // 2
    return _str2int(s[:-k]) * _pow10(k) + _str2int(s[-k:])


def _remove_factor(n, f, limit=-1):
    """(n / f**k, k) for the largest k (at most limit when limit >= 0)
    with f**k dividing n > 0; big runs go by repeated squaring."""
    if n % f or limit == 0:
        return n, 0
    count = 0
    powers = [(f, 1)]
    while True:
        p, k = powers[-1]
        if (limit >= 0 and count + k > limit) or n % p:
            break
        n //= p
        count += k
        if p.bit_length() * 2 > n.bit_length() + 2:
            break
        powers.append((p * p, k * 2))
    for p, k in reversed(powers):
        while (limit < 0 or count + k <= limit) and n % p == 0:
            n //= p
            count += k
    return n, count


def _strip_zeros(c, e, maxstrip=-1):
    """Remove trailing zeros of c (raising e), at most maxstrip of them."""
    if c == 0 or c % 10:
        return c, e
    c, k = _remove_factor(c, 10, maxstrip)
    return c, e + k


def _round_int(c, drop, sign, rounding, above=False):
    """Round c to a multiple of 10**drop (drop > 0), returning
    (c // 10**drop adjusted by the rounding, inexact).
    With above set, the value rounded is a little more than c (by less
    than one unit), so it is never exact and never a tie."""
    if drop > 4200 and drop > _nd(c) + 1:
        # every digit is discarded and the rest is below half a unit
        if c == 0 and not above:
            return 0, False
        q, r, half = 0, 1, -1
    else:
        p = _pow10(drop)
        q, r = divmod(c, p)
        if above:
            # r plus a fraction: at or past half exactly when r + r >= p,
            # since p is even
            half = 1 if r + r >= p else -1
        elif r == 0:
            return q, False
        else:
            half = (r + r > p) - (r + r < p)
    if rounding == ROUND_HALF_EVEN:
        inc = half > 0 or (half == 0 and q & 1)
    elif rounding == ROUND_DOWN:
        inc = False
    elif rounding == ROUND_HALF_UP:
        inc = half >= 0
    elif rounding == ROUND_UP:
        inc = True
    elif rounding == ROUND_CEILING:
        inc = not sign
    elif rounding == ROUND_FLOOR:
        inc = bool(sign)
    elif rounding == ROUND_HALF_DOWN:
        inc = half > 0
    else:  # ROUND_05UP
        inc = q % 5 == 0
    return (q + 1 if inc else q), True


# ---------------------------------------------------------------- Decimal

class DecimalTuple(_namedtuple('DecimalTuple', ('sign', 'digits', 'exponent'))):
    """What Decimal.as_tuple() returns: the sign (0 or 1), the digits of
    the coefficient, and the exponent, or 'F', 'n' or 'N' for an infinity,
    a quiet NaN or a signalling NaN."""

    __slots__ = ()


# A Decimal's _form packs its sign (bit 0: set when negative) with its kind
# (the bits above: one of these four values).  Ordering the kinds this way
# lets "_form >= _NAN" test for any NaN and "_form > 1" for anything not
# finite.
_FINITE, _INF, _NAN, _SNAN = 0, 2, 4, 6


def _dec(sign, coef, exp, special=_FINITE):
    d = object.__new__(Decimal)
    d._form = special | sign
    d._coef = coef
    d._power = exp
    return d


def _fill(d, parts):
    """d with the fields (sign, coefficient, exponent, kind) of parts."""
    sign, d._coef, d._power, kind = parts
    d._form = kind | sign
    return d


def _parse(s, strict):
    """(sign, coef, exp, special) of the numeric string s, or None."""
    if strict:
        if s != s.strip() or '_' in s:
            return None
    else:
        s = s.strip()
        if '_' in s:
            if not _UNDERSCORE_OK(s):
                return None
            s = s.replace('_', '')
    found = _NUM_RE(s)
    if found is None:
        return None
    field = found.group
    sign = 1 if field('sign') == '-' else 0
    if field('inf'):
        return sign, 0, 0, _INF
    quiet = field('nan')
    if quiet:
        payload = field('payload')
        return (sign, _str2int(payload) if payload else 0, 0,
                _SNAN if quiet[0] in 'sS' else _NAN)
    before, after = field('before') or '', field('after') or ''
    if not (before or after):
        return None
    power = 0
    tens = field('tens')
    if tens:
        # _str2int takes bare digits only
        power = _str2int(tens.lstrip('+-'))
        if tens[0] == '-':
            power = -power
    return sign, _str2int(before + after), power - len(after), _FINITE


def _make_regex():
    import re
    num = re.compile(
        r'(?P<sign>[-+])?(?:(?P<before>\d*)(?:\.(?P<after>\d*))?'
        r'(?:[eE](?P<tens>[-+]?\d+))?|(?P<inf>inf(?:inity)?)'
        r'|(?P<nan>s?nan)(?P<payload>\d*))\Z', re.I)
    under = re.compile(r'[-+]?(?:(?:\d(?:_?\d)*)?(?:\.(?:\d(?:_?\d)*)?)?'
                       r'(?:[eE][-+]?\d(?:_?\d)*)?|s?nan(?:\d(?:_?\d)*)?)\Z',
                       re.I)
    return num.match, under.match


_NUM_RE, _UNDERSCORE_OK = _make_regex()


def _exact_float(f):
    """(sign, coef, exp, special) with the exact value of the float f."""
    if _math.isnan(f):
        return 0, 0, 0, _NAN
    negative = 1 if _math.copysign(1.0, f) < 0 else 0
    if _math.isinf(f):
        return negative, 0, 0, _INF
    # |f| is odd * 2**twos once the fraction's binary zeros are moved into
    # the exponent; a negative power of two becomes a power of five over a
    # power of ten, which keeps the coefficient free of trailing zeros.
    frac, binexp = _math.frexp(abs(f))
    if not frac:
        return negative, 0, 0, _FINITE
    odd, zeros = _remove_factor(int(_math.ldexp(frac, 53)), 2)
    twos = binexp - 53 + zeros
    if twos >= 0:
        return negative, odd << twos, 0, _FINITE
    return negative, odd * 5 ** -twos, twos, _FINITE


def _int_decimal(n):
    return _dec(1 if n < 0 else 0, abs(n), 0)


def _operand(value):
    """value as a Decimal when arithmetic accepts it (Decimals, and ints
    exactly), else None."""
    if isinstance(value, Decimal):
        return value
    if isinstance(value, int):
        return _int_decimal(value)
    return None


def _need(value):
    """value as a Decimal for a named operation, or TypeError."""
    d = _operand(value)
    if d is None:
        raise TypeError("conversion from %s to Decimal is not supported"
                        % type(value).__name__)
    return d


def _comparand(value, ordering):
    """What a rich comparison compares a Decimal against: a Decimal, a
    (numerator, denominator) pair for other rationals, or None when the
    type is not comparable.  A float (or, for == and !=, a complex with no
    imaginary part) converts exactly and raises FloatOperation: signalled
    for an ordering, only flagged for an equality test."""
    d = _operand(value)
    if d is not None:
        return d
    if isinstance(value, complex):
        if ordering or value.imag:
            return None
        value = value.real
    if isinstance(value, float):
        ctx = getcontext()
        if ordering:
            _signal(ctx, (FloatOperation,))
        else:
            ctx.flags[FloatOperation] = True
        return _dec(*_exact_float(value))
    if isinstance(value, _numbers.Rational):
        return value.numerator, value.denominator
    return None


_INF_F = float('inf')


class Decimal(object):
    """A decimal number: a sign, an integer coefficient and a power-of-ten
    exponent; or a signed infinity, or a quiet or signalling NaN."""

    # _form: sign and kind (see _FINITE); _coef: the coefficient, or a NaN's
    # payload; _power: the power of ten the coefficient is scaled by.
    __slots__ = ('_form', '_coef', '_power')

    def __new__(cls, value="0", context=None):
        self = object.__new__(cls)
        if isinstance(value, str):
            parts = _parse(value, False)
            if parts is None:
                if context is None:
                    context = getcontext()
                _signal(context, (ConversionSyntax,))
                parts = (0, 0, 0, _NAN)
            return _fill(self, parts)
        if isinstance(value, int):
            return _fill(self, (1 if value < 0 else 0, abs(value), 0, _FINITE))
        if isinstance(value, Decimal):
            self._form, self._coef, self._power = value._form, value._coef, value._power
            return self
        if isinstance(value, float):
            if context is None:
                context = getcontext()
            _signal(context, (FloatOperation,))
            return _fill(self, _exact_float(value))
        if isinstance(value, (list, tuple)):
            return _fill(self, _from_tuple(value))
        raise TypeError("conversion from %s to Decimal is not supported"
                        % type(value).__name__)

    @classmethod
    def from_float(cls, f):
        """Convert a float (or int) to a Decimal exactly."""
        if isinstance(f, int):
            d = _dec(1 if f < 0 else 0, abs(f), 0)
        elif isinstance(f, float):
            d = _dec(*_exact_float(f))
        else:
            raise TypeError("argument must be int or float")
        return d if cls is Decimal else cls(d)

    @classmethod
    def from_number(cls, number):
        """Convert an int, float or Decimal to a Decimal exactly."""
        if isinstance(number, (int, Decimal)):
            return cls(number)
        if isinstance(number, float):
            return cls.from_float(number)
        raise TypeError("conversion from %s to Decimal is not supported"
                        % type(number).__name__)

    # ------------------------------------------------ predicates and parts

    def is_nan(self):
        return self._form >= _NAN

    def is_qnan(self):
        return (self._form & 6) == _NAN

    def is_snan(self):
        return self._form >= _SNAN

    def is_infinite(self):
        return (self._form & 6) == _INF

    def is_finite(self):
        return self._form < 2

    def is_signed(self):
        return self._form & 1 == 1

    def is_zero(self):
        return self._form < 2 and self._coef == 0

    def is_canonical(self):
        return True

    def is_normal(self, context=None):
        if self._form > 1 or self._coef == 0:
            return False
        if context is None:
            context = getcontext()
        return context.Emin <= self.adjusted()

    def is_subnormal(self, context=None):
        if self._form > 1 or self._coef == 0:
            return False
        if context is None:
            context = getcontext()
        return self.adjusted() < context.Emin

    def adjusted(self):
        """The exponent of the most significant digit."""
        if self._form > 1:
            return 0
        return self._power + _nd(self._coef) - 1

    def canonical(self):
        return self

    def radix(self):
        return Decimal(10)

    def as_tuple(self):
        if (self._form & 6) == _INF:
            return DecimalTuple((self._form & 1), (0,), 'F')
        digits = tuple(int(ch) for ch in _int2str(self._coef)) \
            if self._coef or self._form < 2 else ()
        if (self._form & 6) == _NAN:
            return DecimalTuple((self._form & 1), digits, 'n')
        if self._form >= _SNAN:
            return DecimalTuple((self._form & 1), digits, 'N')
        return DecimalTuple((self._form & 1), digits, self._power)

    def as_integer_ratio(self):
        if self._form > 1:
            if self._form >= _NAN:
                raise ValueError("cannot convert NaN to integer ratio")
            raise OverflowError("cannot convert Infinity to integer ratio")
        # value = coef * 10**power: put the power of ten on the side it
        # belongs and cancel the common divisor
        top, bottom = self._coef, 1
        if self._power >= 0:
            top *= 10 ** self._power
        else:
            bottom = 10 ** -self._power
            common = _math.gcd(top, bottom)
            top //= common
            bottom //= common
        return (-top if self._form & 1 else top), bottom

    def number_class(self, context=None):
        s = (self._form & 6)
        if s == _SNAN:
            return 'sNaN'
        if s == _NAN:
            return 'NaN'
        sg = '-' if (self._form & 1) else '+'
        if s == _INF:
            return sg + 'Infinity'
        if self._coef == 0:
            return sg + 'Zero'
        if context is None:
            context = getcontext()
        if self.adjusted() < context.Emin:
            return sg + 'Subnormal'
        return sg + 'Normal'

    def same_quantum(self, other, context=None):
        other = _need(other)
        if self._form > 1 or other._form > 1:
            return (self._form >= _NAN and other._form >= _NAN) or \
                ((self._form & 6) == _INF and (other._form & 6) == _INF)
        return self._power == other._power

    # ------------------------------------------------ string forms

    def __str__(self):
        return _to_text(self, False, getcontext().capitals)

    def to_eng_string(self, context=None):
        return _to_text(self, True, _ctx(context).capitals)

    def __repr__(self):
        return "Decimal('%s')" % _to_text(self, False, getcontext().capitals)

    # ------------------------------------------------ conversions

    def __bool__(self):
        return bool(self._form > 1 or self._coef)

    def __float__(self):
        if self._form > 1:
            if self._form >= _SNAN:
                raise ValueError("cannot convert signaling NaN to float")
            if (self._form & 6) == _NAN:
                return float('-nan') if (self._form & 1) else float('nan')
            return -_INF_F if (self._form & 1) else _INF_F
        c, e = self._coef, self._power
        n = _nd(c)
        if c == 0:
            return -0.0 if (self._form & 1) else 0.0
        adj = e + n - 1
        if adj > 400:
            return -_INF_F if (self._form & 1) else _INF_F
        if adj < -400:
            return -0.0 if (self._form & 1) else 0.0
        if n > 800:
            # keep 800 digits and a sticky digit: enough for correct rounding
            q, r = divmod(c, _pow10(n - 800))
            c = q * 10 + (1 if r else 0)
            e += n - 801
        s = '%s%sE%d' % ('-' if (self._form & 1) else '', _int2str(c), e)
        return float(s)

    def __int__(self):
        if self._form > 1:
            if self._form >= _NAN:
                raise ValueError("cannot convert NaN to integer")
            raise OverflowError("cannot convert Infinity to integer")
        c, e = self._coef, self._power
        if e >= 0:
            v = c * 10 ** e if c else 0
        elif -e > 4200 and -e > _nd(c):
            v = 0
        else:
            v = c // _pow10(-e)
        return -v if (self._form & 1) else v

    __trunc__ = __int__

    def __floor__(self):
        if self._form > 1:
            return self.__int__()
        return int(_to_integral(self, ROUND_FLOOR, getcontext(), False))

    def __ceil__(self):
        if self._form > 1:
            return self.__int__()
        return int(_to_integral(self, ROUND_CEILING, getcontext(), False))

    def __round__(self, n=None):
        if n is None:
            # to the nearest int, ties to even; NaNs and infinities fail as
            # in int()
            if self._form > 1:
                return self.__int__()
            return int(_to_integral(self, ROUND_HALF_EVEN, getcontext(), False))
        if not isinstance(n, int):
            raise TypeError("optional arg must be an integer")
        # to n places after the point: the exponent -n, as quantize sets it
        ctx = getcontext()
        return _quantize(self, -n, _SMALL[1], ctx.rounding, ctx)

    def __complex__(self):
        return complex(float(self))

    @property
    def real(self):
        return self

    @property
    def imag(self):
        return Decimal(0)

    def conjugate(self):
        return self

    def __reduce__(self):
        return (self.__class__, (str(self),))

    # Decimals are immutable: a copy is the object itself.
    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    # ------------------------------------------------ hashing

    def __hash__(self):
        # A finite value hashes as its value modulo the hash modulus, as
        # ints, floats and Fractions do; pow() with a negative exponent
        # gives the inverse of a power of ten modulo that prime.
        kind = self._form & 6
        if kind == _FINITE:
            h = self._coef * pow(10, self._power, _HASH_MOD) % _HASH_MOD
            if self._form & 1:
                h = -h
            return -2 if h == -1 else h
        if kind == _INF:
            return -_HASH_INF if self._form & 1 else _HASH_INF
        if kind == _NAN:
            return object.__hash__(self)
        raise TypeError('Cannot hash a signaling NaN value.')

    # ------------------------------------------------ comparisons

    def _cmp_rational(self, other):
        num, den = other
        if (self._form & 6) == _INF:
            return -1 if (self._form & 1) else 1
        # compare c*10**e with num/den, exactly
        sgn_self = 0 if self._coef == 0 else (-1 if (self._form & 1) else 1)
        sgn_other = (num > 0) - (num < 0)
        if sgn_self != sgn_other:
            return (sgn_self > sgn_other) - (sgn_self < sgn_other)
        if sgn_self == 0:
            return 0
        c, e = self._coef, self._power
        a = abs(num)
        # rough magnitudes first, so huge exponents never build huge ints
        la = self.adjusted()
        lb = _nd(a) - _nd(den)
        if la > lb + 2:
            r = 1
        elif la < lb - 2:
            r = -1
        else:
            if e >= 0:
                x, y = c * 10 ** e * den, a
            else:
                x, y = c * den, a * 10 ** (-e)
            r = (x > y) - (x < y)
        return -r if sgn_self < 0 else r

    def _compare_values(self, other):
        """-1, 0 or 1; neither operand is a NaN."""
        if isinstance(other, tuple):
            return self._cmp_rational(other)
        return _cmp(self, other)

    def _richcmp(self, other, op):
        o = _comparand(other, op not in ('eq', 'ne'))
        if o is None:
            return NotImplemented
        snan = self._form >= _SNAN or \
            (isinstance(o, Decimal) and o._form >= _SNAN)
        nan = self._form >= _NAN or \
            (isinstance(o, Decimal) and o._form >= _NAN)
        if nan:
            if snan or op not in ('eq', 'ne'):
                _signal(getcontext(), (InvalidOperation,))
            return op == 'ne'
        r = self._compare_values(o)
        if op == 'eq':
            return r == 0
        if op == 'ne':
            return r != 0
        if op == 'lt':
            return r < 0
        if op == 'le':
            return r <= 0
        if op == 'gt':
            return r > 0
        return r >= 0

    def __eq__(self, other):
        return self._richcmp(other, 'eq')

    def __ne__(self, other):
        return self._richcmp(other, 'ne')

    def __lt__(self, other):
        return self._richcmp(other, 'lt')

    def __le__(self, other):
        return self._richcmp(other, 'le')

    def __gt__(self, other):
        return self._richcmp(other, 'gt')

    def __ge__(self, other):
        return self._richcmp(other, 'ge')

    def compare(self, other, context=None):
        ctx = _ctx(context)
        other = _need(other)
        r = _nans(self, other, ctx)
        if r is not None:
            return r
        return _SMALL[_cmp(self, other)]

    def compare_signal(self, other, context=None):
        ctx = _ctx(context)
        other = _need(other)
        if self._form >= _NAN or other._form >= _NAN:
            r = _nans(self, other, ctx)
            if (self._form & 6) != _SNAN and (other._form & 6) != _SNAN:
                _signal(ctx, (InvalidOperation,))
            return r
        return _SMALL[_cmp(self, other)]

    def compare_total(self, other, context=None):
        other = _need(other)
        return _SMALL[_cmp_total(self, other)]

    def compare_total_mag(self, other, context=None):
        other = _need(other)
        return _SMALL[_cmp_total(self.copy_abs(), other.copy_abs())]

    # ------------------------------------------------ copies

    def copy_abs(self):
        return _dec(0, self._coef, self._power, (self._form & 6))

    def copy_negate(self):
        return _dec(1 - (self._form & 1), self._coef, self._power, (self._form & 6))

    def copy_sign(self, other, context=None):
        other = _need(other)
        return _dec((other._form & 1), self._coef, self._power, (self._form & 6))

    # ------------------------------------------------ arithmetic operators
    # The binary operators other than ** are attached after the class, from
    # the table _OPERATOR_TABLE.

    def __pow__(self, other, modulo=None):
        o = _operand(other)
        return NotImplemented if o is None else _raise_to(self, o, modulo)

    def __rpow__(self, other, modulo=None):
        o = _operand(other)
        return NotImplemented if o is None else _raise_to(o, self, modulo)

    def __neg__(self):
        return _signed_copy(self, 1 - (self._form & 1), getcontext())

    def __pos__(self):
        return _signed_copy(self, self._form & 1, getcontext())

    def __abs__(self):
        return _signed_copy(self, 0, getcontext())

    # ------------------------------------------------ named operations

    def fma(self, other, third, context=None):
        ctx = _ctx(context)
        other = _need(other)
        third = _need(third)
        for x in (self, other, third):
            # a signaling NaN anywhere signals, whatever else is a NaN
            if x._form >= _SNAN:
                return _error(ctx, InvalidOperation, _quiet(x, ctx))
        if self._form > 1 or other._form > 1:
            if self._form >= _NAN or other._form >= _NAN:
                return _nans(self, other, ctx)
            if ((self._form & 6) == _INF and other.is_zero()) or \
                    ((other._form & 6) == _INF and self.is_zero()):
                return _error(ctx, InvalidOperation, _NaN)
            product = _dec((self._form ^ other._form) & 1, 0, 0, _INF)
        else:
            product = _dec((self._form ^ other._form) & 1, self._coef * other._coef,
                           self._power + other._power)
        return _add(product, third, ctx, 0)

    def sqrt(self, context=None):
        return _sqrt(self, _ctx(context))

    def exp(self, context=None):
        return _exp(self, _ctx(context))

    def ln(self, context=None):
        return _ln(self, _ctx(context))

    def log10(self, context=None):
        return _log10(self, _ctx(context))

    def logb(self, context=None):
        ctx = _ctx(context)
        if self._form >= _NAN:
            return _nans(self, None, ctx)
        if (self._form & 6) == _INF:
            return _Inf
        if self._coef == 0:
            return _error(ctx, DivisionByZero, _NegInf)
        return _finish_int(self.adjusted(), ctx)

    def max(self, other, context=None):
        return _minmax(self, _need(other), _ctx(context), 1, False)

    def min(self, other, context=None):
        return _minmax(self, _need(other), _ctx(context), -1, False)

    def max_mag(self, other, context=None):
        return _minmax(self, _need(other), _ctx(context), 1, True)

    def min_mag(self, other, context=None):
        return _minmax(self, _need(other), _ctx(context), -1, True)

    def next_minus(self, context=None):
        return _next(self, _ctx(context), -1)

    def next_plus(self, context=None):
        return _next(self, _ctx(context), 1)

    def next_toward(self, other, context=None):
        ctx = _ctx(context)
        other = _need(other)
        r = _nans(self, other, ctx)
        if r is not None:
            return r
        order = _cmp(self, other)
        if order == 0:
            return self.copy_sign(other)
        r = _next(self, ctx, -order)
        # A step that leaves the finite range, or lands on zero or below
        # Emin, is reported as the rounding that produced it would be.
        escaped = (r._form & 6) == _INF
        tiny = not escaped and (r._coef == 0 or r.adjusted() < ctx.Emin)
        raised = {Overflow: escaped, Underflow: tiny, Subnormal: tiny,
                  Inexact: escaped or tiny, Rounded: escaped or tiny,
                  Clamped: tiny and r._coef == 0}
        conds = [cond for cond, hit in raised.items() if hit]
        if conds:
            _signal(ctx, conds)
        return r

    def normalize(self, context=None):
        ctx = _ctx(context)
        if self._form >= _NAN:
            return _nans(self, None, ctx)
        r = _finish((self._form & 1), self._coef, self._power, ctx, (self._form & 6))
        if r._form > 1:
            return r
        if r._coef == 0:
            return _dec((r._form & 1), 0, 0)
        c, e = _strip_zeros(r._coef, r._power)
        top = ctx.Emax - ctx.prec + 1 if ctx.clamp else ctx.Emax
        if e > top:
            c *= _pow10(e - top)
            e = top
        return _dec((r._form & 1), c, e)

    reduce = normalize

    def quantize(self, exp, rounding=None, context=None):
        ctx = _ctx(context)
        exp = _need(exp)
        return _quantize(self, exp._power if exp._form < 2 else None, exp,
                         rounding or ctx.rounding, ctx)

    def remainder_near(self, other, context=None):
        return _remainder_near(self, _need(other), _ctx(context))

    def to_integral_value(self, rounding=None, context=None):
        ctx = _ctx(context)
        return _to_integral(self, rounding or ctx.rounding, ctx, False)

    to_integral = to_integral_value

    def to_integral_exact(self, rounding=None, context=None):
        ctx = _ctx(context)
        return _to_integral(self, rounding or ctx.rounding, ctx, True)

    def scaleb(self, other, context=None):
        ctx = _ctx(context)
        other = _need(other)
        r = _nans(self, other, ctx)
        if r is not None:
            return r
        if other._form > 1 or other._power != 0:
            return _error(ctx, InvalidOperation, _NaN)
        n = -other._coef if (other._form & 1) else other._coef
        lim = 2 * (ctx.Emax + ctx.prec)
        if not -lim <= n <= lim:
            return _error(ctx, InvalidOperation, _NaN)
        if (self._form & 6) == _INF:
            return self
        return _finish((self._form & 1), self._coef, self._power + n, ctx)

    def shift(self, other, context=None):
        return _shift(self, _need(other), _ctx(context), False)

    def rotate(self, other, context=None):
        return _shift(self, _need(other), _ctx(context), True)

    def logical_and(self, other, context=None):
        return _logical(self, _need(other), _ctx(context), 'and')

    def logical_or(self, other, context=None):
        return _logical(self, _need(other), _ctx(context), 'or')

    def logical_xor(self, other, context=None):
        return _logical(self, _need(other), _ctx(context), 'xor')

    def logical_invert(self, context=None):
        ctx = _ctx(context)
        ones = _dec(0, int('1' * ctx.prec) if ctx.prec < 4000
                    else _str2int('1' * ctx.prec), 0)
        return _logical(self, ones, ctx, 'xor')

    def __format__(self, template):
        return _format(self, template, getcontext())


_numbers.Number.register(Decimal)

_HASH_MOD = _sys.hash_info.modulus
_HASH_INF = _sys.hash_info.inf

_NaN = _dec(0, 0, 0, _NAN)
_Inf = _dec(0, 0, 0, _INF)
_NegInf = _dec(1, 0, 0, _INF)
_SMALL = {-1: _dec(1, 1, 0), 0: _dec(0, 0, 0), 1: _dec(0, 1, 0)}


def _from_tuple(value):
    if len(value) != 3:
        raise ValueError("argument must be a sequence of length 3")
    sign, digits, exp = value
    if not (isinstance(sign, int) and sign in (0, 1)):
        raise ValueError("sign must be an integer with the value 0 or 1")
    digits = tuple(digits)
    for d in digits:
        if not (isinstance(d, int) and 0 <= d <= 9):
            raise ValueError("coefficient must be a tuple of digits")
    text = ''.join(map(str, digits))
    if exp == 'F':
        return sign, 0, 0, _INF
    if exp in ('n', 'N'):
        payload = _str2int(text) if text else 0
        return sign, payload, 0, (_NAN if exp == 'n' else _SNAN)
    if not isinstance(exp, int):
        raise ValueError("exponent must be an integer")
    return sign, (_str2int(text) if text else 0), exp, _FINITE


def _ctx(context):
    if context is None:
        return getcontext()
    if not isinstance(context, Context):
        raise TypeError("optional argument must be a context")
    return context


def _quiet(a, ctx):
    """The quiet NaN for the NaN a, its payload cut to the precision."""
    payload = a._coef
    room = ctx.prec - ctx.clamp
    if payload and _nd(payload) > room:
        payload = payload % _pow10(room) if room > 0 else 0
    return _dec((a._form & 1), payload, 0, _NAN)


def _nans(a, b, ctx):
    """None when neither operand is a NaN, else the NaN result (signalling
    InvalidOperation for a signaling NaN)."""
    sa = (a._form & 6)
    sb = (b._form & 6) if b is not None else 0
    if sa < _NAN and sb < _NAN:
        return None
    if sa == _SNAN:
        return _error(ctx, InvalidOperation, _quiet(a, ctx))
    if sb == _SNAN:
        return _error(ctx, InvalidOperation, _quiet(b, ctx))
    if sa == _NAN:
        return _quiet(a, ctx)
    return _quiet(b, ctx)


# ---------------------------------------------------------------- rounding

def _finish(sign, c, e, ctx, special=_FINITE, above=False):
    """The Decimal sign, c, e fitted to the context: rounded to the
    precision, with the exponent limits, subnormals, overflow and clamping
    applied and their signals raised.

    With above set, the value to fit lies strictly between c and c + 1
    units of 10**e; c must then have more digits than the precision."""
    if special:
        return _dec(sign, 0, 0, special) if special == _INF else \
            _quiet(_dec(sign, c, 0, special), ctx)
    p = ctx.prec
    Emax = ctx.Emax
    if c == 0:
        etiny = ctx.Emin - p + 1
        top = Emax - p + 1 if ctx.clamp else Emax
        if e < etiny:
            _signal(ctx, (Clamped,))
            e = etiny
        elif e > top:
            _signal(ctx, (Clamped,))
            e = top
        return _dec(sign, 0, e)
    n = _nd(c)
    adj = e + n - 1
    Emin = ctx.Emin
    if n <= p and Emin <= adj <= Emax and \
            (not ctx.clamp or e <= Emax - p + 1):
        return _dec(sign, c, e)
    if adj > Emax:
        return _overflow(sign, ctx)
    etiny = Emin - p + 1
    conds = []
    subnormal = adj < Emin
    target = adj - p + 1
    if target < etiny:
        target = etiny
    if e < target:
        c, inexact = _round_int(c, target - e, sign, ctx.rounding, above)
        e = target
        if c and _nd(c) > p:
            c //= 10
            e += 1
        if c and e + _nd(c) - 1 > Emax:
            return _overflow(sign, ctx)
        if subnormal:
            conds.append(Subnormal)
            if inexact:
                conds.append(Underflow)
        if inexact:
            conds.append(Inexact)
        conds.append(Rounded)
        if c == 0:
            conds.append(Clamped)
    elif subnormal:
        conds.append(Subnormal)
    if ctx.clamp and c:
        top = Emax - p + 1
        if e > top:
            c *= _pow10(e - top)
            e = top
            conds.append(Clamped)
    if conds:
        _signal(ctx, conds)
    return _dec(sign, c, e)


def _overflow(sign, ctx):
    r = ctx.rounding
    if r in (ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_HALF_DOWN, ROUND_UP) or \
            (r == ROUND_CEILING and not sign) or (r == ROUND_FLOOR and sign):
        result = _dec(sign, 0, 0, _INF)
    else:
        p = ctx.prec
        result = _dec(sign, _pow10(p) - 1, ctx.Emax - p + 1)
    _signal(ctx, (Overflow, Inexact, Rounded))
    return result


def _finish_int(n, ctx):
    return _finish(1 if n < 0 else 0, abs(n), 0, ctx)


# ---------------------------------------------------------------- comparison

def _cmp(a, b):
    """Numeric comparison of two non-NaN Decimals: -1, 0 or 1."""
    if a._form > 1 or b._form > 1:
        va = 0 if a._form < 2 else (-2 if (a._form & 1) else 2)
        vb = 0 if b._form < 2 else (-2 if (b._form & 1) else 2)
        if va == 0:
            va = 0 if a._coef == 0 else (-1 if (a._form & 1) else 1)
        if vb == 0:
            vb = 0 if b._coef == 0 else (-1 if (b._form & 1) else 1)
        if abs(va) == 2 or abs(vb) == 2:
            return (va > vb) - (va < vb)
    ca, cb = a._coef, b._coef
    if ca == 0 or cb == 0:
        if ca == 0 and cb == 0:
            return 0
        if ca == 0:
            return 1 if (b._form & 1) else -1
        return -1 if (a._form & 1) else 1
    if (a._form ^ b._form) & 1:
        return -1 if (a._form & 1) else 1
    r = _cmp_abs(a, b)
    return -r if (a._form & 1) else r


def _cmp_abs(a, b):
    """Compare the magnitudes of two non-zero finite Decimals."""
    ca, cb, ea, eb = a._coef, b._coef, a._power, b._power
    if ea == eb:
        return (ca > cb) - (ca < cb)
    adja = ea + _nd(ca) - 1
    adjb = eb + _nd(cb) - 1
    if adja != adjb:
        return 1 if adja > adjb else -1
    if ea > eb:
        ca *= _pow10(ea - eb)
    else:
        cb *= _pow10(eb - ea)
    return (ca > cb) - (ca < cb)


# Where each kind sorts in the total order of equal-signed operands.
_TOTAL_RANK = {_FINITE: 0, _INF: 1, _SNAN: 2, _NAN: 3}

def _cmp_total(a, b):
    if (a._form ^ b._form) & 1:
        return -1 if (a._form & 1) else 1
    sign = -1 if (a._form & 1) else 1
    ra = _TOTAL_RANK[a._form & 6]
    rb = _TOTAL_RANK[b._form & 6]
    if ra != rb:
        return sign * (1 if ra > rb else -1)
    if ra >= 2:
        r = (a._coef > b._coef) - (a._coef < b._coef)
        return sign * r
    if ra == 1:
        return 0
    r = _cmp(a, b)
    if r:
        return r
    r = (a._power > b._power) - (a._power < b._power)
    return sign * r


def _minmax(a, b, ctx, want, mag):
    sa, sb = (a._form & 6), (b._form & 6)
    if sa >= _NAN or sb >= _NAN:
        if sa == _SNAN or sb == _SNAN:
            return _nans(a, b, ctx)
        if sa == _NAN and sb == _NAN:
            return _quiet(a, ctx)
        x = b if sa == _NAN else a
        return _finish((x._form & 1), x._coef, x._power, ctx, (x._form & 6))
    if mag:
        c = _cmp(a.copy_abs(), b.copy_abs())
    else:
        c = 0
    if c == 0:
        c = _cmp(a, b)
    if c == 0:
        # equal values: order by sign, then by exponent
        if (a._form ^ b._form) & 1:
            c = -1 if (a._form & 1) else 1
        elif a._power != b._power:
            c = (a._power > b._power) - (a._power < b._power)
            if (a._form & 1):
                c = -c
    x = a if (c >= 0) == (want > 0) else b
    if c == 0:
        x = a
    return _finish((x._form & 1), x._coef, x._power, ctx, (x._form & 6))


# ---------------------------------------------------------------- arithmetic

def _add(a, b, ctx, negate_b):
    bsign = (b._form & 1) ^ negate_b
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF:
            if (b._form & 6) == _INF and (a._form & 1) != bsign:
                return _error(ctx, InvalidOperation, _NaN)
            return _dec((a._form & 1), 0, 0, _INF)
        return _dec(bsign, 0, 0, _INF)
    ca, ea, sa = a._coef, a._power, (a._form & 1)
    cb, eb, sb = b._coef, b._power, bsign
    if ca == 0 or cb == 0:
        e = ea if ea < eb else eb
        if ca == 0 and cb == 0:
            if sa == sb:
                sign = sa
            else:
                sign = 1 if ctx.rounding == ROUND_FLOOR else 0
            return _finish(sign, 0, e, ctx)
        if ca == 0:
            c, ex, sign = cb, eb, sb
        else:
            c, ex, sign = ca, ea, sa
        # the zero only lowers the exponent; bound the padding
        lim = ex + _nd(c) - ctx.prec - 1
        if e < lim:
            e = lim
        if e < ex:
            c *= _pow10(ex - e)
            ex = e
        return _finish(sign, c, ex, ctx)
    if ea != eb:
        if ea < eb:
            ca, ea, sa, cb, eb, sb = cb, eb, sb, ca, ea, sa
        # Now ea > eb.  Below the exponent `floor`, two digits under the
        # last place a rounded sum could keep, the value of b only tells
        # which way the sum leans, so when b lies wholly under it the sum
        # is a's digits there plus or minus a fraction of one unit.
        floor = ea - max(0, ctx.prec + 2 - _nd(ca))
        if eb + _nd(cb) <= floor:
            c = ca * _pow10(ea - floor)
            if sa != sb:
                c -= 1
            return _finish(sa, c, floor, ctx, above=True)
        ca *= _pow10(ea - eb)
        ea = eb
    if sa == sb:
        return _finish(sa, ca + cb, ea, ctx)
    c = ca - cb
    if c > 0:
        return _finish(sa, c, ea, ctx)
    if c < 0:
        return _finish(sb, -c, ea, ctx)
    return _finish(1 if ctx.rounding == ROUND_FLOOR else 0, 0, ea, ctx)


def _mul(a, b, ctx):
    sign = (a._form ^ b._form) & 1
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if ((a._form & 6) == _INF and b._form < 2 and b._coef == 0) or \
                ((b._form & 6) == _INF and a._form < 2 and a._coef == 0):
            return _error(ctx, InvalidOperation, _NaN)
        return _dec(sign, 0, 0, _INF)
    return _finish(sign, a._coef * b._coef, a._power + b._power, ctx)


def _div(a, b, ctx):
    sign = (a._form ^ b._form) & 1
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF:
            if (b._form & 6) == _INF:
                return _error(ctx, InvalidOperation, _NaN)
            return _dec(sign, 0, 0, _INF)
        # finite / infinity
        _signal(ctx, (Clamped,))
        return _dec(sign, 0, ctx.Emin - ctx.prec + 1)
    ca, cb = a._coef, b._coef
    if cb == 0:
        if ca == 0:
            return _error(ctx, DivisionUndefined, _NaN)
        return _error(ctx, DivisionByZero, _dec(sign, 0, 0, _INF))
    ideal = a._power - b._power
    if ca == 0:
        return _finish(sign, 0, ideal, ctx)
    return _quotient(sign, ca, a._power, cb, b._power, ideal, ctx)


def _quotient(sign, ca, ea, cb, eb, ideal, ctx):
    """ca * 10**ea / (cb * 10**eb), ca and cb > 0, fitted to ctx.  A
    terminating quotient is formed exactly and given the exponent nearest
    `ideal` (never below the exact one); any other is developed to at least
    prec + 2 digits and rounded once."""
    common = _math.gcd(ca, cb)
    num, den = ca // common, cb // common
    rest, twos = _remove_factor(den, 2)
    rest, fives = _remove_factor(rest, 5)
    if rest == 1:
        # den * 2**(k - twos) * 5**(k - fives) == 10**k
        k = twos if twos > fives else fives
        coef = (num << (k - twos)) * 5 ** (k - fives)
        power = ea - eb - k
        if power < ideal:
            coef, power = _strip_zeros(coef, power, ideal - power)
        return _finish(sign, coef, power, ctx)
    # The digits never end.  Truncate where at least two digits lie below
    # the rounding position, and force the last digit odd: an odd final
    # digit can equal neither a rounding boundary nor a halfway point, so
    # rounding the truncation gives what rounding the true quotient gives.
    lift = ctx.prec + 2 + _nd(cb) - _nd(ca)
    if lift < 0:
        lift = 0
    digits = ca * _pow10(lift) // cb
    return _finish(sign, digits | 1, ea - eb - lift, ctx)


def _divint_parts(a, b, ctx):
    """(quotient int, remainder Decimal parts) of finite non-zero-divisor
    a and b, or None when the quotient needs more than prec digits."""
    ca, ea, cb, eb = a._coef, a._power, b._coef, b._power
    p = ctx.prec
    if ca == 0:
        return 0, ((a._form & 1), 0, min(ea, eb))
    adja = ea + _nd(ca) - 1
    adjb = eb + _nd(cb) - 1
    if adja - adjb > p:
        return None
    e = min(ea, eb)
    if adja < adjb:
        # |a| < |b|: the quotient is zero and the remainder is a
        return 0, ((a._form & 1), ca * _pow10(ea - e), e)
    ca *= _pow10(ea - e)
    cb *= _pow10(eb - e)
    q, r = divmod(ca, cb)
    if _nd(q) > p:
        return None
    return q, ((a._form & 1), r, e)


def _divint(a, b, ctx):
    sign = (a._form ^ b._form) & 1
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF:
            if (b._form & 6) == _INF:
                return _error(ctx, InvalidOperation, _NaN)
            return _dec(sign, 0, 0, _INF)
        return _dec(sign, 0, 0)
    if b._coef == 0:
        if a._coef == 0:
            return _error(ctx, DivisionUndefined, _NaN)
        return _error(ctx, DivisionByZero, _dec(sign, 0, 0, _INF))
    parts = _divint_parts(a, b, ctx)
    if parts is None:
        return _error(ctx, DivisionImpossible, _NaN)
    return _finish(sign, parts[0], 0, ctx)


def _remainder(a, b, ctx):
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF:
            return _error(ctx, InvalidOperation, _NaN)
        return _finish((a._form & 1), a._coef, a._power, ctx)
    if b._coef == 0:
        if a._coef == 0:
            return _error(ctx, DivisionUndefined, _NaN)
        return _error(ctx, InvalidOperation, _NaN)
    parts = _divint_parts(a, b, ctx)
    if parts is None:
        return _error(ctx, DivisionImpossible, _NaN)
    return _finish(*parts[1], ctx)


def _divmod(a, b, ctx):
    sign = (a._form ^ b._form) & 1
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r, r
        if (a._form & 6) == _INF:
            if (b._form & 6) == _INF:
                r = _error(ctx, InvalidOperation, _NaN)
                return r, r
            return (_dec(sign, 0, 0, _INF),
                    _error(ctx, InvalidOperation, _NaN))
        return _dec(sign, 0, 0), _finish((a._form & 1), a._coef, a._power, ctx)
    if b._coef == 0:
        if a._coef == 0:
            r = _error(ctx, DivisionUndefined, _NaN)
            return r, r
        return (_error(ctx, DivisionByZero, _dec(sign, 0, 0, _INF)),
                _error(ctx, InvalidOperation, _NaN))
    parts = _divint_parts(a, b, ctx)
    if parts is None:
        r = _error(ctx, DivisionImpossible, _NaN)
        return r, r
    return _finish(sign, parts[0], 0, ctx), _finish(*parts[1], ctx)


def _remainder_near(a, b, ctx):
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF:
            return _error(ctx, InvalidOperation, _NaN)
        return _finish((a._form & 1), a._coef, a._power, ctx)
    if b._coef == 0:
        if a._coef == 0:
            return _error(ctx, DivisionUndefined, _NaN)
        return _error(ctx, InvalidOperation, _NaN)
    parts = _divint_parts(a, b, ctx)
    if parts is None:
        return _error(ctx, DivisionImpossible, _NaN)
    q, (rs, r, e) = parts
    # the divisor scaled to the remainder's exponent
    cb = b._coef * _pow10(b._power - e)
    # choose the nearest integer quotient (ties to even)
    if 2 * r > cb or (2 * r == cb and q & 1):
        r = cb - r
        rs = 1 - rs
        q += 1
    if _nd(q) > ctx.prec:
        return _error(ctx, DivisionImpossible, _NaN)
    return _finish(rs, r, e, ctx)


# ---------------------------------------------------------------- integral

def _to_integral(a, rounding, ctx, exact):
    if a._form > 1:
        r = _nans(a, None, ctx)
        if r is not None:
            return r
        return a
    if a._power >= 0:
        return a
    if a._coef == 0:
        return _dec((a._form & 1), 0, 0)
    c, inexact = _round_int(a._coef, -a._power, (a._form & 1), rounding)
    if exact:
        _signal(ctx, (Inexact, Rounded) if inexact else (Rounded,))
    return _dec((a._form & 1), c, 0)


def _quantize(a, exp, b, rounding, ctx):
    if a._form > 1 or b._form > 1:
        r = _nans(a, b, ctx)
        if r is not None:
            return r
        if (a._form & 6) == _INF and (b._form & 6) == _INF:
            return a
        return _error(ctx, InvalidOperation, _NaN)
    p = ctx.prec
    if not (ctx.Emin - p + 1 <= exp <= ctx.Emax):
        return _error(ctx, InvalidOperation, _NaN)
    c, e, sign = a._coef, a._power, (a._form & 1)
    if c == 0:
        return _finish(sign, 0, exp, ctx)
    adj = e + _nd(c) - 1
    if adj - exp + 1 > p:
        return _error(ctx, InvalidOperation, _NaN)
    conds = []
    if e > exp:
        c *= _pow10(e - exp)
    elif e < exp:
        c, inexact = _round_int(c, exp - e, sign, rounding)
        conds.append(Rounded)
        if inexact:
            conds.append(Inexact)
    if _nd(c) > p:
        return _error(ctx, InvalidOperation, _NaN)
    if c and exp + _nd(c) - 1 > ctx.Emax:
        return _error(ctx, InvalidOperation, _NaN)
    if c and exp + _nd(c) - 1 < ctx.Emin:
        conds.insert(0, Subnormal)
        if Inexact in conds:
            conds.insert(0, Underflow)
    if conds:
        _signal(ctx, conds)
    return _dec(sign, c, exp)


# ---------------------------------------------------------------- next

def _next(a, ctx, direction):
    """The representable neighbour of a toward +Infinity (direction 1) or
    -Infinity (direction -1) at ctx's precision and exponent range."""
    r = _nans(a, None, ctx)
    if r is not None:
        return r
    p = ctx.prec
    sign = a._form & 1
    upward = direction > 0
    if (a._form & 6) == _INF:
        if upward != bool(sign):
            return a
        return _dec(sign, _pow10(p) - 1, ctx.Emax - p + 1)
    etiny = ctx.Emin - p + 1
    if a._coef == 0:
        return _dec(0 if upward else 1, 1, etiny)
    # Moving toward +Infinity makes a positive value larger in magnitude
    # and a negative one smaller; the step is worked on |a|.
    away = upward != bool(sign)
    # The grid of representable values near |a| has spacing 10**unit.
    unit = max(a._power + _nd(a._coef) - p, etiny)
    if a._power >= unit:
        steps, on_grid = a._coef * _pow10(a._power - unit), True
    else:
        steps, left = divmod(a._coef, _pow10(unit - a._power))
        on_grid = left == 0
    if away:
        # The grid point above |a| (one past it when |a| is on the grid);
        # a carry to p + 1 digits is exact, so a zero is dropped.
        steps += 1
        if steps == _pow10(p):
            steps, unit = _pow10(p - 1), unit + 1
    elif on_grid:
        # Just below a power of ten the grid is ten times finer, unless
        # the subnormal range already fixes the spacing.
        if steps == _pow10(p - 1) and unit > etiny:
            steps, unit = 10 * steps - 1, unit - 1
        else:
            steps -= 1
    if steps and _nd(steps) + unit - 1 > ctx.Emax:
        if away:
            return _dec(sign, 0, 0, _INF)
        return _dec(sign, _pow10(p) - 1, ctx.Emax - p + 1)
    return _dec(sign, steps, unit)


# ---------------------------------------------------------------- digitwise

def _shift(a, b, ctx, rotate):
    r = _nans(a, b, ctx)
    if r is not None:
        return r
    p = ctx.prec
    if b._form > 1 or b._power != 0:
        return _error(ctx, InvalidOperation, _NaN)
    n = -b._coef if (b._form & 1) else b._coef
    if not -p <= n <= p:
        return _error(ctx, InvalidOperation, _NaN)
    if (a._form & 6) == _INF:
        return a
    c = a._coef % _pow10(p)
    mod = _pow10(p)
    if rotate:
        n %= p
        c = (c * _pow10(n)) % mod + c // _pow10(p - n)
    elif n >= 0:
        c = (c * _pow10(n)) % mod
    else:
        c = c // _pow10(-n)
    return _dec((a._form & 1), c, a._power)


def _logical(a, b, ctx, op):
    def digits(x):
        if x._form > 1 or (x._form & 1) or x._power != 0:
            return None
        s = _int2str(x._coef)
        if s.strip('01'):
            return None
        return s
    da, db = digits(a), digits(b)
    if da is None or db is None:
        return _error(ctx, InvalidOperation, _NaN)
    p = ctx.prec
    da = da[-p:].rjust(p, '0')
    db = db[-p:].rjust(p, '0')
    va, vb = int(da, 2), int(db, 2)
    if op == 'and':
        v = va & vb
    elif op == 'or':
        v = va | vb
    else:
        v = va ^ vb
    return _dec(0, _str2int(bin(v)[2:]), 0)


# ---------------------------------------------------------------- sqrt

def _sqrt(a, ctx):
    if a._form > 1:
        r = _nans(a, None, ctx)
        if r is not None:
            return r
        if (a._form & 1):
            return _error(ctx, InvalidOperation, _NaN)
        return a
    ideal = a._power >> 1
    if a._coef == 0:
        return _finish((a._form & 1), 0, ideal, ctx)
    if (a._form & 1):
        return _error(ctx, InvalidOperation, _NaN)
    coef, power = a._coef, a._power
    if power & 1:
        # make the exponent even, so that it halves exactly
        coef *= 10
        power -= 1
    # Multiply by 100**t: the integer root of a number of 2 * prec + 3 or
    # more digits has at least prec + 2 digits.
    t = (2 * ctx.prec + 4 - _nd(coef)) // 2
    if t < 0:
        t = 0
    square = coef * _pow10(2 * t)
    root = _math.isqrt(square)
    power = power // 2 - t
    if root * root == square:
        if power < ideal:
            root, power = _strip_zeros(root, power, ideal - power)
    else:
        # an odd last digit stands in for the nonzero tail (see _quotient)
        root |= 1
    return _finish_into(ctx, ROUND_HALF_EVEN, 0, root, power)


def _scratch(ctx, rounding):
    """A per-thread scratch context like ctx but with another rounding, no
    traps and clear flags."""
    try:
        cache = _local.scratch
    except AttributeError:
        cache = _local.scratch = {}
    key = (ctx.prec, rounding, ctx.Emin, ctx.Emax, ctx.clamp)
    s = cache.get(key)
    if s is None:
        if len(cache) > 32:
            cache.clear()
        s = Context(ctx.prec, rounding, ctx.Emin, ctx.Emax, ctx.capitals,
                    ctx.clamp, None, [])
        cache[key] = s
    else:
        s.clear_flags()
    return s


def _finish_into(ctx, rounding, sign, c, e, above=False):
    """_finish with another rounding mode, the signals going to ctx."""
    if rounding == ctx.rounding:
        return _finish(sign, c, e, ctx, above=above)
    s = _scratch(ctx, rounding)
    r = _finish(sign, c, e, s, above=above)
    raised = [sig for sig in _FLAG_ORDER if s.flags[sig]]
    if raised:
        _signal(ctx, raised)
    return r


def _beyond_range(ctx, rounding, sign, high):
    """The rounded result for a value known to lie far outside ctx's
    exponent range: at least 10**(Emax + 1) when high, otherwise nonzero
    and at most a tenth of the smallest subnormal."""
    work = ctx if rounding == ctx.rounding else _scratch(ctx, rounding)
    if high:
        r = _overflow(sign, work)
    else:
        # Truncation leaves a zero; the modes that round such a value
        # away from zero (05UP included, its kept digit being 0) give
        # the smallest subnormal instead.
        away = rounding in (ROUND_UP, ROUND_05UP) or \
            rounding == (ROUND_FLOOR if sign else ROUND_CEILING)
        r = _dec(sign, 1 if away else 0, ctx.Emin - ctx.prec + 1)
        _signal(work, (Subnormal, Underflow, Inexact, Rounded) if away
                else (Subnormal, Underflow, Inexact, Rounded, Clamped))
    if work is not ctx:
        _signal(ctx, [sig for sig in _FLAG_ORDER if work.flags[sig]])
    return r


def _near_one(ctx, rounding, sign, up):
    """The rounded result for a magnitude that differs from one by less
    than 10**-(prec + 1): a little above one when up, else below it."""
    k = ctx.prec + 1
    c = _pow10(k) if up else _pow10(k) - 1
    return _finish_into(ctx, rounding, sign, c, -k, above=True)


# ---------------------------------------------------------------- exp, ln

_LN10_CACHE = (0, 0)


def _atanh_inv(k, W):
    """atanh(1/k) * 10**W, for an int k > 1, with an error under 1."""
    G = 10
    S = _pow10(W + G)
    term = S // k
    total = term
    k2 = k * k
    j = 3
    while term:
        term //= k2
        total += term // j
        j += 2
    return total // _pow10(G)


def _ln10(W):
    """ln(10) * 10**W with an error under 2 units."""
    global _LN10_CACHE
    cw, cv = _LN10_CACHE
    if cw >= W:
        return cv // _pow10(cw - W)
    W2 = W + 10
    ln2 = 2 * _atanh_inv(3, W2 + 3)
    ln54 = 2 * _atanh_inv(9, W2 + 3)
    v = (3 * ln2 + ln54) // 1000
    _LN10_CACHE = (W2, v)
    return v // _pow10(W2 - W)


def _ln_fixed(c, e, W):
    """ln(c * 10**e) * 10**W for c > 0, with an error of a few units."""
    n = _nd(c)
    adj = e + n - 1
    k0 = int((W * 3.33) ** 0.5 / 2) + 2
    G = (k0 * 302) // 1000 + 12
    WW = W + G
    S = _pow10(WW)
    # m = c / 10**(n-1) in [1, 10), as a fixed-point number
    if WW >= n - 1:
        M = c * _pow10(WW - n + 1)
    else:
        M = c // _pow10(n - 1 - WW)
    if M * M > 10 * S * S:
        # above sqrt(10): m / 10 is nearer one
        M //= 10
        adj += 1
    negative = M < S
    d = S - M if negative else M - S
    # square roots bring m nearer one; fewer are needed when it is near
    lz = WW - _nd(d) if d else WW
    k = k0 - int(lz * 3.32)
    if k < 0:
        k = 0
    for _ in range(k):
        M = _math.isqrt(M * S)
    d = S - M if negative else M - S
    z = d * S // (M + S)
    z2 = z * z // S
    total = z
    t = z
    j = 3
    while t:
        t = t * z2 // S
        total += t // j
        j += 2
    L = total << (k + 1)
    if negative:
        L = -L
    if adj:
        na = _nd(abs(adj))
        L += adj * _ln10(WW + na) // _pow10(na)
    return L // _pow10(G)


def _exp_fixed(T, W, P):
    """exp(T / 10**W) as (M, e) with M * 10**e close to it: M has about
    P + guard digits and a relative error far below 10**-P."""
    s = int((P * 3.33) ** 0.5 / 2) + 2
    G = (s * 302) // 1000 + 12
    WW = P + G
    nk = _nd(abs(T) // _pow10(W) + 1) + 2
    W2 = max(W, WW) + nk + 4
    L10 = _ln10(W2)
    T2 = T * _pow10(W2 - W)
    kk = T2 // L10
    R = T2 - kk * L10                # in [0, ln 10) at scale W2
    S = _pow10(WW)
    r = (R // _pow10(W2 - WW)) >> s  # r / 2**s
    total = S
    term = S
    j = 1
    while term:
        term = term * r // (S * j)
        total += term
        j += 1
    for _ in range(s):
        total = total * total // S
    return total, kk - WW


def _approx_result(sign, M, e, err, ctx, rounding):
    """The correctly rounded result for a value known to lie strictly
    within (M - err, M + err) * 10**e and known to be inexact, or None when
    the bounds round differently."""
    scratch = _scratch(ctx, rounding)
    lo = _finish(sign, M - err, e, scratch)
    hi = _finish(sign, M + err, e, scratch)
    if (lo._form & 6) != (hi._form & 6) or lo._coef != hi._coef or \
            lo._power != hi._power:
        return None
    return _finish_into(ctx, rounding, sign,
                        M * 10 + 1, e - 1)


def _exp(a, ctx):
    if a._form > 1:
        r = _nans(a, None, ctx)
        if r is not None:
            return r
        if (a._form & 1):
            return _dec(0, 0, 0)
        return a
    if a._coef == 0:
        return _dec(0, 1, 0)
    neg = a._form & 1
    adj = a.adjusted()
    if adj <= -ctx.prec - 3:
        # e**a is within 2|a| < 10**-(prec + 1) of one
        return _near_one(ctx, ROUND_HALF_EVEN, 0, not neg)
    # log10(e**|a|) = |a| * 0.434..., above 2/5 of |a|'s integer part;
    # past 40 digits |a| is beyond any exponent range
    whole = _pow10(41) if adj > 40 else abs(_int_value(a))
    # the power of ten e**a must pass to leave the range on its side
    edge = ctx.prec - ctx.Emin if neg else ctx.Emax + 1
    if 2 * whole > 5 * edge:
        return _beyond_range(ctx, ROUND_HALF_EVEN, 0, not neg)
    return _exp_of((a._form & 1), a._coef, a._power, ctx, ROUND_HALF_EVEN)


def _exp_of(sign, c, e, ctx, rounding, extra=12):
    """exp(+-c * 10**e), correctly rounded (the value is known to be
    inexact)."""
    p = ctx.prec
    while True:
        P = p + extra
        W = P + 4
        if e + W >= 0:
            T = c * _pow10(e + W)
        else:
            T = c // _pow10(-e - W)
        if sign:
            T = -T
        M, eM = _exp_fixed(T, W, P)
        err = _pow10(_nd(M) - P)
        r = _approx_result(0, M, eM, err, ctx, rounding)
        if r is not None:
            return r
        extra *= 2


def _ln(a, ctx):
    if a._form > 1:
        r = _nans(a, None, ctx)
        if r is not None:
            return r
        if (a._form & 1):
            return _error(ctx, InvalidOperation, _NaN)
        return a
    if a._coef == 0:
        return _NegInf
    if (a._form & 1):
        return _error(ctx, InvalidOperation, _NaN)
    c, e = a._coef, a._power
    if _strip_zeros(c, e) == (1, 0):
        return _dec(0, 0, 0)
    return _log_of(c, e, ctx, False)


def _log_of(c, e, ctx, base10):
    p = ctx.prec
    extra = 12
    W = p + extra
    while True:
        if base10:
            L = _ln_fixed(c, e, W + 4) * _pow10(W + 4) // _ln10(W + 4)
            L //= _pow10(4)
        else:
            L = _ln_fixed(c, e, W)
        A = abs(L)
        nd = _nd(A)
        if nd < p + extra:
            # the logarithm is small: ask for more fractional digits
            W = W * 2 if A < 1000 else W + p + extra - nd + 2
            continue
        err = 40
        r = _approx_result(1 if L < 0 else 0, A, -W, err, ctx,
                           ROUND_HALF_EVEN)
        if r is not None:
            return r
        extra *= 2
        W += extra


def _log10(a, ctx):
    if a._form > 1:
        r = _nans(a, None, ctx)
        if r is not None:
            return r
        if (a._form & 1):
            return _error(ctx, InvalidOperation, _NaN)
        return a
    if a._coef == 0:
        return _NegInf
    if (a._form & 1):
        return _error(ctx, InvalidOperation, _NaN)
    c, e = _strip_zeros(a._coef, a._power)
    if c == 1:
        # an exact power of ten
        return _finish_into(ctx, ROUND_HALF_EVEN,
                            1 if e < 0 else 0, abs(e), 0)
    return _log_of(a._coef, a._power, ctx, True)


# ---------------------------------------------------------------- power

def _is_integral(d):
    if d._form > 1:
        return False
    if d._power >= 0 or d._coef == 0:
        return True
    return d._coef % _pow10(-d._power) == 0 if -d._power <= _nd(d._coef) else False


def _int_value(d):
    """The integer value of an integral finite Decimal (may be huge)."""
    if d._power >= 0:
        v = d._coef * _pow10(d._power) if d._coef else 0
    else:
        v = d._coef // _pow10(-d._power)
    return -v if (d._form & 1) else v


def _power(x, y, ctx):
    if x._form > 1 or y._form > 1:
        r = _nans(x, y, ctx)
        if r is not None:
            return r
    p = ctx.prec
    y_int = _is_integral(y)
    # sign of the result
    odd = False
    if y_int and (x._form & 1):
        if y._power > 0:
            odd = False
        else:
            odd = (y._coef // _pow10(-y._power)) & 1 == 1
    sign = 1 if ((x._form & 1) and odd) else 0
    if y._form < 2 and y._coef == 0:
        if x._form < 2 and x._coef == 0:
            return _error(ctx, InvalidOperation, _NaN)
        return _dec(0, 1, 0)
    if (x._form & 1) and not y_int and not (x._form < 2 and x._coef == 0):
        return _error(ctx, InvalidOperation, _NaN)
    if x._form < 2 and x._coef == 0:
        if (y._form & 1):
            return _dec(sign, 0, 0, _INF)
        return _dec(sign, 0, 0)
    if (x._form & 6) == _INF:
        if (y._form & 1):
            return _dec(sign, 0, 0)
        return _dec(sign, 0, 0, _INF)
    if (y._form & 6) == _INF:
        cmp1 = _cmp(x.copy_abs(), _SMALL[1])
        if cmp1 == 0:
            r = _finish(0, _pow10(p - 1), 1 - p, ctx)
            _signal(ctx, (Inexact, Rounded))
            return r
        if (cmp1 > 0) != bool((y._form & 1)):
            return _dec(0, 0, 0, _INF)
        return _dec(0, 0, 0)
    # x finite non-zero, y finite non-zero
    if y_int:
        r = _power_int(x, y, sign, ctx)
        if r is not None:
            return r
    else:
        r = _exact_fractional_power(x, y, ctx)
        if r is not None:
            return r
    return _power_general(x, y, sign, ctx, ctx.rounding)


def _power_int(x, y, sign, ctx):
    """x**y for an integral y when the exact result is small enough to
    compute (None otherwise: then the result is certainly inexact)."""
    p = ctx.prec
    c1, e1 = _strip_zeros(x._coef, x._power)
    tz = e1 - x._power
    n = _int_value(y) if y._power <= 20 else None
    if n is None:
        if c1 != 1:
            return None
        if e1:
            # a power of ten to an exponent of more than 20 digits
            return _beyond_range(ctx, ctx.rounding, sign,
                                 ((y._form & 1) == 0) == (e1 > 0))
        if (y._form & 1) or not tz:
            # |x| is 1: to a negative power the result is exactly 1, and
            # so it is for a bare 1 to any power.
            return _dec(sign, 1, 0)
        # 1 with trailing zeros to a huge power: the exponent it would take
        # is below what the precision allows, so the result is 1 padded to
        # the full precision, rounded but exact.
        r = _finish(sign, _pow10(p - 1), 1 - p, ctx)
        _signal(ctx, (Rounded,))
        return r
    an = abs(n)
    if c1 != 1:
        lower = an * (c1.bit_length() - 1) * 0.30103
        if lower > p + 2:
            return None
    if c1 != 1 or e1:
        # log10|x| is at least d - 1 + e1 and below d + e1, which bounds
        # log10 of x**n on both sides
        d = _nd(c1)
        least, most = (d - 1 + e1) * n, (d + e1) * n
        if n < 0:
            least, most = most, least
        if least >= ctx.Emax + 1:
            return _beyond_range(ctx, ctx.rounding, sign, True)
        if most <= ctx.Emin - p:
            return _beyond_range(ctx, ctx.rounding, sign, False)
    if n > 0:
        cc = c1 ** n
        zeros = tz * n
        room = p + 1 - _nd(cc)
        if zeros > room:
            zeros = max(room, 0)
        return _finish(sign, cc * _pow10(zeros), (e1 * n) - zeros, ctx)
    # negative power: 1 / x**|n|, with the ideal exponent of x**|n|
    cc = c1 ** an
    ideal = -(x._power * an)
    return _quotient(sign, 1, 0, cc, e1 * an, ideal, ctx)


def _perfect_root(n, k):
    """The integer whose k-th power is n >= 1, or None when there is none.
    The root is assembled one bit at a time from the top."""
    if n == 1:
        return 1
    if n.bit_length() <= k:
        # any root would be at least 2, and 2**k > n
        return None
    root = 0
    for bit in range((n.bit_length() - 1) // k, -1, -1):
        trial = root | (1 << bit)
        if trial ** k <= n:
            root = trial
    return root if root ** k == n else None


def _exact_fractional_power(x, y, ctx):
    """x**y for a non-integral y and x > 0 when that power is a decimal of
    at most prec + 1 digits; None when it is not, or is longer."""
    p = ctx.prec
    num, yexp = _strip_zeros(y._coef, y._power)
    if yexp < -4 * p - 40:
        return None
    # |y| = num / den in lowest terms; den > 1 as y is not integral
    den = _pow10(-yexp)
    common = _math.gcd(num, den)
    num, den = num // common, den // common
    # After stripping, c has no factor 10, so the 2s and 5s of x beyond
    # 10**e sit in c alone; x then has a decimal den-th root exactly when
    # den divides e and c is a perfect den-th power.  A c too long for a
    # root that could lead to prec + 1 digits is not tried.
    c, e = _strip_zeros(x._coef, x._power)
    if e % den or _nd(c) > 5 * den * (p + 1):
        return None
    base = _perfect_root(c, den)
    if base is None:
        return None
    shift = e // den
    if y._form & 1:
        # 1/base is a finite decimal only when base divides a power of ten,
        # and base (a power of 2 or of 5 then) needs no more than its bit
        # count of tens
        span = base.bit_length()
        whole = _pow10(span)
        if whole % base:
            return None
        base, shift = _strip_zeros(whole // base, -shift - span)
    # base has no factor 10, so base**num has at least
    # num * (digits - 1) + 1 digits, none of them trailing zeros
    if num * (_nd(base) - 1) > p:
        return None
    zc, ze = _strip_zeros(base ** num, shift * num)
    nz = _nd(zc)
    if nz > p + 1:
        return None
    if nz < p:
        zc *= _pow10(p - nz)
        ze -= p - nz
    r = _finish(0, zc, ze, ctx)
    _signal(ctx, (Inexact, Rounded))
    return r


def _power_general(x, y, sign, ctx, rounding):
    p = ctx.prec
    cx, ex = x._coef, x._power
    yadj = y.adjusted()
    # An upper bound for the adjusted exponent of ln|x|, and its sign.
    xadj = x.adjusted()
    if xadj in (-1, 0):
        d = _add(x.copy_abs(), _SMALL[1], _UNBOUNDED, 1)
        if d._coef == 0:
            # |x| is one: the result is exactly one
            K = p + 5
            r = _finish_into(ctx, rounding, sign, _pow10(K), -K)
            _signal(ctx, (Inexact, Rounded))
            return r
        ln_adj = d.adjusted() + 1
        ln_up = (d._form & 1) == 0
    else:
        ln_adj = _nd(abs(xadj) + 1) + 1
        ln_up = xadj > 0
    t_up = ln_up == ((y._form & 1) == 0)
    if ln_adj + yadj + 1 < -p - 3:
        # |y * ln|x|| < 10**(-p-2), so the result is within a hair of one
        return _near_one(ctx, rounding, sign, t_up)
    # rough size of t = y * ln|x|, to catch overflow and underflow
    W0 = 20 + max(0, -ex)
    L0 = abs(_ln_fixed(cx, ex, W0)) * y._coef
    dt = _nd(L0) + y._power - W0
    # with Emax, -Emin and the precision all below 10**19, a t of more
    # than 40 digits is past either edge of any context's range
    if dt > 40:
        huge = True
    else:
        if W0 >= y._power:
            mag = L0 // _pow10(W0 - y._power)
        else:
            mag = L0 * _pow10(y._power - W0)
        limit = (ctx.Emax + 2) if t_up else (p + 2 - ctx.Emin)
        huge = mag * 1000 >= limit * 2303
    if huge:
        return _beyond_range(ctx, rounding, sign, t_up)
    extra = 12
    while True:
        P = p + extra
        W = P + max(0, yadj + 1) + 6
        L = _ln_fixed(cx, ex, W)
        T = L * y._coef
        T = T * _pow10(y._power) if y._power >= 0 else T // _pow10(-y._power)
        if (y._form & 1):
            T = -T
        M, eM = _exp_fixed(T, W, P)
        err = _pow10(_nd(M) - P)
        r = _approx_result(sign, M, eM, err, ctx, rounding)
        if r is not None:
            return r
        extra *= 2
        if extra > 8 * p + 400:
            # give up on certainty: round the best approximation
            return _finish_into(ctx, rounding, sign,
                                M * 10 + 1, eM - 1)


# pow(x, y, m) refuses exponents whose value runs past this many digits:
# the exponent is handed to int pow as a Python int.
_POWMOD_EXPONENT_DIGITS = 100000


def _powmod(x, y, m, ctx):
    operands = (x, y, m)
    if any(d._form > 1 for d in operands):
        r = _nans(x, y, ctx)
        if r is None:
            r = _nans(m, None, ctx)
        return r if r is not None else _error(ctx, InvalidOperation, _NaN)
    # Every remaining refusal signals the same InvalidOperation, so the
    # conditions are simply tried from cheapest to dearest.
    if (y._form & 1) or m._coef == 0 or (x._coef == 0 and y._coef == 0):
        return _error(ctx, InvalidOperation, _NaN)
    if not all(_is_integral(d) for d in operands):
        return _error(ctx, InvalidOperation, _NaN)
    # For a nonzero integral value, digits + exponent counts its digits.
    if _nd(m._coef) + m._power > ctx.prec:
        return _error(ctx, InvalidOperation, _NaN)
    if y._coef and _nd(y._coef) + y._power > _POWMOD_EXPONENT_DIGITS:
        return _error(ctx, InvalidOperation, _NaN)
    modulus = abs(_int_value(m))
    n = _int_value(y)
    # x**n is c**n * 10**(e*n) for x = c * 10**e; a negative e leaves no
    # fraction because x is integral, so shift the zeros out of c first.
    c, e = x._coef, x._power
    if e < 0:
        c, e = c // _pow10(-e), 0
    r = pow(c, n, modulus) * pow(10, e * n, modulus) % modulus
    # The remainder takes the sign of x**n.
    return _dec((x._form & 1) & n, r, 0)


def _point_after(digits, count):
    """digits with a decimal point after the first `count` of them; zeros
    are supplied on the left when count <= 0 and on the right when count
    exceeds the digits, and no point is written after the last digit."""
    if count <= 0:
        return '0.' + '0' * -count + digits
    if count >= len(digits):
        return digits + '0' * (count - len(digits))
    return digits[:count] + '.' + digits[count:]


def _exponent_text(power, capitals):
    return '%s%s%s' % ('E' if capitals else 'e', '-' if power < 0 else '+',
                       _int2str(abs(power)))


def _to_text(d, engineering, capitals):
    """d in scientific notation (to-sci-string), or with engineering set in
    engineering notation (to-eng-string).  A finite number is written
    without an exponent when its exponent is at most 0 and its adjusted
    exponent at least -6; otherwise one digit precedes the point, or, for
    engineering notation, one to three digits so that the exponent shown is
    a multiple of three."""
    minus = '-' if d._form & 1 else ''
    kind = d._form & 6
    if kind == _INF:
        return minus + 'Infinity'
    if kind:
        payload = _int2str(d._coef) if d._coef else ''
        return minus + ('NaN' if kind == _NAN else 'sNaN') + payload
    digits = _int2str(d._coef)
    power = d._power
    adjusted = power + len(digits) - 1
    if power <= 0 and adjusted >= -6:
        return minus + _point_after(digits, len(digits) + power)
    if not engineering:
        lead, shown = 1, adjusted
    elif d._coef:
        spare = adjusted % 3
        lead, shown = spare + 1, adjusted - spare
    else:
        # zeros after the point raise a zero's exponent to a multiple of
        # three without changing its value
        pad = -power % 3
        lead, shown = 1 - pad, power + pad
    return minus + _point_after(digits, lead) + _exponent_text(shown, capitals)


def _raise_to(base, exponent, modulo):
    """base ** exponent, or the three-argument pow, in the current context."""
    ctx = getcontext()
    if modulo is None:
        return _power(base, exponent, ctx)
    m = _operand(modulo)
    if m is None:
        return NotImplemented
    return _powmod(base, exponent, m, ctx)


def _signed_copy(a, sign, ctx):
    """a given the sign `sign` and rounded to ctx: the unary operators.  A
    zero comes out positive unless the rounding is ROUND_FLOOR; a NaN is
    quieted (signalling for an sNaN)."""
    if a._form >= _NAN:
        return _nans(a, None, ctx)
    kind = a._form & 6
    if kind == _FINITE and not a._coef and ctx.rounding != ROUND_FLOOR:
        sign = 0
    return _finish(sign, a._coef, a._power, ctx, kind)


def _plus_op(a, b, ctx):
    return _add(a, b, ctx, 0)


def _minus_op(a, b, ctx):
    return _add(a, b, ctx, 1)


# Binary operators: the stem of the special method's name and the
# operation, taking (left, right, context), that carries it out.
_OPERATOR_TABLE = (
    ('add', _plus_op), ('sub', _minus_op), ('mul', _mul),
    ('truediv', _div), ('floordiv', _divint), ('mod', _remainder),
    ('divmod', _divmod),
)


def _operator_method(name, operation, reflected):
    """A special method applying operation to (self, other), or to
    (other, self) when reflected; NotImplemented for an unusable other."""
    if reflected:
        def method(self, other):
            o = _operand(other)
            if o is None:
                return NotImplemented
            return operation(o, self, getcontext())
    else:
        def method(self, other):
            o = _operand(other)
            if o is None:
                return NotImplemented
            return operation(self, o, getcontext())
    method.__name__ = name
    method.__qualname__ = 'Decimal.' + name
    return method


def _attach_operators():
    for stem, operation in _OPERATOR_TABLE:
        for reflected in (False, True):
            name = '__%s%s__' % ('r' if reflected else '', stem)
            setattr(Decimal, name, _operator_method(name, operation, reflected))


_attach_operators()


# ---------------------------------------------------------------- Context

class _SignalDict(dict):
    """The flags or traps of a context: a dict from each signal to a bool."""

    def __repr__(self):
        return '{' + ', '.join('<class \'decimal.%s\'>:%s' % (s.__name__, v)
                               for s, v in self.items()) + '}'


def _signal_dict(value, name):
    d = _SignalDict.fromkeys(_FLAG_ORDER, False)
    if value is None:
        return d
    if isinstance(value, dict):
        for k, v in value.items():
            if k not in d:
                raise KeyError("invalid signal dict")
            d[k] = bool(v)
        if len(value) != len(_FLAG_ORDER) and name != 'init':
            raise KeyError("invalid signal dict")
        return d
    for s in value:
        if s not in d:
            raise TypeError("%s must be a list of signals" % name)
        d[s] = True
    return d


# What a Context accepts for each attribute.  Every check takes the
# attribute's name and the proposed value and returns what to store, or
# raises.

# The integer settings: (least, greatest, the range as messages show it).
_INT_SETTINGS = {
    'prec': (1, MAX_PREC, '[1, MAX_PREC]'),
    'Emin': (MIN_EMIN, 0, '[MIN_EMIN, 0]'),
    'Emax': (0, MAX_EMAX, '[0, MAX_EMAX]'),
    'capitals': (0, 1, '[0, 1]'),
    'clamp': (0, 1, '[0, 1]'),
}


def _accept_int(name, value):
    least, greatest, shown = _INT_SETTINGS[name]
    if not isinstance(value, int):
        raise TypeError("%s must be an integer" % name)
    if value < least or value > greatest:
        raise ValueError("valid range for %s is %s" % (name, shown))
    return value


def _accept_rounding(name, value):
    if value in _ROUNDINGS:
        return value
    raise TypeError(
        "valid values for rounding are:\n  [ROUND_CEILING, "
        "ROUND_FLOOR, ROUND_UP, ROUND_DOWN,\n   ROUND_HALF_UP, "
        "ROUND_HALF_DOWN, ROUND_HALF_EVEN,\n   ROUND_05UP]")


def _accept_signals(name, value):
    return _signal_dict(value, name)


_ATTRIBUTE_CHECKS = dict.fromkeys(_INT_SETTINGS, _accept_int)
_ATTRIBUTE_CHECKS['rounding'] = _accept_rounding
_ATTRIBUTE_CHECKS['flags'] = _ATTRIBUTE_CHECKS['traps'] = _accept_signals

# The settings the constructor takes before flags and traps, in its order.
_SETTINGS = ('prec', 'rounding', 'Emin', 'Emax', 'capitals', 'clamp')


class Context(object):
    """The environment of decimal arithmetic: precision, rounding, exponent
    limits, the capitals and clamp settings, and the flags and traps."""

    def __init__(self, prec=None, rounding=None, Emin=None, Emax=None,
                 capitals=None, clamp=None, flags=None, traps=None):
        # An omitted setting or trap set comes from DefaultContext as it is
        # now; omitted flags start clear.  A dict of signals given here may
        # name only some of them.
        chosen = (prec, rounding, Emin, Emax, capitals, clamp)
        for name, value in zip(_SETTINGS, chosen):
            setattr(self, name,
                    getattr(DefaultContext, name) if value is None else value)
        if traps is None:
            traps = DefaultContext.traps
        for name, value in (('traps', traps), ('flags', flags)):
            object.__setattr__(self, name, _signal_dict(
                value, 'init' if isinstance(value, dict) else name))

    def __setattr__(self, name, value):
        check = _ATTRIBUTE_CHECKS.get(name)
        if check is None:
            raise AttributeError("'decimal.Context' object has no attribute "
                                 "'%s'" % name)
        object.__setattr__(self, name, check(name, value))

    def __delattr__(self, name):
        raise AttributeError("context attributes cannot be deleted")

    def __repr__(self):
        return ('Context(prec=%d, rounding=%s, Emin=%d, Emax=%d, '
                'capitals=%d, clamp=%d, flags=[%s], traps=[%s])' % (
                    self.prec, self.rounding, self.Emin, self.Emax,
                    self.capitals, self.clamp,
                    ', '.join(s.__name__ for s in _FLAG_ORDER if self.flags[s]),
                    ', '.join(s.__name__ for s in _FLAG_ORDER if self.traps[s])))

    def __reduce__(self):
        return (self.__class__, (
            self.prec, self.rounding, self.Emin, self.Emax, self.capitals,
            self.clamp, [s for s in _FLAG_ORDER if self.flags[s]],
            [s for s in _FLAG_ORDER if self.traps[s]]))

    def clear_flags(self):
        for s in _FLAG_ORDER:
            self.flags[s] = False

    def clear_traps(self):
        for s in _FLAG_ORDER:
            self.traps[s] = False

    def copy(self):
        # the settings are immutable values; only the signal dicts need
        # fresh copies (copy.copy() goes through __reduce__ instead)
        twin = object.__new__(Context)
        fields = twin.__dict__
        fields.update(self.__dict__)
        fields['flags'] = _SignalDict(self.flags)
        fields['traps'] = _SignalDict(self.traps)
        return twin

    def Etiny(self):
        return self.Emin - self.prec + 1

    def Etop(self):
        return self.Emax - self.prec + 1

    def create_decimal(self, num='0'):
        if isinstance(num, str):
            parts = _parse(num, True)
            if parts is None:
                return _error(self, ConversionSyntax, _NaN)
            d = _dec(*parts)
        elif isinstance(num, float):
            _signal(self, (FloatOperation,))
            d = _dec(*_exact_float(num))
        else:
            d = Decimal(num)
        if d._form >= _NAN:
            if d._coef and _nd(d._coef) > self.prec - self.clamp:
                return _error(self, ConversionSyntax, _NaN)
            return _dec((d._form & 1), d._coef, 0, (d._form & 6))
        return _finish((d._form & 1), d._coef, d._power, self, (d._form & 6))

    def create_decimal_from_float(self, f):
        d = Decimal.from_float(f)
        return _finish((d._form & 1), d._coef, d._power, self, (d._form & 6)) \
            if d._form < _NAN else d

    def _a(self, x):
        return _need(x)

    # arithmetic and the other operations, by name
    def abs(self, a):
        return _signed_copy(self._a(a), 0, self)

    def add(self, a, b):
        return _add(self._a(a), self._a(b), self, 0)

    def canonical(self, a):
        if not isinstance(a, Decimal):
            raise TypeError("argument must be a Decimal")
        return a

    def compare(self, a, b):
        return self._a(a).compare(b, self)

    def compare_signal(self, a, b):
        return self._a(a).compare_signal(b, self)

    def compare_total(self, a, b):
        return self._a(a).compare_total(b)

    def compare_total_mag(self, a, b):
        return self._a(a).compare_total_mag(b)

    def copy_abs(self, a):
        return self._a(a).copy_abs()

    def copy_decimal(self, a):
        return Decimal(self._a(a))

    def copy_negate(self, a):
        return self._a(a).copy_negate()

    def copy_sign(self, a, b):
        return self._a(a).copy_sign(b)

    def divide(self, a, b):
        return _div(self._a(a), self._a(b), self)

    def divide_int(self, a, b):
        return _divint(self._a(a), self._a(b), self)

    def divmod(self, a, b):
        return _divmod(self._a(a), self._a(b), self)

    def exp(self, a):
        return _exp(self._a(a), self)

    def fma(self, a, b, c):
        return self._a(a).fma(b, c, self)

    def is_canonical(self, a):
        return self._a(a).is_canonical()

    def is_finite(self, a):
        return self._a(a).is_finite()

    def is_infinite(self, a):
        return self._a(a).is_infinite()

    def is_nan(self, a):
        return self._a(a).is_nan()

    def is_normal(self, a):
        return self._a(a).is_normal(self)

    def is_qnan(self, a):
        return self._a(a).is_qnan()

    def is_signed(self, a):
        return self._a(a).is_signed()

    def is_snan(self, a):
        return self._a(a).is_snan()

    def is_subnormal(self, a):
        return self._a(a).is_subnormal(self)

    def is_zero(self, a):
        return self._a(a).is_zero()

    def ln(self, a):
        return _ln(self._a(a), self)

    def log10(self, a):
        return _log10(self._a(a), self)

    def logb(self, a):
        return self._a(a).logb(self)

    def logical_and(self, a, b):
        return self._a(a).logical_and(b, self)

    def logical_invert(self, a):
        return self._a(a).logical_invert(self)

    def logical_or(self, a, b):
        return self._a(a).logical_or(b, self)

    def logical_xor(self, a, b):
        return self._a(a).logical_xor(b, self)

    def max(self, a, b):
        return self._a(a).max(b, self)

    def max_mag(self, a, b):
        return self._a(a).max_mag(b, self)

    def min(self, a, b):
        return self._a(a).min(b, self)

    def min_mag(self, a, b):
        return self._a(a).min_mag(b, self)

    def minus(self, a):
        a = self._a(a)
        return _signed_copy(a, 1 - (a._form & 1), self)

    def multiply(self, a, b):
        return _mul(self._a(a), self._a(b), self)

    def next_minus(self, a):
        return self._a(a).next_minus(self)

    def next_plus(self, a):
        return self._a(a).next_plus(self)

    def next_toward(self, a, b):
        return self._a(a).next_toward(b, self)

    def normalize(self, a):
        return self._a(a).normalize(self)

    def number_class(self, a):
        return self._a(a).number_class(self)

    def plus(self, a):
        a = self._a(a)
        return _signed_copy(a, a._form & 1, self)

    def power(self, a, b, modulo=None):
        a = self._a(a)
        b = self._a(b)
        if modulo is not None:
            return _powmod(a, b, self._a(modulo), self)
        return _power(a, b, self)

    def quantize(self, a, b):
        return self._a(a).quantize(b, context=self)

    def radix(self):
        return Decimal(10)

    def remainder(self, a, b):
        return _remainder(self._a(a), self._a(b), self)

    def remainder_near(self, a, b):
        return _remainder_near(self._a(a), self._a(b), self)

    def rotate(self, a, b):
        return self._a(a).rotate(b, self)

    def same_quantum(self, a, b):
        return self._a(a).same_quantum(b)

    def scaleb(self, a, b):
        return self._a(a).scaleb(b, self)

    def shift(self, a, b):
        return self._a(a).shift(b, self)

    def sqrt(self, a):
        return _sqrt(self._a(a), self)

    def subtract(self, a, b):
        return _add(self._a(a), self._a(b), self, 1)

    def to_eng_string(self, a):
        return self._a(a).to_eng_string(self)

    def to_sci_string(self, a):
        return _to_text(self._a(a), False, self.capitals)

    def to_integral_exact(self, a):
        return self._a(a).to_integral_exact(context=self)

    def to_integral_value(self, a):
        return self._a(a).to_integral_value(context=self)

    to_integral = to_integral_value


# The template contexts.  DefaultContext names every setting, since the
# constructor fills omitted ones from it; the other two take their exponent
# limits, capitals and clamp from it.
_BASE_TRAPS = (InvalidOperation, DivisionByZero, Overflow)
DefaultContext = Context(28, ROUND_HALF_EVEN, -999999, 999999, 1, 0,
                         None, _BASE_TRAPS)
BasicContext = Context(9, ROUND_HALF_UP,
                       traps=_BASE_TRAPS + (Underflow, Clamped))
ExtendedContext = Context(9, ROUND_HALF_EVEN, traps=())

# Exact work space for internal steps that must not round.
_UNBOUNDED = Context(prec=MAX_PREC, Emax=MAX_EMAX, Emin=MIN_EMIN, traps=[])


# ---------------------------------------------------------------- current

if _threading is not None:
    _local = _threading.local()
else:  # pragma: no cover
    class _Local(object):
        pass
    _local = _Local()


def getcontext():
    """The current thread's context (a new thread starts with a copy of
    DefaultContext)."""
    try:
        return _local.context
    except AttributeError:
        ctx = DefaultContext.copy()
        ctx.clear_flags()
        _local.context = ctx
        return ctx


def setcontext(context):
    """Make context the current thread's context."""
    if not isinstance(context, Context):
        raise TypeError("argument must be a context")
    # Python installs a fresh copy, flags cleared, when handed one of the
    # three template contexts, so the templates themselves never gather
    # flags; programs can see this (getcontext() is not the template), so
    # it is kept for compatibility.
    if context in (DefaultContext, BasicContext, ExtendedContext):
        context = context.copy()
        context.clear_flags()
    _local.context = context


_LOCAL_KEYS = ('prec', 'rounding', 'Emin', 'Emax', 'capitals', 'clamp',
               'flags', 'traps')


class _LocalScope(object):
    """What localcontext() returns.  Entering installs its context as the
    thread's current one and gives it to the with-statement; leaving puts
    back whatever was current on entry.  Entries nest, each remembering its
    own predecessor."""

    __slots__ = ('_context', '_displaced')

    def __init__(self, context):
        self._context = context
        self._displaced = []

    def __enter__(self):
        self._displaced.append(getcontext())
        setcontext(self._context)
        return self._context

    def __exit__(self, *exc_info):
        setcontext(self._displaced.pop())


def localcontext(ctx=None, **kwargs):
    """A context manager that makes a copy of ctx (default: the current
    context), with the attributes given as keywords changed, the current
    context inside the with-statement."""
    if ctx is None:
        ctx = getcontext()
    new = ctx.copy()
    for key, value in kwargs.items():
        if key not in _LOCAL_KEYS:
            raise TypeError("'%s' is an invalid keyword argument for this "
                            "function" % key)
        setattr(new, key, value)
    return _LocalScope(new)


# ---------------------------------------------------------------- format

class _FormatRequest(object):
    """A parsed format request (see _read_format)."""

    __slots__ = ('fill', 'align', 'sign', 'no_neg_zero', 'keep_point',
                 'zero_flag', 'width', 'sep', 'places', 'kind')


_ALIGN_CHARS = '<>=^'
_KIND_CHARS = 'eEfFgGn%'
_BAD_FORMAT = "invalid format string"


def _read_format(text):
    """Parse [[fill]align][sign][z][#][0][width][,|_][.places][kind]."""
    request = _FormatRequest()
    size = len(text)
    at = 0
    request.fill = request.align = None
    if size > 1 and text[1] in _ALIGN_CHARS:
        request.fill, request.align = text[0], text[1]
        at = 2
    elif size and text[0] in _ALIGN_CHARS:
        request.align = text[0]
        at = 1

    def flag(chars):
        nonlocal at
        if at < size and text[at] in chars:
            at += 1
            return text[at - 1]
        return ''

    def number():
        nonlocal at
        begin = at
        while at < size and text[at] in '0123456789':
            at += 1
        return text[begin:at]

    request.sign = flag('+- ') or '-'
    request.no_neg_zero = bool(flag('z'))
    request.keep_point = bool(flag('#'))
    request.zero_flag = bool(flag('0'))
    width = number()
    request.width = int(width) if width else 0
    request.sep = flag(',_')
    request.places = None
    if flag('.'):
        places = number()
        if not places:
            raise ValueError(_BAD_FORMAT)
        request.places = int(places)
    request.kind = flag(_KIND_CHARS) or None
    if at != size or (request.sep and request.kind == 'n'):
        raise ValueError(_BAD_FORMAT)
    if request.zero_flag and request.align is None:
        # a leading 0 without an alignment pads with zeros after the sign
        request.fill, request.align = '0', '='
    if request.fill is None:
        request.fill = ' '
    if request.align is None:
        request.align = '>'
    return request


def _round_half_even(coef, power, drop):
    """coef * 10**power with `drop` low digits rounded away (drop > 0)."""
    coef = _round_int(coef, drop, 0, ROUND_HALF_EVEN)[0]
    return coef, power + drop


def _keep_significant(coef, power, count):
    """Round coef * 10**power to at most `count` significant digits."""
    excess = _nd(coef) - count
    if excess > 0:
        coef, power = _round_half_even(coef, power, excess)
        if _nd(coef) > count:
            # a carry added a digit, which is a zero
            coef, power = coef // 10, power + 1
    return coef, power


def _body_parts(d, request, kind):
    """(integer digits, fraction digits, exponent text) of the finite d laid
    out for the presentation kind (one of e E f F g G n %), rounded half to
    even as request.places asks."""
    coef, power = d._coef, d._power
    places = request.places
    if kind == '%':
        power += 2
    zero_width = 1
    if kind in 'eE':
        if places is not None:
            if coef:
                coef, power = _keep_significant(coef, power, places + 1)
                short = places + 1 - _nd(coef)
                coef, power = coef * _pow10(short), power - short
            else:
                zero_width, power = places + 1, power - places
        scientific = True
    elif kind in 'fF%':
        if places is not None:
            if power < -places:
                coef, power = _round_half_even(coef, power, -places - power)
            else:
                coef, power = coef * _pow10(power + places), -places
        scientific = False
    else:
        if places is not None:
            coef, power = _keep_significant(coef, power, places or 1)
        length = _nd(coef)
        scientific = not (power <= 0 and power + length - 1 >= -6)
    digits = _int2str(coef) if coef else '0' * zero_width
    if scientific:
        count = 1
    elif coef == 0 and power > 0:
        count = 1           # a zero with a positive exponent shows as 0
    else:
        count = len(digits) + power
    if count <= 0:
        head, tail = '0', '0' * -count + digits
    else:
        head = digits[:count] + '0' * (count - len(digits))
        tail = digits[count:]
    if not scientific:
        return head, tail, ''
    shown = power + len(digits) - 1
    return head, tail, _exponent_text(shown, kind in 'EG')


def _group_widths(grouping):
    """Digit-group widths, right to left, from a locale grouping list; the
    last width repeats.  A 0 entry ends the list; an entry of CHAR_MAX or
    more means no further grouping, shown by None."""
    widths = []
    for size in grouping:
        if size <= 0:
            break
        if size >= 127:
            widths.append(None)
            break
        widths.append(size)
    return widths


def _group_count(ndigits, widths):
    """How many groups ndigits digits form."""
    count = 0
    for size in widths:
        if ndigits <= 0:
            return count
        count += 1
        if size is None:
            return count
        ndigits -= size
    if ndigits <= 0:
        return count
    last = widths[-1] if widths else None
    if last is None:
        return count + 1
    return count + (ndigits + last - 1) // last


def _with_separators(digits, sep, widths):
    if not sep:
        return digits
    pieces = []
    end = len(digits)
    at = 0
    while end > 0:
        size = widths[at] if at < len(widths) else (widths[-1] if widths else None)
        at += 1
        start = 0 if size is None else max(0, end - size)
        pieces.append(digits[start:end])
        end = start
    pieces.reverse()
    return sep.join(pieces)


def _zero_fill_groups(digits, sep, widths, least):
    """digits with separators, led by just enough zeros that the result is
    at least `least` characters long (it may exceed that by a separator)."""
    step = len(sep)

    def length(n):
        return n + (_group_count(n, widths) - 1) * step

    low = len(digits)
    if length(low) < least:
        # the smallest count of digits whose grouped length reaches least
        high = least
        while low < high:
            mid = (low + high) // 2
            if length(mid) >= least:
                high = mid
            else:
                low = mid + 1
        digits = digits.rjust(low, '0')
    return _with_separators(digits, sep, widths)


def _format(d, template, context):
    request = _read_format(template)
    kind = request.kind or ('G' if context.capitals else 'g')
    negative = d._form & 1
    finite = d._form < 2
    if finite:
        head, tail, exponent = _body_parts(d, request, kind)
        if request.no_neg_zero and head.strip('0') == '' and \
                tail.strip('0') == '':
            negative = 0
        if kind == 'n':
            import locale
            conv = locale.localeconv()
            point, sep = conv['decimal_point'], conv['thousands_sep']
            widths = _group_widths(conv['grouping'])
        else:
            point, sep, widths = '.', request.sep, [3]
        if tail or request.keep_point:
            tail = point + tail
        rest = tail + exponent + ('%' if kind == '%' else '')
    else:
        if d._form >= _NAN:
            head = ('sNaN' if d._form >= _SNAN else 'NaN') + \
                (_int2str(d._coef) if d._coef else '')
        else:
            head = 'Infinity'
        rest = '%' if kind == '%' else ''
    if negative:
        sign = '-'
    else:
        sign = '' if request.sign == '-' else request.sign
    if finite:
        least = 0
        if request.zero_flag and request.fill == '0' and request.align == '=':
            least = request.width - len(sign) - len(rest)
        head = _zero_fill_groups(head, sep, widths, least)
    text = head + rest
    gap = request.width - len(sign) - len(text)
    if gap <= 0:
        return sign + text
    fill, align = request.fill, request.align
    if align == '<':
        return sign + text + fill * gap
    if align == '=':
        return sign + fill * gap + text
    if align == '^':
        return fill * (gap // 2) + sign + text + fill * (gap - gap // 2)
    return fill * gap + sign + text
