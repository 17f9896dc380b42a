"""Internationalization and localization: message catalogs.

The class-based API: translation() finds the GNU .mo catalogs of a domain
for the user's languages and returns a GNUTranslations object (or a
NullTranslations one) whose gettext(), ngettext(), pgettext() and
npgettext() look messages up. The functional API (bindtextdomain(),
textdomain(), gettext(), dgettext(), ...) works on a global current domain.

The Plural-Forms expression of a catalog is parsed here as the C
expression it is and evaluated by a small interpreter; nothing in a
catalog is ever compiled or evaluated as Python.
"""

import os
import sys

__all__ = ['NullTranslations', 'GNUTranslations', 'Catalog',
           'bindtextdomain', 'find', 'translation', 'install',
           'textdomain', 'dgettext', 'dngettext', 'gettext',
           'ngettext', 'pgettext', 'dpgettext', 'npgettext',
           'dnpgettext']

_default_localedir = os.path.join(sys.base_prefix, 'share', 'locale')


# ---- Plural-Forms expressions -------------------------------------------------------------

_MAX_PLURAL_LENGTH = 1000
_MAX_PLURAL_DEPTH = 20

_BINARY_PRECEDENCE = {
    '||': 1, '&&': 2,
    '==': 3, '!=': 3,
    '<': 4, '>': 4, '<=': 4, '>=': 4,
    '+': 5, '-': 5,
    '*': 6, '/': 6, '%': 6,
}


def _tokenize(plural):
    tokens = []
    i = 0
    n = len(plural)
    while i < n:
        ch = plural[i]
        if ch in ' \t\r\n':
            i += 1
        elif ch.isdigit() and ch.isascii():
            j = i
            while j < n and plural[j].isdigit() and plural[j].isascii():
                j += 1
            tokens.append(int(plural[i:j]))
            i = j
        elif ch == 'n':
            if i + 1 < n and (plural[i + 1].isalnum() or plural[i + 1] == '_'):
                raise ValueError('invalid plural forms expression: %r' % (plural,))
            tokens.append('n')
            i += 1
        elif plural[i:i + 2] in ('||', '&&', '==', '!=', '<=', '>='):
            tokens.append(plural[i:i + 2])
            i += 2
        elif ch in '<>+-*/%!?:()':
            tokens.append(ch)
            i += 1
        elif ch == ';' and not plural[i + 1:].strip():
            break               # a trailing semicolon ends the expression
        else:
            raise ValueError('invalid plural forms expression: %r' % (plural,))
    return tokens


class _PluralParser:
    """Precedence-climbing parser of the C subset used by Plural-Forms,
    giving a tree of tuples."""

    def __init__(self, plural):
        self.tokens = _tokenize(plural)
        self.pos = 0
        self.depth = 0

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else None

    def take(self):
        tok = self.peek()
        self.pos += 1
        return tok

    def parse(self):
        if not self.tokens:
            raise ValueError('invalid plural forms expression: empty')
        tree = self.ternary()
        if self.pos != len(self.tokens):
            raise ValueError('plural forms expression error, maybe unbalanced parenthesis')
        return tree

    def _enter(self):
        self.depth += 1
        if self.depth > _MAX_PLURAL_DEPTH:
            raise ValueError('plural form expression is too complex')

    def ternary(self):
        self._enter()
        cond = self.binary(1)
        if self.peek() == '?':
            self.take()
            yes = self.ternary()
            if self.take() != ':':
                raise ValueError('invalid plural forms expression: missing ":"')
            no = self.ternary()
            cond = ('?', cond, yes, no)
        self.depth -= 1
        return cond

    def binary(self, min_prec):
        left = self.unary()
        while True:
            op = self.peek()
            prec = _BINARY_PRECEDENCE.get(op) if isinstance(op, str) else None
            if prec is None or prec < min_prec:
                return left
            self.take()
            right = self.binary(prec + 1)
            left = (op, left, right)

    def unary(self):
        tok = self.take()
        if tok == '!':
            self._enter()
            operand = self.unary()
            self.depth -= 1
            return ('!', operand)
        if tok == '(':
            inner = self.ternary()
            if self.take() != ')':
                raise ValueError('plural forms expression error, maybe unbalanced parenthesis')
            return inner
        if tok == 'n' or isinstance(tok, int):
            return tok
        if tok is None:
            raise ValueError('invalid plural forms expression: unexpected end')
        raise ValueError('plural forms expression error, maybe unbalanced parenthesis'
                         if tok == ')' else 'invalid plural forms expression: unexpected %r' % (tok,))


def _evaluate(tree, n):
    if tree == 'n':
        return n
    if isinstance(tree, int):
        return tree
    op = tree[0]
    if op == '?':
        return _evaluate(tree[2], n) if _evaluate(tree[1], n) else _evaluate(tree[3], n)
    if op == '!':
        return int(not _evaluate(tree[1], n))
    a = _evaluate(tree[1], n)
    if op == '||':
        return int(bool(a) or bool(_evaluate(tree[2], n)))
    if op == '&&':
        return int(bool(a) and bool(_evaluate(tree[2], n)))
    b = _evaluate(tree[2], n)
    if op == '==':
        return int(a == b)
    if op == '!=':
        return int(a != b)
    if op == '<':
        return int(a < b)
    if op == '>':
        return int(a > b)
    if op == '<=':
        return int(a <= b)
    if op == '>=':
        return int(a >= b)
    if op == '+':
        return a + b
    if op == '-':
        return a - b
    if op == '*':
        return a * b
    if op == '/':
        return a // b
    return a % b


def _as_int(n):
    """n as an int for a plural form: integers and objects with __index__
    pass; other numbers are used as they are, with a DeprecationWarning;
    anything else is a TypeError."""
    try:
        round(n)
    except TypeError:
        raise TypeError('Plural value must be an integer, got %s' %
                        (n.__class__.__name__,)) from None
    import operator
    try:
        return operator.index(n)
    except TypeError:
        pass
    import warnings
    warnings.warn('Plural value must be an integer, got %s' % (n.__class__.__name__,),
                  DeprecationWarning, 3)
    return n


def c2py(plural):
    """A function of n computing the plural form index given by the C
    expression of a catalog's Plural-Forms header. ValueError when the
    expression is not a valid one (or is too long or too deeply nested)."""
    if len(plural) > _MAX_PLURAL_LENGTH:
        raise ValueError('plural form expression is too long')
    tree = _PluralParser(plural).parse()

    def func(n):
        if not isinstance(n, int):
            n = _as_int(n)
        return int(_evaluate(tree, n))
    return func


# ---- Languages ------------------------------------------------------------------------

def _expand_lang(loc):
    """The forms of a locale name to try, most specific first, from
    language_territory.codeset@modifier down to the language alone."""
    import locale
    loc = locale.normalize(loc)
    modifier = codeset = territory = ''
    pos = loc.find('@')
    if pos >= 0:
        loc, modifier = loc[:pos], loc[pos:]
    pos = loc.find('.')
    if pos >= 0:
        loc, codeset = loc[:pos], loc[pos:]
    pos = loc.find('_')
    if pos >= 0:
        loc, territory = loc[:pos], loc[pos:]
    result = []
    for with_territory in (True, False):
        if with_territory and not territory:
            continue
        for with_codeset, with_modifier in ((True, True), (False, True), (True, False), (False, False)):
            if (with_codeset and not codeset) or (with_modifier and not modifier):
                continue
            result.append(loc + (territory if with_territory else '')
                          + (codeset if with_codeset else '')
                          + (modifier if with_modifier else ''))
    return result


# ---- Translations -------------------------------------------------------------------

class NullTranslations:
    """Translations that translate nothing: every message comes back as it
    is (or from the fallback). The base of the other translation classes."""

    def __init__(self, fp=None):
        self._info = {}
        self._charset = None
        self._fallback = None
        if fp is not None:
            self._parse(fp)

    def _parse(self, fp):
        pass

    def add_fallback(self, fallback):
        """Use fallback for messages this object does not translate (added
        at the end of the chain of fallbacks)."""
        if self._fallback:
            self._fallback.add_fallback(fallback)
        else:
            self._fallback = fallback

    def gettext(self, message):
        if self._fallback:
            return self._fallback.gettext(message)
        return message

    def ngettext(self, msgid1, msgid2, n):
        if self._fallback:
            return self._fallback.ngettext(msgid1, msgid2, n)
        return msgid1 if n == 1 else msgid2

    def pgettext(self, context, message):
        if self._fallback:
            return self._fallback.pgettext(context, message)
        return message

    def npgettext(self, context, msgid1, msgid2, n):
        if self._fallback:
            return self._fallback.npgettext(context, msgid1, msgid2, n)
        return msgid1 if n == 1 else msgid2

    def info(self):
        """The catalog's metadata (its header entries) as a dict."""
        return self._info

    def charset(self):
        """The catalog's character set, or None."""
        return self._charset

    def install(self, names=None):
        """Make this object's gettext() the builtin _(); names may add any
        of 'gettext', 'ngettext', 'pgettext', 'npgettext' to the builtins."""
        import builtins
        builtins.__dict__['_'] = self.gettext
        if names is not None:
            allowed = {'gettext', 'ngettext', 'npgettext', 'pgettext'}
            for name in allowed & set(names):
                builtins.__dict__[name] = getattr(self, name)


class GNUTranslations(NullTranslations):
    """Translations read from a GNU .mo catalog, in either byte order."""

    LE_MAGIC = 0x950412de
    BE_MAGIC = 0xde120495

    # The message id of a message with a context: context EOT message.
    CONTEXT = "%s\x04%s"

    # The major versions of the file format that are understood.
    VERSIONS = (0, 1)

    def _get_versions(self, version):
        """(major, minor) of a file format revision number."""
        return (version >> 16, version & 0xffff)

    def _parse(self, fp):
        from struct import unpack
        filename = getattr(fp, 'name', '')
        self._catalog = catalog = {}
        self.plural = lambda n: int(n != 1)     # the Germanic default
        buf = fp.read()
        buflen = len(buf)
        if buflen < 4:
            raise OSError(0, 'Bad magic number', filename)
        magic = unpack('<I', buf[:4])[0]
        if magic == self.LE_MAGIC:
            order = '<'
        elif magic == self.BE_MAGIC:
            order = '>'
        else:
            raise OSError(0, 'Bad magic number', filename)
        if buflen < 20:
            raise OSError(0, 'File is corrupt', filename)
        version, msgcount, masteridx, transidx = unpack(order + '4I', buf[4:20])
        major_version, minor_version = self._get_versions(version)
        if major_version not in self.VERSIONS:
            raise OSError(0, 'Bad version number ' + str(major_version), filename)
        ii = order + 'II'
        for i in range(msgcount):
            if masteridx + 8 > buflen or transidx + 8 > buflen:
                raise OSError(0, 'File is corrupt', filename)
            mlen, moff = unpack(ii, buf[masteridx:masteridx + 8])
            mend = moff + mlen
            tlen, toff = unpack(ii, buf[transidx:transidx + 8])
            tend = toff + tlen
            if mend < buflen and tend < buflen:
                msg = buf[moff:mend]
                tmsg = buf[toff:tend]
            else:
                raise OSError(0, 'File is corrupt', filename)
            if mlen == 0:
                self._parse_header(tmsg)
            charset = self._charset or 'ascii'
            if b'\x00' in msg:
                # Plural forms: msgid and msgid_plural; one translation per form.
                msgid1, _msgid2 = msg.split(b'\x00', 1)
                msgid1 = str(msgid1, charset)
                for k, x in enumerate(tmsg.split(b'\x00')):
                    catalog[(msgid1, k)] = str(x, charset)
            else:
                catalog[str(msg, charset)] = str(tmsg, charset)
            masteridx += 8
            transidx += 8

    def _parse_header(self, tmsg):
        lastk = None
        for b_item in tmsg.split(b'\n'):
            item = b_item.decode().strip()
            if not item:
                continue
            # Separators left by msgcat between merged headers.
            if item.startswith('#-#-#-#-#') and item.endswith('#-#-#-#-#'):
                continue
            k = v = None
            if ':' in item:
                k, v = item.split(':', 1)
                k = k.strip().lower()
                v = v.strip()
                self._info[k] = v
                lastk = k
            elif lastk:
                self._info[lastk] += '\n' + item
            if k == 'content-type':
                if 'charset=' in v:
                    self._charset = v.split('charset=')[1].split(';')[0].strip()
            elif k == 'plural-forms':
                parts = v.split(';')
                for part in parts:
                    part = part.strip()
                    if part.startswith('plural='):
                        self.plural = c2py(part[len('plural='):])
                        break

    def gettext(self, message):
        missing = object()
        tmsg = self._catalog.get(message, missing)
        if tmsg is missing:
            tmsg = self._catalog.get((message, self.plural(1)), missing)
        if tmsg is not missing:
            return tmsg
        if self._fallback:
            return self._fallback.gettext(message)
        return message

    def ngettext(self, msgid1, msgid2, n):
        try:
            return self._catalog[(msgid1, self.plural(n))]
        except KeyError:
            if self._fallback:
                return self._fallback.ngettext(msgid1, msgid2, n)
            return msgid1 if n == 1 else msgid2

    def pgettext(self, context, message):
        ctxt_msg_id = self.CONTEXT % (context, message)
        missing = object()
        tmsg = self._catalog.get(ctxt_msg_id, missing)
        if tmsg is missing:
            tmsg = self._catalog.get((ctxt_msg_id, self.plural(1)), missing)
        if tmsg is not missing:
            return tmsg
        if self._fallback:
            return self._fallback.pgettext(context, message)
        return message

    def npgettext(self, context, msgid1, msgid2, n):
        ctxt_msg_id = self.CONTEXT % (context, msgid1)
        try:
            return self._catalog[(ctxt_msg_id, self.plural(n))]
        except KeyError:
            if self._fallback:
                return self._fallback.npgettext(context, msgid1, msgid2, n)
            return msgid1 if n == 1 else msgid2


# ---- Finding and loading catalogs ----------------------------------------------------

def find(domain, localedir=None, languages=None, all=False):
    """The path of the .mo file for the domain in the first of the languages
    that has one (all of them, as a list, when all is true); None (or [])
    when there is none. languages default to those named by the LANGUAGE,
    LC_ALL, LC_MESSAGES and LANG environment variables."""
    if localedir is None:
        localedir = _default_localedir
    if languages is None:
        languages = []
        for envar in ('LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG'):
            val = os.environ.get(envar)
            if val:
                languages = val.split(':')
                break
        if 'C' not in languages:
            languages.append('C')
    nelangs = []
    for lang in languages:
        for nelang in _expand_lang(lang):
            if nelang not in nelangs:
                nelangs.append(nelang)
    result = [] if all else None
    for lang in nelangs:
        if lang == 'C':
            break
        mofile = os.path.join(localedir, lang, 'LC_MESSAGES', '%s.mo' % domain)
        if os.path.exists(mofile):
            if all:
                result.append(mofile)
            else:
                return mofile
    return result


_translations = {}


def translation(domain, localedir=None, languages=None, class_=None, fallback=False):
    """The translations of the domain for the languages (see find()): a
    class_ (GNUTranslations by default) instance per catalog found, chained
    by add_fallback(). With no catalog, NullTranslations() when fallback is
    true, otherwise FileNotFoundError."""
    if class_ is None:
        class_ = GNUTranslations
    mofiles = find(domain, localedir, languages, all=True)
    if not mofiles:
        if fallback:
            return NullTranslations()
        from errno import ENOENT
        raise FileNotFoundError(ENOENT, 'No translation file found for domain', domain)
    import copy
    result = None
    for mofile in mofiles:
        key = (class_, os.path.abspath(mofile))
        t = _translations.get(key)
        if t is None:
            with open(mofile, 'rb') as fp:
                t = _translations.setdefault(key, class_(fp))
        # A copy, so fallbacks added to one result do not show in another.
        t = copy.copy(t)
        if result is None:
            result = t
        else:
            result.add_fallback(t)
    return result


def install(domain, localedir=None, *, names=None):
    """Install _() (and the names listed) in builtins for the domain."""
    t = translation(domain, localedir, fallback=True)
    t.install(names)


# ---- The functional API -------------------------------------------------------------------

_localedirs = {}
_current_domain = 'messages'


def textdomain(domain=None):
    """Set the current global domain when one is given; return it."""
    global _current_domain
    if domain is not None:
        _current_domain = domain
    return _current_domain


def bindtextdomain(domain, localedir=None):
    """Bind the domain to a locale directory when one is given; return the
    directory the domain is bound to."""
    if localedir is not None:
        _localedirs[domain] = localedir
    return _localedirs.get(domain, _default_localedir)


def _domain_translation(domain):
    try:
        return translation(domain, _localedirs.get(domain, None))
    except OSError:
        return None


def dgettext(domain, message):
    t = _domain_translation(domain)
    return message if t is None else t.gettext(message)


def dngettext(domain, msgid1, msgid2, n):
    t = _domain_translation(domain)
    if t is None:
        return msgid1 if n == 1 else msgid2
    return t.ngettext(msgid1, msgid2, n)


def dpgettext(domain, context, message):
    t = _domain_translation(domain)
    return message if t is None else t.pgettext(context, message)


def dnpgettext(domain, context, msgid1, msgid2, n):
    t = _domain_translation(domain)
    if t is None:
        return msgid1 if n == 1 else msgid2
    return t.npgettext(context, msgid1, msgid2, n)


def gettext(message):
    return dgettext(_current_domain, message)


def ngettext(msgid1, msgid2, n):
    return dngettext(_current_domain, msgid1, msgid2, n)


def pgettext(context, message):
    return dpgettext(_current_domain, context, message)


def npgettext(context, msgid1, msgid2, n):
    return dnpgettext(_current_domain, context, msgid1, msgid2, n)


Catalog = translation
