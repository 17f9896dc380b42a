"""Command-line option parsing in the style of the C getopt() function.

getopt() stops at the first argument that is not an option; gnu_getopt()
lets options and other arguments mix, as GNU programs do.  Both return a
list of (option, value) pairs and the list of remaining arguments, and
raise GetoptError for an option they cannot accept.
"""

# How this module works
#
# Both entry points build one _Spec from their option strings: a dict from
# each short option letter, and one from each long option name, to what the
# option takes (_NONE, _NEEDED or _MAYBE).  A single walk over the argument
# list, _Walk, holds the position and the results; its take_long() and
# take_short() methods consume one argument (and the value after it, if
# the option needs one) and add to the pairs.  The two entry points differ
# only in what they do on meeting a non-option argument.

import os

__all__ = ["GetoptError", "error", "getopt", "gnu_getopt"]


class GetoptError(Exception):
    """An option was unknown, ambiguous or given the wrong arguments.

    msg is the message and opt the option concerned, without dashes.
    """

    def __init__(self, msg, opt=''):
        super().__init__(msg, opt)
        self.msg = msg
        self.opt = opt

    def __str__(self):
        return self.msg


error = GetoptError

# What an option takes after it.
_NONE = 0      # nothing
_NEEDED = 1    # a value, from the same word or the next argument
_MAYBE = 2     # a value only when attached: '-ovalue' or '--name=value'


class _Spec:
    __slots__ = ('letters', 'names')

    def __init__(self, shortopts, longopts):
        letters = {}
        k, n = 0, len(shortopts)
        while k < n:
            letter = shortopts[k]
            k += 1
            colons = 0
            while k < n and shortopts[k] == ':' and colons < 2:
                colons += 1
                k += 1
            if letter != ':' and letter not in letters:
                letters[letter] = (_NONE, _NEEDED, _MAYBE)[colons]
        self.letters = letters
        if isinstance(longopts, str):
            longopts = [longopts]
        # Kept as a list of (name, takes) in the given order: a prefix that
        # fits more than one entry is ambiguous even if the names repeat.
        names = []
        for entry in longopts:
            if entry.endswith('=?'):
                names.append((entry[:-2], _MAYBE))
            elif entry.endswith('='):
                names.append((entry[:-1], _NEEDED))
            else:
                names.append((entry, _NONE))
        self.names = names

    def long_option(self, given):
        # Resolve a possibly abbreviated long option name to (name, takes).
        # An exact name wins over longer names it is a prefix of.
        fits = [pair for pair in self.names if pair[0].startswith(given)]
        if not fits:
            raise GetoptError(f'option --{given} not recognized', given)
        for takes in (_NONE, _NEEDED, _MAYBE):
            if (given, takes) in fits:
                return given, takes
        if len(fits) > 1:
            raise GetoptError(f'option --{given} not a unique prefix', given)
        return fits[0]


class _Walk:
    __slots__ = ('spec', 'args', 'pos', 'pairs')

    def __init__(self, spec, args):
        self.spec = spec
        self.args = args
        self.pos = 0
        self.pairs = []

    def take_long(self, word):
        args = self.args
        self.pos += 1
        given, eq, value = word[2:].partition('=')
        name, takes = self.spec.long_option(given)
        if takes == _NONE:
            if eq:
                raise GetoptError(f'option --{name} must not have an argument', name)
        elif not eq and takes == _NEEDED:
            if self.pos >= len(args):
                raise GetoptError(f'option --{name} requires argument', name)
            value = args[self.pos]
            self.pos += 1
        self.pairs.append(('--' + name, value))

    def take_short(self, word):
        # word is '-' followed by one or more option letters; a letter that
        # takes a value swallows the rest of the word.
        args = self.args
        self.pos += 1
        letters = self.spec.letters
        k = 1
        while k < len(word):
            letter = word[k]
            k += 1
            takes = letters.get(letter)
            if takes is None:
                raise GetoptError(f'option -{letter} not recognized', letter)
            value = ''
            if takes != _NONE:
                value = word[k:]
                k = len(word)
                if not value and takes == _NEEDED:
                    if self.pos >= len(args):
                        raise GetoptError(f'option -{letter} requires argument', letter)
                    value = args[self.pos]
                    self.pos += 1
            self.pairs.append(('-' + letter, value))


def getopt(args, shortopts, longopts=[]):
    """Parse options from args until the first non-option argument.

    shortopts holds the option letters, a letter followed by ':' taking a
    value and by '::' an optional one; longopts lists long option names, a
    trailing '=' meaning a value is needed and '=?' an optional one.  '--'
    ends the options.  Return (list of (option, value), remaining args).
    """
    walk = _Walk(_Spec(shortopts, longopts), args)
    n = len(args)
    while walk.pos < n:
        word = args[walk.pos]
        if word == '--':
            walk.pos += 1
            break
        if word.startswith('--'):
            walk.take_long(word)
        elif word.startswith('-') and word != '-':
            walk.take_short(word)
        else:
            break
    return walk.pairs, args[walk.pos:]


def gnu_getopt(args, shortopts, longopts=[]):
    """Like getopt(), but options may follow non-option arguments.

    A '+' first in shortopts, or POSIXLY_CORRECT in the environment, makes
    parsing stop at the first non-option argument.  A '-' first in
    shortopts puts the non-option arguments met before later options into
    the pairs, as (None, list of those arguments), keeping their order.
    """
    stop_early = keep_order = False
    if shortopts.startswith('+'):
        shortopts = shortopts[1:]
        stop_early = True
    elif shortopts.startswith('-'):
        shortopts = shortopts[1:]
        keep_order = True
    elif os.environ.get('POSIXLY_CORRECT'):
        stop_early = True
    walk = _Walk(_Spec(shortopts, longopts), args)
    loose = []
    n = len(args)
    while walk.pos < n:
        word = args[walk.pos]
        if word == '--':
            loose.extend(args[walk.pos + 1:])
            return walk.pairs, loose
        is_long = word.startswith('--')
        if is_long or (word.startswith('-') and word != '-'):
            if keep_order and loose:
                walk.pairs.append((None, loose))
                loose = []
            if is_long:
                walk.take_long(word)
            else:
                walk.take_short(word)
        elif stop_early:
            loose.extend(args[walk.pos:])
            break
        else:
            loose.append(word)
            walk.pos += 1
    return walk.pairs, loose
