"""Message catalogs for internationalised programs (GNU gettext compatible).

Translations come from binary ``.mo`` files.  A catalog is looked up by
domain, locale directory and language list; missing messages pass through
unchanged, or go to a fallback translation when one is attached.
"""

import os
import sys

__all__ = ['NullTranslations', 'GNUTranslations', 'Catalog',
           'bindtextdomain', 'find', 'translation', 'install',
           'textdomain', 'dgettext', 'dngettext', 'gettext',
           'ngettext', 'pgettext', 'dpgettext', 'npgettext',
           'dnpgettext']

_SYSTEM_LOCALE_DIR = os.path.join(sys.base_prefix, 'share', 'locale')

# Message context and message id are joined by EOT in the catalog keys.
_CONTEXT_GLUE = '\x04'


# ---------------------------------------------------------------------------
# Plural-Forms expressions.
#
# The header of a catalog carries a C expression over ``n`` that picks the
# plural form.  It is parsed here into a tree of small closures; nothing is
# ever handed to the Python compiler.

# Limits on a Plural-Forms expression, which comes from a catalog file and
# so may be hostile.  The expressions in use are a few dozen characters and
# the longest (Arabic's) under two hundred, so 500 characters leave ample
# room.  Every conditional, '!' and '(' costs about ten Python frames in the
# reader below; 24 levels (Arabic needs 7) stay far below the recursion
# limit.
_LONGEST_PLURAL_TEXT = 500
_DEEPEST_PLURAL_NESTING = 24

_PUNCTUATION = ('&&', '||', '==', '!=', '<=', '>=',
                '<', '>', '+', '-', '*', '/', '%', '!', '?', ':', '(', ')')

# Binary operators by binding strength, loosest first.
_LEVELS = (('||',), ('&&',), ('==', '!='), ('<', '>', '<=', '>='),
           ('+', '-'), ('*', '/', '%'))


def _c_divide(a, b):
    quotient = abs(a) // abs(b)
    return -quotient if (a < 0) != (b < 0) else quotient


def _c_remainder(a, b):
    return a - b * _c_divide(a, b)


_APPLY = {
    '||': lambda a, b: int(bool(a) or bool(b)),
    '&&': lambda a, b: int(bool(a) and bool(b)),
    '==': lambda a, b: int(a == b),
    '!=': lambda a, b: int(a != b),
    '<': lambda a, b: int(a < b),
    '>': lambda a, b: int(a > b),
    '<=': lambda a, b: int(a <= b),
    '>=': lambda a, b: int(a >= b),
    '+': lambda a, b: a + b,
    '-': lambda a, b: a - b,
    '*': lambda a, b: a * b,
    '/': _c_divide,
    '%': _c_remainder,
}


def _split_plural(text):
    pieces = []
    i = 0
    size = len(text)
    while i < size:
        ch = text[i]
        if ch in ' \t\r\n':
            i += 1
            continue
        if ch.isdigit() and ch.isascii():
            j = i
            while j < size and text[j].isdigit() and text[j].isascii():
                j += 1
            pieces.append(int(text[i:j]))
            i = j
            continue
        if ch == 'n':
            pieces.append('n')
            i += 1
            continue
        for punct in _PUNCTUATION:
            if text.startswith(punct, i):
                pieces.append(punct)
                i += len(punct)
                break
        else:
            raise ValueError('invalid character %r in plural form' % ch)
    return pieces


class _PluralReader:
    """Recursive descent over the pieces of a Plural-Forms expression."""

    def __init__(self, pieces):
        self.pieces = pieces
        self.at = 0
        self.depth = 0

    def peek(self):
        if self.at < len(self.pieces):
            return self.pieces[self.at]
        return None

    def take(self):
        piece = self.peek()
        self.at += 1
        return piece

    def expect(self, piece):
        if self.take() != piece:
            raise ValueError('plural form: expected %r' % piece)

    def enter(self):
        self.depth += 1
        if self.depth > _DEEPEST_PLURAL_NESTING:
            raise ValueError('plural form expression is nested too deeply')

    def conditional(self):
        self.enter()
        test = self.binary(0)
        if self.peek() == '?':
            self.take()
            if_true = self.conditional()
            self.expect(':')
            if_false = self.conditional()
            node = (lambda n, t=test, a=if_true, b=if_false:
                    a(n) if t(n) else b(n))
        else:
            node = test
        self.depth -= 1
        return node

    def binary(self, level):
        if level == len(_LEVELS):
            return self.unary()
        left = self.binary(level + 1)
        while self.peek() in _LEVELS[level]:
            op = _APPLY[self.take()]
            right = self.binary(level + 1)
            left = (lambda n, f=op, a=left, b=right: f(a(n), b(n)))
        return left

    def unary(self):
        piece = self.take()
        if piece == '!':
            self.enter()
            inner = self.unary()
            self.depth -= 1
            return lambda n, a=inner: int(not a(n))
        if piece == '(':
            self.enter()
            inner = self.conditional()
            self.expect(')')
            self.depth -= 1
            return inner
        if piece == 'n':
            return lambda n: n
        if isinstance(piece, int):
            return lambda n, k=piece: k
        raise ValueError('plural form: unexpected %r' % (piece,))


def _plural_count(n):
    # The expressions count in integers.  Other numbers (anything that can
    # be made a float: float, Decimal, Fraction) are deprecated but still
    # evaluated as given; anything else is refused.
    if isinstance(n, int):
        return n
    complaint = 'Plural value must be an integer, got %s' % type(n).__name__
    if not hasattr(type(n), '__float__'):
        raise TypeError(complaint)
    import warnings
    # Level 3: the caller of the plural function, not this module.
    warnings.warn(complaint, DeprecationWarning, 3)
    return n


def c2py(plural):
    """Turn a C plural-form expression into a function of n."""
    if len(plural) > _LONGEST_PLURAL_TEXT:
        raise ValueError('plural form expression is too long')
    reader = _PluralReader(_split_plural(plural))
    tree = reader.conditional()
    if reader.peek() is not None:
        raise ValueError('plural form: unexpected %r' % (reader.peek(),))

    def plural_index(n):
        return int(tree(_plural_count(n)))
    return plural_index


def _default_plural(n):
    return int(n != 1)


# ---------------------------------------------------------------------------
# Translation classes.

class NullTranslations:
    """Translations that return every message unchanged, or ask a fallback."""

    def __init__(self, fp=None):
        self._info = {}
        self._charset = None
        self._fallback = None
        if fp is not None:
            self._parse(fp)

    def _parse(self, fp):
        pass

    def add_fallback(self, fallback):
        if self._fallback is None:
            self._fallback = fallback
        else:
            self._fallback.add_fallback(fallback)

    def gettext(self, message):
        if self._fallback is not None:
            return self._fallback.gettext(message)
        return message

    def ngettext(self, msgid1, msgid2, n):
        if self._fallback is not None:
            return self._fallback.ngettext(msgid1, msgid2, n)
        return msgid1 if n == 1 else msgid2

    def pgettext(self, context, message):
        if self._fallback is not None:
            return self._fallback.pgettext(context, message)
        return message

    def npgettext(self, context, msgid1, msgid2, n):
        if self._fallback is not None:
            return self._fallback.npgettext(context, msgid1, msgid2, n)
        return msgid1 if n == 1 else msgid2

    def info(self):
        return self._info

    def charset(self):
        return self._charset

    def install(self, names=None):
        import builtins
        builtins.__dict__['_'] = self.gettext
        if names:
            for name in ('gettext', 'ngettext', 'pgettext', 'npgettext'):
                if name in names:
                    builtins.__dict__[name] = getattr(self, name)


def _header_charset(raw_header):
    # The header is ASCII apart from free-text values; Latin-1 never fails
    # and keeps the bytes of the charset name intact.
    for line in raw_header.decode('latin-1').split('\n'):
        name, colon, value = line.partition(':')
        if colon and name.strip().lower() == 'content-type':
            for param in value.split(';'):
                key, eq, setting = param.partition('=')
                if eq and key.strip().lower() == 'charset':
                    return setting.strip()
    return None


class GNUTranslations(NullTranslations):
    """Translations read from a GNU ``.mo`` file."""

    # Two attributes are read and replaced by code outside the library
    # (Django's translation classes subclass this one, merge catalogs and
    # list them): _catalog maps a msgid to its text and (msgid, index) to
    # each plural form, and plural maps a count to that index.  Lookups go
    # through them at call time, so a replaced mapping is honoured.

    LE_MAGIC = 0x950412de
    BE_MAGIC = 0xde120495

    def _parse(self, fp):
        import struct
        data = fp.read()
        source = getattr(fp, 'name', '')

        def broken(why):
            return OSError(0, why, source)

        head = data[:4]
        if head == self.LE_MAGIC.to_bytes(4, 'little'):
            order = '<'
        elif head == self.LE_MAGIC.to_bytes(4, 'big'):
            order = '>'
        else:
            raise broken('Bad magic number')
        try:
            version, count, ids_at, strs_at = struct.unpack_from(
                order + '4I', data, 4)
        except struct.error:
            raise broken('File is corrupt') from None
        if version >> 16 not in (0, 1):
            raise broken('Bad version number %d' % (version >> 16))

        raw = []
        header = None
        try:
            for i in range(count):
                id_len, id_at = struct.unpack_from(order + '2I', data, ids_at + 8 * i)
                str_len, str_at = struct.unpack_from(order + '2I', data, strs_at + 8 * i)
                if id_at + id_len > len(data) or str_at + str_len > len(data):
                    raise broken('File is corrupt')
                msgid = data[id_at:id_at + id_len]
                msgstr = data[str_at:str_at + str_len]
                if not msgid:
                    header = msgstr
                raw.append((msgid, msgstr))
        except struct.error:
            raise broken('File is corrupt') from None

        if header is not None:
            self._charset = _header_charset(header)
        encoding = self._charset or 'ascii'
        self.plural = _default_plural
        catalog = self._catalog = {}
        for msgid, msgstr in raw:
            if b'\0' in msgid:
                singular = msgid.split(b'\0', 1)[0].decode(encoding)
                for index, form in enumerate(msgstr.split(b'\0')):
                    catalog[(singular, index)] = form.decode(encoding)
            else:
                catalog[msgid.decode(encoding)] = msgstr.decode(encoding)
        if header is not None:
            self._read_header(header.decode(encoding))

    def _read_header(self, text):
        latest = None
        for line in text.split('\n'):
            if not line.strip():
                continue
            if latest is not None and (line[0] in ' \t' or ':' not in line):
                self._info[latest] += '\n' + line.strip()
                continue
            name, _, value = line.partition(':')
            latest = name.strip().lower()
            self._info[latest] = value.strip()
            if latest == 'plural-forms':
                for part in value.split(';'):
                    key, eq, expression = part.partition('=')
                    if eq and key.strip() == 'plural':
                        self.plural = c2py(expression.strip())

    def _lookup(self, key):
        found = self._catalog.get(key)
        if found is None:
            # A message kept only with plural forms still answers a
            # singular lookup, with its first form: GNU libintl matches the
            # msgid up to the NUL before the plural and returns the
            # translation up to the NUL after the first form.
            found = self._catalog.get((key, 0))
        return found

    def _lookup_plural(self, key, n):
        return self._catalog.get((key, self.plural(n)))

    def gettext(self, message):
        found = self._lookup(message)
        if found is not None:
            return found
        return super().gettext(message)

    def ngettext(self, msgid1, msgid2, n):
        found = self._lookup_plural(msgid1, n)
        if found is not None:
            return found
        return super().ngettext(msgid1, msgid2, n)

    def pgettext(self, context, message):
        found = self._lookup(context + _CONTEXT_GLUE + message)
        if found is not None:
            return found
        return super().pgettext(context, message)

    def npgettext(self, context, msgid1, msgid2, n):
        found = self._lookup_plural(context + _CONTEXT_GLUE + msgid1, n)
        if found is not None:
            return found
        return super().npgettext(context, msgid1, msgid2, n)


# ---------------------------------------------------------------------------
# Finding catalogs.

def _language_variants(name):
    """Every fallback of a locale name, most specific first."""
    import locale
    name = locale.normalize(name)
    rest, at, modifier = name.partition('@')
    rest, dot, codeset = rest.partition('.')
    language, underscore, territory = rest.partition('_')
    optional = []
    if underscore:
        optional.append('_' + territory)
    if dot:
        optional.append('.' + codeset)
    if at:
        optional.append('@' + modifier)
    variants = []
    # Drop optional parts in binary-counting order: all of them kept first,
    # none of them kept last.
    for keep in range((1 << len(optional)) - 1, -1, -1):
        text = language
        for bit, part in enumerate(optional):
            if keep & (1 << (len(optional) - 1 - bit)):
                text += part
        variants.append(text)
    return variants


def _languages_from_environment():
    for variable in ('LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG'):
        value = os.environ.get(variable)
        if value:
            return value.split(':')
    return ['C']


def find(domain, localedir=None, languages=None, all=False):
    """Locate the .mo file of domain; with all, every matching file."""
    if localedir is None:
        localedir = _SYSTEM_LOCALE_DIR
    if languages is None:
        languages = _languages_from_environment()
    candidates = []
    for language in languages:
        for variant in _language_variants(language):
            if variant not in candidates:
                candidates.append(variant)
    found = []
    for variant in candidates:
        if variant == 'C':
            break
        path = os.path.join(localedir, variant, 'LC_MESSAGES', domain + '.mo')
        if os.path.exists(path):
            if not all:
                return path
            found.append(path)
    return found if all else None


_loaded_catalogs = {}


def translation(domain, localedir=None, languages=None, class_=None,
                fallback=False):
    """The translation object for domain, chained over every found file."""
    paths = find(domain, localedir, languages, all=True)
    if not paths:
        if fallback:
            return NullTranslations()
        import errno
        raise FileNotFoundError(errno.ENOENT,
                                'No translation file found for domain', domain)
    import copy
    maker = class_ or GNUTranslations
    result = None
    for path in paths:
        cache_key = (maker, os.path.abspath(path))
        loaded = _loaded_catalogs.get(cache_key)
        if loaded is None:
            with open(path, 'rb') as fp:
                loaded = _loaded_catalogs.setdefault(cache_key, maker(fp))
        # Each caller gets its own object so fallbacks stay separate.
        loaded = copy.copy(loaded)
        if result is None:
            result = loaded
        else:
            result.add_fallback(loaded)
    return result


def install(domain, localedir=None, *, names=None):
    translation(domain, localedir, fallback=True).install(names)


# ---------------------------------------------------------------------------
# The process-wide domain and the functional interface.

_bound_dirs = {}
_active_domain = 'messages'


def textdomain(domain=None):
    global _active_domain
    if domain is not None:
        _active_domain = domain
    return _active_domain


def bindtextdomain(domain, localedir=None):
    if localedir is not None:
        _bound_dirs[domain] = localedir
    return _bound_dirs.get(domain, _SYSTEM_LOCALE_DIR)


def _for_domain(domain):
    return translation(domain, _bound_dirs.get(domain), fallback=True)


def dgettext(domain, message):
    return _for_domain(domain).gettext(message)


def dngettext(domain, msgid1, msgid2, n):
    return _for_domain(domain).ngettext(msgid1, msgid2, n)


def dpgettext(domain, context, message):
    return _for_domain(domain).pgettext(context, message)


def dnpgettext(domain, context, msgid1, msgid2, n):
    return _for_domain(domain).npgettext(context, msgid1, msgid2, n)


def gettext(message):
    return dgettext(_active_domain, message)


def ngettext(msgid1, msgid2, n):
    return dngettext(_active_domain, msgid1, msgid2, n)


def pgettext(context, message):
    return dpgettext(_active_domain, context, message)


def npgettext(context, msgid1, msgid2, n):
    return dnpgettext(_active_domain, context, msgid1, msgid2, n)


# Older name of translation().
Catalog = translation
