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
# - Number formatting goes through %-formatting and then _localize, which
#   swaps in the locale's decimal point and, on request, its digit groups.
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

def _group_sizes(grouping):
    # The sizes of the digit groups from the right: each entry of the
    # locale's list in turn; a final 0 repeats the entry before it for ever,
    # CHAR_MAX ends the grouping (the rest of the digits stay together).
    previous = None
    for size in grouping:
        if size == CHAR_MAX:
            return
        if size == 0:
            if previous is None:
                return
            while True:
                yield previous
        yield size
        previous = size


def _insert_separators(text, monetary):
    # Groups the digits of an integer part written by %-formatting (perhaps
    # with a sign and padding spaces); returns the text and the number of
    # characters added.
    conv = localeconv()
    sep = conv["mon_thousands_sep" if monetary else "thousands_sep"]
    grouping = conv["mon_grouping" if monetary else "grouping"]
    if not grouping or not sep:
        return text, 0
    end = len(text)
    while end and text[end - 1] == " ":
        end -= 1
    start = end
    while start and text[start - 1].isdigit():
        start -= 1
    digits = text[start:end]
    groups = []
    for size in _group_sizes(grouping):
        if len(digits) <= size:
            break
        groups.append(digits[-size:])
        digits = digits[:-size]
    if not groups:
        return text, 0
    groups.append(digits)
    groups.reverse()
    grouped = sep.join(groups)
    return text[:start] + grouped + text[end:], len(grouped) - (end - start)


def _drop_padding(text, count):
    # Gives back up to `count` padding spaces that separators took the
    # room of: leading ones first, then trailing ones.
    lead = len(text) - len(text.lstrip(" "))
    cut = min(lead, count)
    text = text[cut:]
    count -= cut
    if count:
        trail = len(text) - len(text.rstrip(" "))
        cut = min(trail, count)
        text = text[:len(text) - cut]
    return text


def _localize(formatted, grouping=False, monetary=False):
    conv = localeconv()
    point = conv["mon_decimal_point" if monetary else "decimal_point"]
    whole, dot, fraction = formatted.partition(".")
    added = 0
    if grouping:
        whole, added = _insert_separators(whole, monetary)
    text = whole + (point + fraction if dot else "")
    return _drop_padding(text, added) if added else text


def _format_one(directive, args, grouping, monetary):
    formatted = directive % args
    if directive[-1] in "eEfFgGdiu":
        formatted = _localize(formatted, grouping, monetary)
    return formatted


_conversions = "diouxXeEfFgGcrsa%"


def _directives(f):
    # Splits a %-format into pieces: (literal text, None, None, 0) or
    # (directive, mapping key or None, conversion character, star count).
    pieces = []
    i = 0
    n = len(f)
    literal = 0
    while i < n:
        if f[i] != "%":
            i += 1
            continue
        if literal < i:
            pieces.append((f[literal:i], None, None, 0))
        start = i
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
        while i < n and f[i] in "#0- +":
            i += 1
        stars = 0
        while i < n and (f[i].isdigit() or f[i] in "*."):
            stars += f[i] == "*"
            i += 1
        while i < n and f[i] in "hlL":
            i += 1
        if i >= n or f[i] not in _conversions:
            raise ValueError("unsupported format character in %r" % f)
        i += 1
        directive = f[start:i]
        if key is not None:
            directive = "%" + directive[len(key) + 3:]
        pieces.append((directive, key, directive[-1], stars))
        literal = i
    if literal < n:
        pieces.append((f[literal:], None, None, 0))
    return pieces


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
    mapping = any(key is not None for _, key, _, _ in directives)
    for text, key, conversion, stars in directives:
        if conversion is None:
            pieces.append(text)
        elif conversion == "%":
            pieces.append("%")
        elif key is not None:
            pieces.append(_format_one(text, (val[key],), grouping, monetary))
        else:
            if index + stars >= len(values):
                raise TypeError("not enough arguments for format string")
            pieces.append(_format_one(text, tuple(values[index:index + stars + 1]), grouping, monetary))
            index += stars + 1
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
    amount = _localize("%.*f" % (digits, abs(val)), grouping, monetary=True)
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
    return _localize(_builtins.str(val))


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
    return _localize(string, grouping, monetary)


def atof(string, func=float):
    """Parse a number written by the locale's conventions with func."""
    return func(delocalize(string))


def atoi(string):
    """Parse an integer written by the locale's conventions."""
    return int(delocalize(string))
