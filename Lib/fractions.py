"""Rational numbers: the Fraction class."""

import math
import numbers
import operator
import sys

__all__ = ["Fraction"]

_PyHASH_MODULUS = sys.hash_info.modulus
_PyHASH_INF = sys.hash_info.inf


def _hash_algorithm(numerator, denominator):
    # The hash of n/d is n * inverse(d) modulo the hash modulus, so that it agrees
    # with int and float hashes of the same value.
    try:
        dinv = pow(denominator, -1, _PyHASH_MODULUS)
    except ValueError:
        hash_ = _PyHASH_INF
    else:
        hash_ = hash(hash(abs(numerator)) * dinv)
    result = hash_ if numerator >= 0 else -hash_
    return -2 if result == -1 else result


def _valid_digits(text):
    if not text or text[0] == "_" or text[-1] == "_" or "__" in text:
        return False
    return all(c == "_" or c.isdigit() for c in text)


def _parse(text):
    """(numerator, denominator) of a Fraction literal, or None when it is not one."""
    s = text.strip()
    negative = False
    if s[:1] in ("+", "-"):
        negative = s[0] == "-"
        s = s[1:]
    if "/" in s:
        num, den = s.split("/", 1)
        num, den = num.rstrip(), den.lstrip()
        if not (_valid_digits(num) and _valid_digits(den)):
            return None
        n, d = int(num), int(den)
        if d == 0:
            raise ZeroDivisionError("Fraction(%s, 0)" % (-n if negative else n))
    else:
        exp = 0
        for marker in ("e", "E"):
            if marker in s:
                s, exp_text = s.split(marker, 1)
                body = exp_text[1:] if exp_text[:1] in ("+", "-") else exp_text
                if not _valid_digits(body):
                    return None
                exp = int(exp_text)
                break
        if "." in s:
            whole, frac = s.split(".", 1)
        else:
            whole, frac = s, ""
        if not whole and not frac:
            return None
        if whole and not _valid_digits(whole):
            return None
        if frac and not _valid_digits(frac):
            return None
        if not whole and not frac[:1].isdigit():
            return None
        frac_digits = frac.replace("_", "")
        n = int(whole or "0") * 10 ** len(frac_digits) + int(frac_digits or "0")
        d = 10 ** len(frac_digits)
        if exp >= 0:
            n *= 10 ** exp
        else:
            d *= 10 ** -exp
    return (-n if negative else n), d


def _round_to_exponent(n, d, exponent, no_neg_zero=False):
    """Round n/d to a multiple of 10**exponent, halves to even: (negative, abs value)."""
    if exponent >= 0:
        d *= 10 ** exponent
    else:
        n *= 10 ** -exponent
    q, r = divmod(n + (d >> 1), d)
    if r == 0 and d & 1 == 0:
        q &= -2
    sign = q < 0 if no_neg_zero else n < 0
    return sign, abs(q)


def _round_to_figures(n, d, figures):
    """Round n/d to the given significant figures: (negative, significand, exponent)."""
    if n == 0:
        return False, 0, 1 - figures
    str_n, str_d = str(abs(n)), str(d)
    exponent = len(str_n) - len(str_d) - (str_n < str_d)
    exponent -= figures - 1
    sign, significand = _round_to_exponent(n, d, exponent)
    if len(str(significand)) == figures + 1:
        significand //= 10
        exponent += 1
    return sign, significand, exponent


def _parse_spec(spec):
    """Split a format spec into its fields; None when it is not a valid one."""
    i = 0
    fill, align = "", ""
    if len(spec) >= 2 and spec[1] in "<>=^":
        fill, align, i = spec[0], spec[1], 2
    elif spec[:1] in ("<", ">", "=", "^"):
        align, i = spec[0], 1
    sign = "-"
    if spec[i:i + 1] in ("+", "-", " "):
        sign = spec[i]
        i += 1
    no_neg_zero = spec[i:i + 1] == "z"
    if no_neg_zero:
        i += 1
    alternate = spec[i:i + 1] == "#"
    if alternate:
        i += 1
    zeropad = spec[i:i + 1] == "0"
    if zeropad:
        i += 1
    start = i
    while i < len(spec) and spec[i].isdigit():
        i += 1
    width = int(spec[start:i]) if i > start else 0
    thousands = ""
    if spec[i:i + 1] in (",", "_"):
        thousands = spec[i]
        i += 1
    precision = None
    if spec[i:i + 1] == ".":
        start = i + 1
        i = start
        while i < len(spec) and spec[i].isdigit():
            i += 1
        if i == start:
            return None
        precision = int(spec[start:i])
    kind = spec[i:]
    if kind not in ("", "e", "E", "f", "F", "g", "G", "%"):
        return None
    if zeropad and not align:
        fill, align = "0", "="
    return fill or " ", align or ">", sign, no_neg_zero, alternate, width, thousands, precision, kind


def _group(digits, sep):
    if not sep:
        return digits
    first = len(digits) % 3 or 3
    parts = [digits[:first]]
    for k in range(first, len(digits), 3):
        parts.append(digits[k:k + 3])
    return sep.join(parts)


class Fraction(numbers.Rational):
    """A rational number numerator/denominator in lowest terms, denominator positive.

    Fraction(n=0, d=1) from integers or Rationals, Fraction(other) from a
    Rational, float, Decimal or anything with as_integer_ratio(), and
    Fraction(text) from "3/7", "-1.25", "1e-3" and the like."""

    __slots__ = ("_numerator", "_denominator")

    def __new__(cls, numerator=0, denominator=None):
        self = super(Fraction, cls).__new__(cls)
        if denominator is None:
            if type(numerator) is int:
                self._numerator = numerator
                self._denominator = 1
                return self
            if isinstance(numerator, numbers.Rational):
                self._numerator = numerator.numerator
                self._denominator = numerator.denominator
                return self
            if isinstance(numerator, str):
                parsed = _parse(numerator)
                if parsed is None:
                    raise ValueError("Invalid literal for Fraction: %r" % numerator)
                numerator, denominator = parsed
            elif isinstance(numerator, float) or (not isinstance(numerator, type)
                                                   and hasattr(type(numerator), "as_integer_ratio")):
                self._numerator, self._denominator = numerator.as_integer_ratio()
                return self
            else:
                raise TypeError("argument should be a string or a Rational instance or "
                                "have the as_integer_ratio() method")
        elif type(numerator) is int is type(denominator):
            pass
        elif isinstance(numerator, numbers.Rational) and isinstance(denominator, numbers.Rational):
            numerator, denominator = (numerator.numerator * denominator.denominator,
                                      denominator.numerator * numerator.denominator)
        else:
            raise TypeError("both arguments should be Rational instances")
        if denominator == 0:
            raise ZeroDivisionError("Fraction(%s, 0)" % numerator)
        g = math.gcd(numerator, denominator)
        if denominator < 0:
            g = -g
        self._numerator = numerator // g
        self._denominator = denominator // g
        return self

    @classmethod
    def _from_coprime_ints(cls, numerator, denominator):
        obj = super(Fraction, cls).__new__(cls)
        obj._numerator = numerator
        obj._denominator = denominator
        return obj

    @classmethod
    def from_float(cls, f):
        """The exact value of the float f."""
        if isinstance(f, numbers.Integral):
            return cls(f)
        if not isinstance(f, float):
            raise TypeError("%s.from_float() only takes floats, not %r (%s)" % (cls.__name__, f, type(f).__name__))
        return cls._from_coprime_ints(*f.as_integer_ratio())

    @classmethod
    def from_decimal(cls, dec):
        """The exact value of a decimal.Decimal (there is no decimal module yet: only its duck type)."""
        if isinstance(dec, numbers.Integral):
            return cls(int(dec))
        if type(dec).__name__ != "Decimal" or not hasattr(dec, "as_integer_ratio"):
            raise TypeError("%s.from_decimal() only takes Decimals, not %r (%s)"
                            % (cls.__name__, dec, type(dec).__name__))
        return cls._from_coprime_ints(*dec.as_integer_ratio())

    @classmethod
    def from_number(cls, number):
        """A Fraction from a Rational or anything with as_integer_ratio() (not a str)."""
        if isinstance(number, numbers.Rational):
            return cls._from_coprime_ints(number.numerator, number.denominator)
        if not isinstance(number, str) and hasattr(number, "as_integer_ratio"):
            return cls._from_coprime_ints(*number.as_integer_ratio())
        raise TypeError("%s.from_number() only takes numbers, not %r (%s)"
                        % (cls.__name__, number, type(number).__name__))

    def is_integer(self):
        return self._denominator == 1

    def as_integer_ratio(self):
        return (self._numerator, self._denominator)

    def limit_denominator(self, max_denominator=1000000):
        """The closest Fraction whose denominator is at most max_denominator."""
        if max_denominator < 1:
            raise ValueError("max_denominator should be at least 1")
        if self._denominator <= max_denominator:
            return Fraction(self)
        p0, q0, p1, q1 = 0, 1, 1, 0
        n, d = self._numerator, self._denominator
        while True:
            a = n // d
            q2 = q0 + a * q1
            if q2 > max_denominator:
                break
            p0, q0, p1, q1 = p1, q1, p0 + a * p1, q2
            n, d = d, n - a * d
        k = (max_denominator - q0) // q1
        if 2 * d * (q0 + k * q1) <= self._denominator:
            return Fraction._from_coprime_ints(p1, q1)
        return Fraction._from_coprime_ints(p0 + k * p1, q0 + k * q1)

    @property
    def numerator(a):
        return a._numerator

    @property
    def denominator(a):
        return a._denominator

    def __repr__(self):
        return "%s(%s, %s)" % (self.__class__.__name__, self._numerator, self._denominator)

    def __str__(self):
        if self._denominator == 1:
            return str(self._numerator)
        return "%s/%s" % (self._numerator, self._denominator)

    def __format__(self, format_spec, /):
        if not format_spec:
            return str(self)
        parsed = _parse_spec(format_spec)
        if parsed is None:
            raise ValueError("Invalid format specifier %r for object of type %r"
                             % (format_spec, type(self).__name__))
        fill, align, sign, no_neg_zero, alternate, width, thousands, precision, kind = parsed
        n, d = self._numerator, self._denominator
        suffix = ""
        if kind == "":
            if precision is not None:
                raise ValueError("Invalid format specifier %r for object of type %r"
                                 % (format_spec, type(self).__name__))
            negative = n < 0
            body = _group(str(abs(n)), thousands)
            if d != 1 or alternate:
                body += "/" + _group(str(d), thousands)
        else:
            if precision is None:
                precision = 6
            if kind in "fF%":
                exponent = -precision
                if kind == "%":
                    n *= 100
                    suffix = "%"
                negative, significand = _round_to_exponent(n, d, exponent, no_neg_zero)
                digits = str(significand).zfill(precision + 1)
                whole, frac = digits[:len(digits) - precision], digits[len(digits) - precision:]
                point = "." if precision or alternate else ""
            elif kind in "eE":
                figures = precision + 1
                negative, significand, exponent = _round_to_figures(n, d, figures)
                if no_neg_zero and significand == 0:
                    negative = False
                digits = str(significand).zfill(figures)
                whole, frac = digits[0], digits[1:]
                point = "." if frac or alternate else ""
                suffix = "%s%+03d" % (kind, exponent + figures - 1)
            else:
                figures = max(precision, 1)
                negative, significand, exponent = _round_to_figures(n, d, figures)
                if no_neg_zero and significand == 0:
                    negative = False
                sci = exponent + figures - 1
                digits = str(significand)
                if -4 <= sci < figures:
                    if exponent >= 0:
                        whole, frac = digits + "0" * exponent, ""
                    else:
                        digits = digits.zfill(-exponent + 1)
                        whole, frac = digits[:len(digits) + exponent], digits[len(digits) + exponent:]
                else:
                    whole, frac = digits[0], digits[1:]
                    suffix = "%s%+03d" % ("e" if kind == "g" else "E", sci)
                if not alternate:
                    frac = frac.rstrip("0")
                point = "." if frac or alternate else ""
            if fill == "0" and align == "=" and thousands:
                # Zero padding is grouped too: pad the digits, then insert the separators.
                sign_len = 1 if negative or sign in "+ " else 0
                min_leading = width - sign_len - len(point + frac + suffix)
                whole = whole.zfill(3 * min_leading // 4 + 1)
            body = _group(whole, thousands) + point + frac + suffix
        sign_text = "-" if negative else ("+" if sign == "+" else (" " if sign == " " else ""))
        padding = width - len(sign_text) - len(body)
        if padding <= 0:
            return sign_text + body
        if align == "=":
            return sign_text + fill * padding + body
        if align == "<":
            return sign_text + body + fill * padding
        if align == "^":
            left = padding // 2
            return fill * left + sign_text + body + fill * (padding - left)
        return fill * padding + sign_text + body

    def _operator_fallbacks(monomorphic_operator, fallback_operator, handle_complex=True):
        def forward(a, b):
            if isinstance(b, Fraction):
                return monomorphic_operator(a, b)
            if isinstance(b, int):
                return monomorphic_operator(a, Fraction._from_coprime_ints(b, 1))
            if isinstance(b, float):
                return fallback_operator(float(a), b)
            if handle_complex and isinstance(b, complex):
                return fallback_operator(float(a), b)
            return NotImplemented
        forward.__name__ = "__" + fallback_operator.__name__ + "__"

        def reverse(b, a):
            if isinstance(a, numbers.Rational):
                return monomorphic_operator(Fraction(a), b)
            if isinstance(a, numbers.Real):
                return fallback_operator(float(a), float(b))
            if handle_complex and isinstance(a, numbers.Complex):
                return fallback_operator(complex(a), float(b))
            return NotImplemented
        reverse.__name__ = "__r" + fallback_operator.__name__ + "__"
        return forward, reverse

    def _add(a, b):
        return Fraction(a._numerator * b._denominator + b._numerator * a._denominator,
                        a._denominator * b._denominator)

    __add__, __radd__ = _operator_fallbacks(_add, operator.add)

    def _sub(a, b):
        return Fraction(a._numerator * b._denominator - b._numerator * a._denominator,
                        a._denominator * b._denominator)

    __sub__, __rsub__ = _operator_fallbacks(_sub, operator.sub)

    def _mul(a, b):
        return Fraction(a._numerator * b._numerator, a._denominator * b._denominator)

    __mul__, __rmul__ = _operator_fallbacks(_mul, operator.mul)

    def _div(a, b):
        if b._numerator == 0:
            raise ZeroDivisionError("Fraction(%s, 0)" % (a._numerator * b._denominator))
        return Fraction(a._numerator * b._denominator, a._denominator * b._numerator)

    __truediv__, __rtruediv__ = _operator_fallbacks(_div, operator.truediv)

    def _floordiv(a, b):
        return (a._numerator * b._denominator) // (a._denominator * b._numerator)

    __floordiv__, __rfloordiv__ = _operator_fallbacks(_floordiv, operator.floordiv, False)

    def _divmod(a, b):
        da, db = a._denominator, b._denominator
        div, n_mod = divmod(a._numerator * db, da * b._numerator)
        return div, Fraction(n_mod, da * db)

    __divmod__, __rdivmod__ = _operator_fallbacks(_divmod, divmod, False)

    def _mod(a, b):
        da, db = a._denominator, b._denominator
        return Fraction((a._numerator * db) % (b._numerator * da), da * db)

    __mod__, __rmod__ = _operator_fallbacks(_mod, operator.mod, False)

    def __pow__(a, b, modulo=None):
        if modulo is not None:
            return NotImplemented
        if isinstance(b, numbers.Rational):
            if b.denominator == 1:
                power = b.numerator
                if power >= 0:
                    return Fraction._from_coprime_ints(a._numerator ** power, a._denominator ** power)
                if a._numerator > 0:
                    return Fraction._from_coprime_ints(a._denominator ** -power, a._numerator ** -power)
                if a._numerator == 0:
                    raise ZeroDivisionError("Fraction(%s, 0)" % (a._denominator ** -power,))
                return Fraction._from_coprime_ints((-a._denominator) ** -power, (-a._numerator) ** -power)
            return float(a) ** float(b)
        if isinstance(b, (float, complex)):
            return float(a) ** b
        return NotImplemented

    def __rpow__(b, a, modulo=None):
        if modulo is not None:
            return NotImplemented
        if b._denominator == 1 and b._numerator >= 0:
            return a ** b._numerator
        if isinstance(a, numbers.Rational):
            return Fraction(a.numerator, a.denominator) ** b
        if b._denominator == 1:
            return a ** b._numerator
        return a ** float(b)

    def __pos__(a):
        return Fraction._from_coprime_ints(a._numerator, a._denominator)

    def __neg__(a):
        return Fraction._from_coprime_ints(-a._numerator, a._denominator)

    def __abs__(a):
        return Fraction._from_coprime_ints(abs(a._numerator), a._denominator)

    def __int__(a, _index=operator.index):
        if a._numerator < 0:
            return _index(-(-a._numerator // a._denominator))
        return _index(a._numerator // a._denominator)

    def __trunc__(a):
        if a._numerator < 0:
            return -(-a._numerator // a._denominator)
        return a._numerator // a._denominator

    def __floor__(a):
        return a._numerator // a._denominator

    def __ceil__(a):
        return -(-a._numerator // a._denominator)

    def __round__(self, ndigits=None):
        if ndigits is None:
            d = self._denominator
            floor, remainder = divmod(self._numerator, d)
            if remainder * 2 < d:
                return floor
            if remainder * 2 > d:
                return floor + 1
            if floor % 2 == 0:
                return floor
            return floor + 1
        shift = 10 ** abs(ndigits)
        if ndigits > 0:
            return Fraction(round(self * shift), shift)
        return Fraction(round(self / shift) * shift)

    def __hash__(self):
        return _hash_algorithm(self._numerator, self._denominator)

    def __eq__(a, b):
        if type(b) is int:
            return a._numerator == b and a._denominator == 1
        if isinstance(b, numbers.Rational):
            return a._numerator == b.numerator and a._denominator == b.denominator
        if isinstance(b, numbers.Complex) and b.imag == 0:
            b = b.real
        if isinstance(b, float):
            if math.isnan(b) or math.isinf(b):
                return 0.0 == b
            return a == a.from_float(b)
        return NotImplemented

    def _richcmp(self, other, op):
        if isinstance(other, numbers.Rational):
            return op(self._numerator * other.denominator, self._denominator * other.numerator)
        if isinstance(other, float):
            if math.isnan(other) or math.isinf(other):
                return op(0.0, other)
            return op(self, self.from_float(other))
        return NotImplemented

    def __lt__(a, b):
        return a._richcmp(b, operator.lt)

    def __gt__(a, b):
        return a._richcmp(b, operator.gt)

    def __le__(a, b):
        return a._richcmp(b, operator.le)

    def __ge__(a, b):
        return a._richcmp(b, operator.ge)

    def __bool__(a):
        return bool(a._numerator)

    def __reduce__(self):
        return (self.__class__, (self._numerator, self._denominator))

    def __copy__(self):
        if type(self) == Fraction:
            return self
        return self.__class__(self._numerator, self._denominator)

    def __deepcopy__(self, memo):
        if type(self) == Fraction:
            return self
        return self.__class__(self._numerator, self._denominator)
