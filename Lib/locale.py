"""Locale services: switching and querying the process locale, the
numeric and monetary conventions of the current locale, and number
formatting and parsing that follows them.

Built on the _locale module. The locale of the process is "C" until a
program calls setlocale()."""

# How this module is laid out:
# - A locale name is taken apart into three pieces, (language, encoding,
#   modifier), by _split_name and put together again by _join_name; a piece
#   the name lacks is None, so "fr_FR." and "fr_FR" stay apart. normalize(),
#   the conversion of a (language, encoding) argument of setlocale() and the
#   pair answers of getlocale()/getdefaultlocale() (_pair_of) all work on
#   those pieces.
# - Encoding spellings are looked up by a folded key (lower case, without
#   '-' and '_'), so every spelling of one encoding meets one table entry.
# - A number is written by %-formatting without its field width; then
#   _write_number puts in the digit groups (on request) and the locale's
#   decimal point, and sets the result in the field itself.
# - This module defines its own str(); the built-in is reached as
#   _builtins.str.

import sys
import builtins as _builtins
import _locale
from _locale import (setlocale as _setlocale, localeconv, strcoll, strxfrm, getencoding,
                     Error, CHAR_MAX, LC_ALL, LC_COLLATE, LC_CTYPE, LC_MESSAGES,
                     LC_MONETARY, LC_NUMERIC, LC_TIME)

__all__ = ["getlocale", "getdefaultlocale", "getpreferredencoding", "Error",
           "setlocale", "localeconv", "strcoll", "strxfrm",
           "str", "atof", "atoi", "format_string", "currency",
           "normalize", "LC_CTYPE", "LC_COLLATE", "LC_TIME", "LC_MONETARY",
           "LC_NUMERIC", "LC_ALL", "CHAR_MAX", "getencoding", "LC_MESSAGES",
           "localize", "delocalize"]


# ---- locale names ------------------------------------------------------------------------

# The C library's spelling of an encoding, by folded key (see _fold).
_ENCODING_SPELLINGS = {
    "utf8": "UTF-8",
    "latin1": "ISO8859-1",
    "iso88591": "ISO8859-1",
    "iso885915": "ISO8859-15",
    "ascii": "ISO8859-1",
}

# Names that answer getlocale() on their own, without a language part.
_BARE_NAME_PAIRS = {"C": (None, None), "UTF-8": (None, "UTF-8")}

# Modifiers that settle the encoding of a name that does not give one.
_MODIFIER_ENCODINGS = {"euro": "iso-8859-15"}

_BAD_LOCALE_ARGUMENT = ("Locale must be None, a string, or an iterable of "
                        "two strings -- language code, encoding.")


def _fold(encoding):
    return encoding.lower().replace("-", "").replace("_", "")


def _split_name(name):
    # "ll_TT.ENC@mod" -> ("ll_TT", "ENC", "mod"); absent pieces are None.
    head, at, modifier = name.partition("@")
    language, dot, encoding = head.partition(".")
    return language, encoding if dot else None, modifier if at else None


def _join_name(language, encoding, modifier):
    name = language
    if encoding is not None:
        name += "." + encoding
    if modifier is not None:
        name += "@" + modifier
    return name


def normalize(localename):
    """Return a locale name in the form the C library expects:
    language_territory.ENCODING@modifier. The encoding part is written the
    way the C library spells it (utf8 becomes UTF-8); a name without an
    encoding is returned unchanged, and "C" and "POSIX" become "C"."""
    name = localename.strip()
    if name.lower() in ("c", "posix"):
        return "C"
    language, encoding, modifier = _split_name(name)
    if encoding is None:
        return name
    key = _fold(encoding)
    encoding = _ENCODING_SPELLINGS.get(key, encoding)
    if key == "utf8" and language.lower() == "c":
        language = "C"
    return _join_name(language, encoding, modifier)


def _pair_of(localename):
    # The (language code, encoding) answer for a locale name.
    language, encoding, modifier = _split_name(normalize(localename))
    if encoding is None:
        encoding = _MODIFIER_ENCODINGS.get(modifier)
        if encoding is None:
            return _BARE_NAME_PAIRS.get(language, (language, None))
    return language, encoding


def setlocale(category, locale=None):
    """Set the locale of the given category and return the new setting, or
    return the current setting when locale is None. The locale may be a
    name, "" (the user's default from the environment), or an iterable of a
    language code and an encoding. Error when the C library refuses it."""
    if locale is None or isinstance(locale, _builtins.str):
        return _setlocale(category, locale)
    try:
        language, encoding = locale
    except (TypeError, ValueError):
        raise TypeError(_BAD_LOCALE_ARGUMENT) from None
    if language is None:
        language = "C"
    return _setlocale(category, normalize(_join_name(language, encoding, None)))


def getlocale(category=LC_CTYPE):
    """The current setting of a category as a (language code, encoding)
    pair; (None, None) for the C locale. LC_ALL is not accepted."""
    localename = _setlocale(category)
    if ";" in localename:
        # A list of per-category settings, which only LC_ALL answers with
        # (when the categories differ), is no single pair.
        raise TypeError("category LC_ALL is not supported")
    return _pair_of(localename)


def getdefaultlocale(envvars=("LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE")):
    """The (language code, encoding) pair named by the first of the
    environment variables that is set, as the user's default locale."""
    import warnings
    warnings.warn("Use setlocale(), getencoding() and getlocale() instead",
                  DeprecationWarning, stacklevel=2)
    import os
    localename = None
    for variable in envvars:
        localename = os.environ.get(variable)
        if localename:
            if variable == "LANGUAGE":
                localename = localename.split(":")[0]
            break
    else:
        localename = "C"
    return _pair_of(localename)


def getpreferredencoding(do_setlocale=True):
    """The encoding used for text data: "utf-8" in UTF-8 mode, else the
    locale's encoding."""
    if sys.flags.utf8_mode:
        return "utf-8"
    return getencoding()


# ---- number formatting -----------------------------------------------------------------------

# Conversions whose output is a number written in decimal, and so gets the
# locale's decimal point and digit groups: whole numbers, then those that
# may carry a fraction.
_DECIMAL_CONVERSIONS = "diu" + "eEfFgG"


def _cut_points(grouping, count):
    # Where separators go in a run of `count` digits, as indices into the
    # run, left to right. The locale's list gives group sizes from the
    # right; it is read up to its first CHAR_MAX (after which the remaining
    # digits stay together), and a 0 in it means the size before that 0
    # again and again.
    sizes = list(grouping)
    if CHAR_MAX in sizes:
        del sizes[sizes.index(CHAR_MAX):]
    again = 0
    if 0 in sizes:
        zero = sizes.index(0)
        again = sizes[zero - 1] if zero else 0
        del sizes[zero:]
    from_right = []
    covered = 0
    while True:
        size = sizes[len(from_right)] if len(from_right) < len(sizes) else again
        if size <= 0 or covered + size >= count:
            break
        covered += size
        from_right.append(covered)
    return [count - offset for offset in reversed(from_right)]


def _with_groups(whole, sep, grouping):
    # The separators put into the run of digits that ends `whole` (what
    # comes before it, such as a sign, is kept as it is).
    start = len(whole)
    while start and whole[start - 1].isdigit():
        start -= 1
    if not sep or start == len(whole):
        return whole
    digits = whole[start:]
    bounds = [0] + _cut_points(grouping, len(digits)) + [len(digits)]
    return whole[:start] + sep.join(digits[a:b] for a, b in zip(bounds, bounds[1:]))


def _write_number(text, grouping, monetary, width=0, left=False):
    # `text` is a number as % or str() wrote it; the result writes it by
    # the locale's conventions in a field of at least `width` characters
    # (right-aligned, or left-aligned when `left`). The field is as wide as
    # the text was, blanks included (the one the ' ' flag leaves for a sign
    # among them), and the blanks give room to the digit separators. Blanks
    # that followed the number stay after it as far as the room allows.
    conv = localeconv()
    room = max(width, len(text))
    blanks_after = len(text) - len(text.rstrip(" "))
    if left:
        blanks_after += room - len(text)
    whole, dot, fraction = text.strip(" ").partition(".")
    if grouping:
        if monetary:
            whole = _with_groups(whole, conv["mon_thousands_sep"], conv["mon_grouping"])
        else:
            whole = _with_groups(whole, conv["thousands_sep"], conv["grouping"])
    # The field is measured with the point as % wrote it, one character.
    spare = room - len(whole) - len(dot) - len(fraction)
    after = max(0, min(spare, blanks_after))
    before = max(0, spare - after)
    if dot:
        whole += conv["mon_decimal_point" if monetary else "decimal_point"] + fraction
    return " " * before + whole + " " * after


def _format_directive(directive, args, grouping, monetary):
    # One directive (from _directives) with its values. A number is written
    # by % without the field width, and _write_number sets it in the field;
    # with the '0' flag % fills the field itself, its zeros being digits
    # that get grouped.
    key, flags, width, rest, conversion = directive
    if conversion not in _DECIMAL_CONVERSIONS:
        return ("%" + flags + width + rest + conversion) % args
    if width == "*":
        if not isinstance(args[0], int):
            # % gives its own error for a width that is no integer.
            return ("%" + flags + width + rest + conversion) % args
        size, args = args[0], args[1:]
    else:
        size = int(width or 0)
    left = "-" in flags or size < 0
    size = abs(size)
    if "0" in flags and not left:
        text = ("%" + flags + _builtins.str(size) + rest + conversion) % args
    else:
        text = ("%" + flags + rest + conversion) % args
    return _write_number(text, grouping, monetary, size, left)


def _directives(f):
    # Splits a %-format into pieces: literal text as a str, and each
    # directive as (mapping key or None, flags, width ("", digits or "*"),
    # the rest up to the conversion: precision and length modifier,
    # conversion character).
    pieces = []
    i = 0
    n = len(f)
    literal = 0
    while i < n:
        if f[i] != "%":
            i += 1
            continue
        if literal < i:
            pieces.append(f[literal:i])
        i += 1
        key = None
        if i < n and f[i] == "(":
            depth = 1
            j = i + 1
            while j < n and depth:
                depth += {"(": 1, ")": -1}.get(f[j], 0)
                j += 1
            key = f[i + 1:j - 1]
            i = j
        start = i
        while i < n and f[i] in "#0- +":
            i += 1
        flags = f[start:i]
        start = i
        if i < n and f[i] == "*":
            i += 1
        else:
            while i < n and f[i].isdigit():
                i += 1
        width = f[start:i]
        start = i
        while i < n and (f[i].isdigit() or f[i] in "*."):
            i += 1
        while i < n and f[i] in "hlL":
            i += 1
        if i >= n or f[i] not in _conversions:
            raise ValueError("unsupported format character in %r" % f)
        pieces.append((key, flags, width, f[start:i], f[i]))
        i += 1
        literal = i
    if literal < n:
        pieces.append(f[literal:])
    return pieces


_conversions = "diouxXeEfFgGcrsa%"


def format_string(f, val, grouping=False, monetary=False):
    """Format val with the %-format f, as f % val does, with the decimal
    point of the locale in numbers and, when grouping is true, its
    thousands separator."""
    pieces = []
    if isinstance(val, tuple):
        values = val
    else:
        values = (val,)
    index = 0
    directives = _directives(f)
    mapping = any(not isinstance(piece, _builtins.str) and piece[0] is not None for piece in directives)
    for piece in directives:
        if isinstance(piece, _builtins.str):
            pieces.append(piece)
            continue
        key, flags, width, rest, conversion = piece
        if conversion == "%":
            pieces.append("%")
        elif key is not None:
            pieces.append(_format_directive(piece, (val[key],), grouping, monetary))
        else:
            used = 1 + (width == "*") + rest.count("*")
            if index + used > len(values):
                raise TypeError("not enough arguments for format string")
            pieces.append(_format_directive(piece, tuple(values[index:index + used]), grouping, monetary))
            index += used
    if not mapping and index < len(values):
        raise TypeError("not all arguments converted during string formatting")
    return "".join(pieces)


def currency(val, symbol=True, grouping=False, international=False):
    """Format a number as a sum of money by the locale's monetary
    conventions. ValueError in a locale that has none (such as C)."""
    conv = localeconv()
    digits = conv["int_frac_digits" if international else "frac_digits"]
    if digits == CHAR_MAX:
        raise ValueError("Currency formatting is not possible using the 'C' locale.")
    negative = val < 0
    amount = _write_number("%.*f" % (digits, abs(val)), grouping, True)
    if symbol:
        smb = conv["int_curr_symbol" if international else "currency_symbol"]
        if international:
            smb = smb.rstrip(" ")
        precedes = conv["n_cs_precedes" if negative else "p_cs_precedes"]
        spaced = conv["n_sep_by_space" if negative else "p_sep_by_space"] == 1
        gap = " " if spaced else ""
        body = smb + gap + amount if precedes else amount + gap + smb
    else:
        body = amount
    sign = conv["negative_sign" if negative else "positive_sign"]
    position = conv["n_sign_posn" if negative else "p_sign_posn"]
    if position == 0:
        return "(" + body + ")"
    if position == 2:
        return body + sign
    if position == 3 and symbol:
        # The sign right before the symbol.
        return body.replace(smb, sign + smb, 1) if smb else sign + body
    if position == 4 and symbol:
        # The sign right after the symbol.
        return body.replace(smb, smb + sign, 1) if smb else body + sign
    return sign + body


def str(val):
    """The text the built-in str() gives for the float val, with the
    locale's decimal point in place of '.'."""
    return _write_number(_builtins.str(val), False, False)


def delocalize(string):
    """Turn a number written by the locale's conventions into the form
    float() and int() read: thousands separators removed, the decimal
    point made a '.'."""
    conv = localeconv()
    sep = conv["thousands_sep"]
    if sep:
        string = string.replace(sep, "")
    point = conv["decimal_point"]
    if point:
        string = string.replace(point, ".")
    return string


def localize(string, grouping=False, monetary=False):
    """Write a number given as text ('1234.5') by the locale's
    conventions."""
    return _write_number(string, grouping, monetary)


def atof(string, func=float):
    """Parse a number written by the locale's conventions with func."""
    return func(delocalize(string))


def atoi(string):
    """Parse an integer written by the locale's conventions."""
    return int(delocalize(string))
