"""Exact rational arithmetic: the Fraction class."""

# How this module is put together
# - A Fraction is immutable and keeps two ints in slots: _num (carrying the
#   sign) and _den (always positive), always in lowest terms.  _build(n, d)
#   wraps a pair already known to be reduced; _settled(n, d) accepts any
#   pair, moving the sign of d onto n and then dividing out the common
#   factor.  The constructor turns each argument into a pair (_exact_pair
#   for Rationals, _loose_pair for a lone string or as_integer_ratio()
#   object), combines the two pairs as a quotient and hands it to _settled.
# - Text is read by _LITERAL, a regex with two alternatives: a ratio "n/d"
#   and a decimal "i.fEx"; _parse_literal turns a match into a pair.
# - The binary operators work on pairs of ints: the _pair_* routines take
#   (an, ad, bn, bd) and return the exact result.  _left_operand and
#   _right_operand decide, from the type of the other operand, whether the
#   exact routine runs or the value is handed to float (and complex)
#   arithmetic instead, or NotImplemented is returned.
# - The four ordering operators share one three-way answer, _versus: the
#   difference of the cross products.  Equality and hashing follow the
#   numeric rules shared with int, float and Decimal.
# - __format__ reads the spec with _SPEC.  Without a presentation type the
#   "n/d" text is padded; with one of eEfFgG% the value is rounded exactly
#   (half to even) by _scaled/_leading_digits and laid out like a float.

import math
import numbers
import operator
import sys

__all__ = ["Fraction"]

_gcd = math.gcd
_object_new = object.__new__

# The numeric hash works modulo this prime; a value whose denominator is a
# multiple of it hashes like an infinity.
_HASH_PRIME = sys.hash_info.modulus
_HASH_OF_INF = sys.hash_info.inf

_DIGITS = r"\d+(?:_\d+)*"
_LITERAL = (rf"""
    \s* (?P<sign> [-+]? )
    (?:
        (?P<top> {_DIGITS} ) \s* / \s* (?P<bottom> {_DIGITS} )
      |
        (?= \.? \d )
        (?P<whole> {_DIGITS} )?
        (?: \. (?P<decimals> {_DIGITS} )? )?
        (?: [eE] (?P<exp> [-+]? {_DIGITS} ) )?
    )
    \s*
""", "VERBOSE")


# The two patterns are compiled when first used, so that importing fractions
# does not load the re package; each is a (pattern text, flag names) pair.
_compiled = {}


def _matcher(pattern):
    match = _compiled.get(pattern)
    if match is None:
        import re
        flags = 0
        for name in pattern[1].split():
            flags |= getattr(re, name)
        match = _compiled[pattern] = re.compile(pattern[0], flags).fullmatch
    return match


def _parse_literal(text):
    found = _matcher(_LITERAL)(text)
    if found is None:
        raise ValueError(f"Invalid literal for Fraction: {text!r}")
    top = found.group("top")
    if top is not None:
        num, den = int(top), int(found.group("bottom"))
    else:
        decimals = found.group("decimals") or ""
        num = int((found.group("whole") or "") + decimals)
        den = 10 ** len(decimals.replace("_", ""))
        exp = found.group("exp")
        if exp is not None:
            shift = int(exp)
            if shift >= 0:
                num *= 10 ** shift
            else:
                den *= 10 ** -shift
    if found.group("sign") == "-":
        num = -num
    return num, den


def _build(num, den):
    made = _object_new(Fraction)
    made._num = num
    made._den = den
    return made


def _settled(num, den, cls=None):
    """A new Fraction (or cls instance) equal to num/den, for any int pair:
    the denominator's sign moves onto the numerator, then the common factor
    is divided out."""
    if den <= 0:
        if not den:
            raise ZeroDivisionError(f"Fraction({num}, 0)")
        num, den = -num, -den
    common = _gcd(num, den)
    if common != 1:
        num //= common
        den //= common
    made = _object_new(cls or Fraction)
    made._num = num
    made._den = den
    return made


def _offers_ratio(value):
    # The protocol is looked up on the type, as for the special methods: a
    # class object is refused although its dict holds the function.
    return getattr(type(value), "as_integer_ratio", None) is not None


def _exact_pair(value):
    """(numerator, denominator) of an int or any other Rational, else None."""
    if type(value) is int:
        return value, 1
    if isinstance(value, numbers.Rational):
        return value.numerator, value.denominator
    return None


def _loose_pair(value):
    """(numerator, denominator) of a lone constructor argument that is not a
    Rational: an object with as_integer_ratio() or a string."""
    if _offers_ratio(value):
        return value.as_integer_ratio()
    if isinstance(value, str):
        return _parse_literal(value)
    raise TypeError("argument should be a string or a Rational "
                    "instance or have the as_integer_ratio() method")


def _half_even(num, den):
    """num/den (den > 0) rounded to an int, ties to the even neighbour."""
    quotient, remainder = divmod(num, den)
    twice = remainder * 2
    if twice > den or (twice == den and quotient & 1):
        quotient += 1
    return quotient


# --- exact arithmetic on reduced pairs ------------------------------------

def _pair_add(an, ad, bn, bd):
    if ad == bd:
        return _settled(an + bn, ad)
    common = _gcd(ad, bd)
    if common == 1:
        # coprime denominators: the sum is already in lowest terms
        return _build(an * bd + bn * ad, ad * bd)
    return _settled(an * (bd // common) + bn * (ad // common), ad // common * bd)


def _pair_sub(an, ad, bn, bd):
    return _pair_add(an, ad, -bn, bd)


def _pair_mul(an, ad, bn, bd):
    # cancel each numerator against the other operand's denominator
    left = _gcd(an, bd)
    right = _gcd(bn, ad)
    return _build((an // left) * (bn // right), (ad // right) * (bd // left))


def _pair_truediv(an, ad, bn, bd):
    if bn == 0:
        # the divisor's reciprocal, bd/0, is what cannot exist
        raise ZeroDivisionError(f"Fraction({bd}, 0)")
    if bn < 0:
        return _pair_mul(an, ad, -bd, -bn)
    return _pair_mul(an, ad, bd, bn)


def _pair_floordiv(an, ad, bn, bd):
    return (an * bd) // (bn * ad)


def _pair_divmod(an, ad, bn, bd):
    quotient, rest = divmod(an * bd, bn * ad)
    return quotient, _settled(rest, ad * bd)


def _pair_mod(an, ad, bn, bd):
    return _pair_divmod(an, ad, bn, bd)[1]


def _left_operand(self, other, exact, inexact, complex_too):
    """self <op> other, with self a Fraction."""
    if isinstance(other, int):
        return exact(self._num, self._den, other, 1)
    if isinstance(other, Fraction):
        return exact(self._num, self._den, other._num, other._den)
    if isinstance(other, float) or (complex_too and isinstance(other, complex)):
        return inexact(self._num / self._den, other)
    return NotImplemented


def _right_operand(self, other, exact, inexact, complex_too):
    """other <op> self, with self a Fraction and other's method declined."""
    if isinstance(other, int):
        return exact(other, 1, self._num, self._den)
    if isinstance(other, numbers.Rational):
        other = Fraction(other)
        return exact(other._num, other._den, self._num, self._den)
    if isinstance(other, numbers.Real):
        return inexact(float(other), self._num / self._den)
    if complex_too and isinstance(other, numbers.Complex):
        return inexact(complex(other), self._num / self._den)
    return NotImplemented


def _versus(self, other):
    """A number with the sign of self - other (a NaN when other is one), or
    NotImplemented; each ordering operator tests it against zero."""
    if isinstance(other, numbers.Rational):
        return self._num * other.denominator - other.numerator * self._den
    if isinstance(other, float):
        if math.isfinite(other):
            num, den = other.as_integer_ratio()
            return self._num * den - num * self._den
        # Every Fraction lies below +inf and above -inf, and is unordered
        # against a NaN: negating the float gives each of those answers.
        return -other
    return NotImplemented


# --- formatting -----------------------------------------------------------

_SPEC = (r"""
    (?: (?P<fill> . )? (?P<align> [<>=^] ) )?
    (?P<sign> [-+\x20]? )
    (?P<nonneg> z )?
    (?P<alt> \# )?
    (?P<zero> 0 )?
    (?P<width> [0-9]+ )?
    (?P<group> [,_] )?
    (?: (?P<dot> \. ) (?P<precision> [0-9]+ )? (?P<fracgroup> [,_] )? )?
    (?P<kind> [eEfFgG%]? )
""", "VERBOSE DOTALL")


def _spec_fits(spec):
    """Checks the grammar cannot express: a '.' needs a precision or a
    fraction grouping, and the "n/d" form (no type) takes no 'z', no
    precision and no zero-padding flag."""
    if spec.group("dot") and not (spec.group("precision") or spec.group("fracgroup")):
        return False
    if spec.group("kind"):
        return True
    return not (spec.group("nonneg") or spec.group("dot")
                or (spec.group("zero") and spec.group("width")))


def _grouped(digits, sep, at_least):
    """digits with sep between groups of three (counted from the right),
    zero-extended so the text is at least at_least long; a leading group
    never starts with the separator."""
    if len(digits) < at_least:
        if sep:
            if at_least % 4 == 0:
                at_least += 1
            needed = at_least - at_least // 4
        else:
            needed = at_least
        digits = digits.zfill(needed)
    if not sep or len(digits) <= 3:
        return digits
    head = len(digits) % 3 or 3
    chunks = [digits[:head]]
    chunks.extend(digits[i:i + 3] for i in range(head, len(digits), 3))
    return sep.join(chunks)


def _padded(sign, body, fill, align, width):
    gap = width - len(sign) - len(body)
    if gap <= 0:
        return sign + body
    if align == "<":
        return sign + body + fill * gap
    if align == "^":
        before = gap // 2
        return fill * before + sign + body + fill * (gap - before)
    if align == "=":
        return sign + fill * gap + body
    return fill * gap + sign + body


def _scaled(num, den, places):
    """The digits of num/den rounded to `places` decimals, split into the
    integer digits and the fraction digits."""
    digits = str(_half_even(num * 10 ** places, den))
    if not places:
        return digits, ""
    digits = digits.zfill(places + 1)
    return digits[:-places], digits[-places:]


def _leading_digits(num, den, figures):
    """num/den >= 0 rounded to `figures` significant digits: (the digit
    string, the decimal exponent of its first digit)."""
    if num == 0:
        return "0" * figures, 0
    exponent = len(str(num)) - len(str(den))
    if exponent >= 0:
        if num < den * 10 ** exponent:
            exponent -= 1
    elif num * 10 ** -exponent < den:
        exponent -= 1
    shift = figures - 1 - exponent
    if shift >= 0:
        rounded = _half_even(num * 10 ** shift, den)
    else:
        rounded = _half_even(num, den * 10 ** -shift)
    if rounded == 10 ** figures:
        rounded //= 10
        exponent += 1
    return str(rounded), exponent


def _float_style(num, den, kind, precision, alternate):
    """(integer digits, fraction digits, suffix) of num/den >= 0."""
    if precision is None:
        precision = 6
    if kind in "fF":
        whole, part = _scaled(num, den, precision)
        return whole, part, ""
    if kind == "%":
        whole, part = _scaled(num * 100, den, precision)
        return whole, part, "%"
    letter = "E" if kind in "EG" else "e"
    if kind in "eE":
        digits, exponent = _leading_digits(num, den, precision + 1)
        return digits[0], digits[1:], f"{letter}{exponent:+03d}"
    figures = precision or 1
    digits, exponent = _leading_digits(num, den, figures)
    if -4 <= exponent < figures:
        whole, part = digits, ""
        places = figures - 1 - exponent
        if places:
            digits = digits.zfill(places + 1)
            whole, part = digits[:-places], digits[-places:]
        suffix = ""
    else:
        whole, part = digits[0], digits[1:]
        suffix = f"{letter}{exponent:+03d}"
    if not alternate:
        part = part.rstrip("0")
    return whole, part, suffix


class Fraction(numbers.Rational):
    """A rational number numerator/denominator kept in lowest terms.

    Fraction(n=0, d=1) from two Rationals; Fraction(x) from an int, a
    Rational, a float, a Decimal, any object with as_integer_ratio(), or a
    string such as "-3/7", "1.25" or "2e-3"."""

    __slots__ = ("_num", "_den")

    def __new__(cls, numerator=0, denominator=None):
        if type(numerator) is type(denominator) is int:
            return _settled(numerator, denominator, cls)
        top = _exact_pair(numerator)
        if denominator is None:
            num, den = top or _loose_pair(numerator)
        else:
            bottom = _exact_pair(denominator)
            if top is None or bottom is None:
                raise TypeError("both arguments should be Rational instances")
            num, den = top[0] * bottom[1], top[1] * bottom[0]
        return _settled(num, den, cls)

    # --- other constructors

    @classmethod
    def from_float(cls, f):
        """The exact value of the float f (an Integral is accepted too)."""
        if isinstance(f, numbers.Integral):
            return cls(f)
        if not isinstance(f, float):
            raise TypeError(f"{cls.__name__}.from_float() only takes floats, "
                            f"not {f!r} ({type(f).__name__})")
        return cls(*f.as_integer_ratio())

    @classmethod
    def from_decimal(cls, dec):
        """The exact value of the Decimal dec (an Integral is accepted too)."""
        if isinstance(dec, numbers.Integral):
            return cls(int(dec))
        from decimal import Decimal
        if not isinstance(dec, Decimal):
            raise TypeError(f"{cls.__name__}.from_decimal() only takes Decimals, "
                            f"not {dec!r} ({type(dec).__name__})")
        return cls(*dec.as_integer_ratio())

    @classmethod
    def from_number(cls, number):
        """The exact value of a number: a Rational, a float, a Decimal or an
        object with as_integer_ratio(); strings are refused."""
        if isinstance(number, numbers.Rational):
            return cls(number.numerator, number.denominator)
        if _offers_ratio(number):
            return cls(*number.as_integer_ratio())
        raise TypeError(f"{cls.__name__}.from_number() only takes numbers, "
                        f"not {number!r} ({type(number).__name__})")

    # --- plain queries

    @property
    def numerator(self):
        return self._num

    @property
    def denominator(self):
        return self._den

    def as_integer_ratio(self):
        """(numerator, denominator), the denominator positive."""
        return self._num, self._den

    def is_integer(self):
        """True when the denominator is 1."""
        return self._den == 1

    def limit_denominator(self, max_denominator=1000000):
        """The fraction nearest to self whose denominator is at most
        max_denominator."""
        if max_denominator < 1:
            raise ValueError("max_denominator should be at least 1")
        num, den = self._num, self._den
        if den <= max_denominator:
            return _build(num, den)
        # The partial quotients of |self| = [t0; t1, t2, ...].
        size = abs(num)
        quotients = []
        top, bottom = size, den
        while bottom:
            term, top = divmod(top, bottom)
            quotients.append(term)
            top, bottom = bottom, top
        # Convergents h/k, the latest (h, k) and the one before it; the
        # last convergent is |self| itself, whose denominator is too big,
        # so the walk always stops early.
        h_back, k_back, h, k = 1, 0, quotients[0], 1
        for term in quotients[1:]:
            k_next = term * k + k_back
            if k_next > max_denominator:
                break
            h_back, k_back, h, k = h, k, term * h + h_back, k_next
        # The best approximation is that convergent or the largest
        # semiconvergent still within the bound; on a tie the convergent.
        steps = (max_denominator - k_back) // k
        s, t = h_back + steps * h, k_back + steps * k
        if abs(size * k - h * den) * t <= abs(size * t - s * den) * k:
            best_top, best_bottom = h, k
        else:
            best_top, best_bottom = s, t
        return _build(-best_top if num < 0 else best_top, best_bottom)


    # --- conversions to bool, float and int

    def __bool__(self):
        return self._num != 0

    def __float__(self):
        return self._num / self._den

    def __floor__(self):
        return self._num // self._den

    def __ceil__(self):
        return -(-self._num // self._den)

    def __int__(self):
        # toward zero: the floor for values >= 0, the ceiling below zero
        if self._num < 0:
            return -(-self._num // self._den)
        return self._num // self._den

    __trunc__ = __int__

    def __round__(self, ndigits=None):
        if ndigits is None:
            return _half_even(self._num, self._den)
        scale = 10 ** abs(ndigits)
        if ndigits > 0:
            return _settled(_half_even(self._num * scale, self._den), scale)
        return _build(_half_even(self._num, self._den * scale) * scale, 1)

    # --- equality, ordering, hashing

    def __eq__(self, other):
        if isinstance(other, int):
            return self._den == 1 and self._num == other
        if isinstance(other, numbers.Rational):
            return self._num == other.numerator and self._den == other.denominator
        if isinstance(other, numbers.Complex) and other.imag == 0:
            real = other.real
            if isinstance(real, float):
                return (math.isfinite(real)
                        and real.as_integer_ratio() == (self._num, self._den))
        return NotImplemented

    def __lt__(self, other):
        order = _versus(self, other)
        return order if order is NotImplemented else order < 0

    def __le__(self, other):
        order = _versus(self, other)
        return order if order is NotImplemented else order <= 0

    def __gt__(self, other):
        order = _versus(self, other)
        return order if order is NotImplemented else order > 0

    def __ge__(self, other):
        order = _versus(self, other)
        return order if order is NotImplemented else order >= 0

    def __hash__(self):
        num, den = self._num, self._den
        if den == 1:
            return hash(num)
        if den % _HASH_PRIME == 0:
            value = _HASH_OF_INF
        else:
            value = abs(num) * pow(den, -1, _HASH_PRIME) % _HASH_PRIME
        if num < 0:
            value = -value
            if value == -1:
                value = -2
        return value


    # --- text

    def __repr__(self):
        return f"{type(self).__name__}({self._num}, {self._den})"

    def __str__(self):
        if self._den == 1:
            return str(self._num)
        return f"{self._num}/{self._den}"

    def __format__(self, format_spec, /):
        if not format_spec:
            return str(self)
        spec = _matcher(_SPEC)(format_spec)
        if spec is None or not _spec_fits(spec):
            raise ValueError(f"Invalid format specifier {format_spec!r} "
                             f"for object of type {type(self).__name__!r}")
        kind = spec.group("kind")
        num, den = self._num, self._den
        plus = spec.group("sign")
        group = spec.group("group")
        fill = spec.group("fill")
        align = spec.group("align")
        width = int(spec.group("width") or 0)
        alternate = bool(spec.group("alt"))
        if not kind:
            # The "n/d" text: fill, alignment, sign, width and grouping only;
            # '#' keeps the denominator even when it is 1.
            body = _grouped(str(abs(num)), group, 0)
            if alternate or den != 1:
                body += "/" + _grouped(str(den), group, 0)
            sign = "-" if num < 0 else ("" if plus == "-" else plus)
            return _padded(sign, body, fill or " ", align or ">", width)
        precision = spec.group("precision")
        whole, part, suffix = _float_style(
            abs(num), den, kind, None if precision is None else int(precision), alternate)
        if num < 0 and not (spec.group("nonneg") and not (whole + part).strip("0")):
            sign = "-"
        else:
            sign = "" if plus == "-" else plus
        fracgroup = spec.group("fracgroup")
        if fracgroup and len(part) > 3:
            part = fracgroup.join(part[i:i + 3] for i in range(0, len(part), 3))
        rest = ("." + part if part or alternate else "") + suffix
        if spec.group("zero"):
            fill = fill or "0"
            align = align or "="
        fill = fill or " "
        align = align or ">"
        if fill == "0" and align == "=":
            whole = _grouped(whole, group, width - len(sign) - len(rest))
            return sign + whole + rest
        return _padded(sign, _grouped(whole, group, 0) + rest, fill, align, width)

    # --- arithmetic: unary, binary, powers

    def __neg__(self):
        return _build(-self._num, self._den)

    def __pos__(self):
        return _build(self._num, self._den)

    def __abs__(self):
        return _build(abs(self._num), self._den)

    def __add__(self, other):
        return _left_operand(self, other, _pair_add, operator.add, True)

    def __radd__(self, other):
        return _right_operand(self, other, _pair_add, operator.add, True)

    def __sub__(self, other):
        return _left_operand(self, other, _pair_sub, operator.sub, True)

    def __rsub__(self, other):
        return _right_operand(self, other, _pair_sub, operator.sub, True)

    def __mul__(self, other):
        return _left_operand(self, other, _pair_mul, operator.mul, True)

    def __rmul__(self, other):
        return _right_operand(self, other, _pair_mul, operator.mul, True)

    def __truediv__(self, other):
        return _left_operand(self, other, _pair_truediv, operator.truediv, True)

    def __rtruediv__(self, other):
        return _right_operand(self, other, _pair_truediv, operator.truediv, True)

    def __floordiv__(self, other):
        return _left_operand(self, other, _pair_floordiv, operator.floordiv, False)

    def __rfloordiv__(self, other):
        return _right_operand(self, other, _pair_floordiv, operator.floordiv, False)

    def __mod__(self, other):
        return _left_operand(self, other, _pair_mod, operator.mod, False)

    def __rmod__(self, other):
        return _right_operand(self, other, _pair_mod, operator.mod, False)

    def __divmod__(self, other):
        return _left_operand(self, other, _pair_divmod, divmod, False)

    def __rdivmod__(self, other):
        return _right_operand(self, other, _pair_divmod, divmod, False)

    def __pow__(self, other, modulo=None):
        if modulo is not None:
            return NotImplemented
        if isinstance(other, numbers.Rational):
            if other.denominator != 1:
                return float(self) ** float(other)
            power = other.numerator
            num, den = self._num, self._den
            if power < 0:
                if num == 0:
                    raise ZeroDivisionError(f"Fraction({den ** -power}, 0)")
                num, den, power = den, num, -power
                if den < 0:
                    num, den = -num, -den
            return _build(num ** power, den ** power)
        if isinstance(other, (float, complex)):
            return float(self) ** other
        return NotImplemented

    def __rpow__(self, other, modulo=None):
        if modulo is not None:
            return NotImplemented
        if self._den == 1:
            if self._num >= 0 or not isinstance(other, numbers.Rational):
                return other ** self._num
        if isinstance(other, numbers.Rational):
            return Fraction(other) ** self
        return other ** float(self)

    # --- an immutable value: pickling and copying

    def __reduce__(self):
        return type(self), (self._num, self._den)

    def __deepcopy__(self, memo=None):
        # One rule for both kinds of copy.  An exact Fraction is immutable,
        # so it is its own copy.  A subclass instance is rebuilt from the
        # callable and arguments its __reduce__ gives (the arguments deep-
        # copied for a deep copy), so a subclass that extends __reduce__
        # with more constructor arguments is copied with them.
        if type(self) is Fraction:
            return self
        rebuild, args = self.__reduce__()[:2]
        if memo is not None:
            from copy import deepcopy
            args = deepcopy(args, memo)
        return rebuild(*args)

    __copy__ = __deepcopy__
