"""Command-line parsing: declare the options and positional arguments a
program accepts, then turn its argument list into a Namespace of values.

ArgumentParser also writes the usage line, the --help text and the error
messages from the same declarations.
"""

# How this module is put together
# -------------------------------
# Values and errors come first: Namespace, ArgumentError, ArgumentTypeError.
#
# Actions.  An Action handles one declared argument.  The built-in handlers
# that add_argument(action='...') names are small classes here (_SetValue,
# _SetConstant, ..., _Subcommands), looked up in the parser's registry so
# that register() can add more.
#
# Kinds and arity.  Before anything is stored, a command line is read as a
# string with one letter per word: 'O' for a word naming an option, 'A' for
# any other word and '-' for the first '--' (every word after it is an 'A').
# _fitting_lengths lists, longest first, how many words from some place suit
# an action's nargs (an option never takes an 'O' or the '-').  _share_out
# deals a stretch of words to several positionals at once, giving earlier
# positionals as many as still lets the later ones fit.
#
# Reading.  One _ParseRun exists per parse call.  It holds the words, their
# kinds, the options recognised in them, what was seen and what was left
# over, and walks the words: each option takes its values, and between
# options the pending positionals take what they can.
#
# Help.  HelpFormatter records what it is asked to show as a tree of _Block
# objects and lays it out in format_help, once the widest invocation (which
# fixes the help column) is known.  The documented subclasses each change a
# hook: _flow_text (description and epilog paragraphs), _help_lines (an
# argument's help), _help_template (help before %-expansion) or _metavar_for
# (the name shown when an argument has no metavar).
#
# Declarations.  An ArgumentParser and all groups made from it share one
# _Ledger: the actions in declaration order, the flag table, the values of
# set_defaults, the registry, the help sections and the mutually exclusive
# groups.  A group is a _Declarer of its own that also lists the actions
# declared through it, for its help section or its exclusion rule.
#
# A subcommand hands the words its parser did not use back through an
# attribute of the namespace (_LEFTOVERS), which parse_known_args removes
# before returning; nested and concurrent parses stay independent that way.

__all__ = [
    'ArgumentParser',
    'ArgumentError',
    'ArgumentTypeError',
    'BooleanOptionalAction',
    'FileType',
    'HelpFormatter',
    'ArgumentDefaultsHelpFormatter',
    'RawDescriptionHelpFormatter',
    'RawTextHelpFormatter',
    'MetavarTypeHelpFormatter',
    'Namespace',
    'Action',
    'ONE_OR_MORE',
    'OPTIONAL',
    'PARSER',
    'REMAINDER',
    'SUPPRESS',
    'ZERO_OR_MORE',
]

import os as _os
import sys as _sys

SUPPRESS = '==SUPPRESS=='

OPTIONAL = '?'
ZERO_OR_MORE = '*'
ONE_OR_MORE = '+'
PARSER = 'A...'
REMAINDER = '...'

_LEFTOVERS = '_argparse_leftovers'


# ---------------------------------------------------------------------------
# Small helpers shared by the rest of the module
# ---------------------------------------------------------------------------

def _plural(count, one, many):
    return one if count == 1 else many


_ASCII_BLANKS = str.maketrans('\t\n\v\f\r', '     ')


def _squeeze(text):
    """text with each run of ASCII whitespace made a single space, trimmed."""
    words = [word for word in text.translate(_ASCII_BLANKS).split(' ') if word]
    return ' '.join(words).strip()


def _looks_negative(word):
    """True for '-' followed by a digit, or by '.' and a digit ('-5', '-.5')."""
    if word[:1] != '-':
        return False
    digit = word[2:3] if word[1:2] == '.' else word[1:2]
    return digit.isdecimal()


def _display_name(action):
    """The name an error message gives an action, or None."""
    if action is None:
        return None
    if action.option_strings:
        return '/'.join(action.option_strings)
    metavar = action.metavar
    if metavar not in (None, SUPPRESS):
        if not isinstance(metavar, tuple):
            return metavar
        if action.nargs == ONE_OR_MORE or (action.nargs == ZERO_OR_MORE
                                           and len(metavar) == 2):
            return '%s[, %s]' % metavar
        return ', '.join(metavar)
    if action.dest not in (None, SUPPRESS):
        return action.dest
    if action.choices:
        return '{%s}' % ','.join(action.choices)
    return None


class _FieldRepr:
    """Gives a repr of the form Name(field=value, ...).

    Fields whose names are not identifiers are shown together as **{...}.
    """

    def _repr_fields(self):
        return []

    def __repr__(self):
        shown = []
        odd = {}
        for name, value in self._repr_fields():
            if name.isidentifier():
                shown.append('%s=%r' % (name, value))
            else:
                odd[name] = value
        if odd:
            shown.append('**%r' % (odd,))
        return '%s(%s)' % (type(self).__name__, ', '.join(shown))


# ---------------------------------------------------------------------------
# Results and errors
# ---------------------------------------------------------------------------

class Namespace(_FieldRepr):
    """The parsed values, one attribute per destination."""

    def __init__(self, **kwargs):
        for name, value in kwargs.items():
            setattr(self, name, value)

    def _repr_fields(self):
        return sorted(vars(self).items())

    def __eq__(self, other):
        if not isinstance(other, Namespace):
            return NotImplemented
        return vars(self) == vars(other)

    def __contains__(self, key):
        return key in vars(self)


class ArgumentError(Exception):
    """A bad command line or a bad declaration, naming the argument at fault."""

    def __init__(self, argument, message):
        self.argument_name = _display_name(argument)
        self.message = message

    def __str__(self):
        if self.argument_name is None:
            return '%s' % (self.message,)
        return 'argument %s: %s' % (self.argument_name, self.message)


class ArgumentTypeError(Exception):
    """Raised by a type= converter; its text becomes the error message."""


# ---------------------------------------------------------------------------
# Actions
# ---------------------------------------------------------------------------

class Action(_FieldRepr):
    """The handler for one declared argument.

    add_argument() builds it from its keywords.  A subclass defines
    __call__(parser, namespace, values, option_string=None), which is called
    with the converted values each time the argument appears; option_string
    is the flag that was used, or None for a positional.
    """

    def __init__(self, option_strings, dest, nargs=None, const=None,
                 default=None, type=None, choices=None, required=False,
                 help=None, metavar=None, deprecated=False):
        self.option_strings = option_strings
        self.dest = dest
        self.nargs = nargs
        self.const = const
        self.default = default
        self.type = type
        self.choices = choices
        self.required = required
        self.help = help
        self.metavar = metavar
        self.deprecated = deprecated

    def _repr_fields(self):
        names = ('option_strings', 'dest', 'nargs', 'const', 'default',
                 'type', 'choices', 'required', 'help', 'metavar',
                 'deprecated')
        return [(name, getattr(self, name)) for name in names]

    def format_usage(self):
        """The text for this option in a usage line: its first flag."""
        return self.option_strings[0]

    def __call__(self, parser, namespace, values, option_string=None):
        raise NotImplementedError('.__call__() not defined')


def _fresh_list(current):
    # append and extend work on a copy, so a list given as default (and so
    # shared between parses) never changes.
    if current is None:
        return []
    if type(current) is list:
        return current[:]
    import copy
    return copy.copy(current)


def _refuse_bad_value_nargs(nargs, const, zero_message):
    if nargs == 0:
        raise ValueError(zero_message)
    if const is not None and nargs != OPTIONAL:
        raise ValueError('nargs must be %r to supply const' % OPTIONAL)


class _SetValue(Action):
    """action='store'."""

    def __init__(self, option_strings, dest, nargs=None, const=None,
                 default=None, type=None, choices=None, required=False,
                 help=None, metavar=None, deprecated=False):
        _refuse_bad_value_nargs(
            nargs, const,
            'nargs for store actions must be != 0; if you have nothing to '
            'store, actions such as store true or store const may be more '
            'appropriate')
        super().__init__(option_strings, dest, nargs=nargs, const=const,
                         default=default, type=type, choices=choices,
                         required=required, help=help, metavar=metavar,
                         deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values)


class _AppendValue(Action):
    """action='append'."""

    def __init__(self, option_strings, dest, nargs=None, const=None,
                 default=None, type=None, choices=None, required=False,
                 help=None, metavar=None, deprecated=False):
        _refuse_bad_value_nargs(
            nargs, const,
            'nargs for append actions must be != 0; if arg strings are not '
            'supplying the value to append, the append const action may be '
            'more appropriate')
        super().__init__(option_strings, dest, nargs=nargs, const=const,
                         default=default, type=type, choices=choices,
                         required=required, help=help, metavar=metavar,
                         deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        items = _fresh_list(getattr(namespace, self.dest, None))
        items.append(values)
        setattr(namespace, self.dest, items)


class _ExtendValues(_AppendValue):
    """action='extend'."""

    def __call__(self, parser, namespace, values, option_string=None):
        items = _fresh_list(getattr(namespace, self.dest, None))
        items.extend(values)
        setattr(namespace, self.dest, items)


class _SetConstant(Action):
    """action='store_const'."""

    def __init__(self, option_strings, dest, const=None, default=None,
                 required=False, help=None, metavar=None, deprecated=False):
        super().__init__(option_strings, dest, nargs=0, const=const,
                         default=default, required=required, help=help,
                         metavar=metavar, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, self.const)


class _SetTrue(_SetConstant):
    """action='store_true'."""

    def __init__(self, option_strings, dest, default=False, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings, dest, const=True, default=default,
                         required=required, help=help, deprecated=deprecated)


class _SetFalse(_SetConstant):
    """action='store_false'."""

    def __init__(self, option_strings, dest, default=True, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings, dest, const=False, default=default,
                         required=required, help=help, deprecated=deprecated)


class _AppendConstant(Action):
    """action='append_const'."""

    def __init__(self, option_strings, dest, const=None, default=None,
                 required=False, help=None, metavar=None, deprecated=False):
        super().__init__(option_strings, dest, nargs=0, const=const,
                         default=default, required=required, help=help,
                         metavar=metavar, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        items = _fresh_list(getattr(namespace, self.dest, None))
        items.append(self.const)
        setattr(namespace, self.dest, items)


class _Counter(Action):
    """action='count'."""

    def __init__(self, option_strings, dest, default=None, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings, dest, nargs=0, default=default,
                         required=required, help=help, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        count = getattr(namespace, self.dest, None)
        setattr(namespace, self.dest, (0 if count is None else count) + 1)


class _ShowHelp(Action):
    """action='help': print the help text and leave."""

    def __init__(self, option_strings, dest=SUPPRESS, default=SUPPRESS,
                 help=None, deprecated=False):
        super().__init__(option_strings, dest, nargs=0, default=default,
                         help=help, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        parser.print_help()
        parser.exit()


class _ShowVersion(Action):
    """action='version': print the version text on stdout and leave."""

    def __init__(self, option_strings, version=None, dest=SUPPRESS,
                 default=SUPPRESS,
                 help="show program's version number and exit",
                 deprecated=False):
        super().__init__(option_strings, dest, nargs=0, default=default,
                         help=help, deprecated=deprecated)
        self.version = version

    def __call__(self, parser, namespace, values, option_string=None):
        text = self.version
        if text is None:
            text = parser.version
        formatter = parser._new_formatter()
        formatter.add_text(text)
        parser._emit(formatter.format_help(), _sys.stdout)
        parser.exit()


class BooleanOptionalAction(Action):
    """A flag --name that also gets a --no-name form; stores True or False."""

    def __init__(self, option_strings, dest, default=None, required=False,
                 help=None, deprecated=False):
        flags = []
        for flag in option_strings:
            flags.append(flag)
            if flag.startswith('--'):
                if flag.startswith('--no-'):
                    raise ValueError('invalid option name %r for '
                                     'BooleanOptionalAction' % flag)
                flags.append('--no-' + flag[2:])
        super().__init__(flags, dest, nargs=0, default=default,
                         required=required, help=help, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        if option_string in self.option_strings:
            setattr(namespace, self.dest,
                    not option_string.startswith('--no-'))

    def format_usage(self):
        return ' | '.join(self.option_strings)


class _CommandEntry(Action):
    """A line of the subcommand list in help: the name, its aliases, help."""

    def __init__(self, name, aliases, help):
        shown = name
        if aliases:
            shown += ' (%s)' % ', '.join(aliases)
        super().__init__([], dest=name, help=help, metavar=shown)


class _Subcommands(Action):
    """What add_subparsers() returns: picks a parser by the first word and
    lets it parse the remaining words into the same namespace."""

    def __init__(self, option_strings, prog, parser_class, dest=SUPPRESS,
                 required=False, help=None, metavar=None):
        self._prog_prefix = prog
        self._parser_class = parser_class
        self._by_name = {}
        self._entries = []
        self._deprecated_names = set()
        super().__init__(option_strings, dest, nargs=PARSER,
                         choices=self._by_name, required=required,
                         help=help, metavar=metavar)

    def add_parser(self, name, *, deprecated=False, **kwargs):
        """Make and return the parser for subcommand name."""
        if kwargs.get('prog') is None:
            kwargs['prog'] = '%s %s' % (self._prog_prefix, name)
        aliases = kwargs.pop('aliases', ())
        if name in self._by_name:
            raise ArgumentError(self, 'conflicting subparser: %s' % name)
        for alias in aliases:
            if alias in self._by_name:
                raise ArgumentError(
                    self, 'conflicting subparser alias: %s' % alias)
        if 'help' in kwargs:
            self._entries.append(
                _CommandEntry(name, aliases, kwargs.pop('help')))
        parser = self._parser_class(**kwargs)
        self._by_name[name] = parser
        for alias in aliases:
            self._by_name[alias] = parser
        if deprecated:
            self._deprecated_names.add(name)
            self._deprecated_names.update(aliases)
        return parser

    def _help_entries(self):
        return self._entries

    def __call__(self, parser, namespace, values, option_string=None):
        name = values[0]
        if self.dest is not SUPPRESS:
            setattr(namespace, self.dest, name)
        chosen = self._by_name.get(name)
        if chosen is None:
            raise ArgumentError(
                self, 'unknown parser %(parser_name)r (choices: %(choices)s)'
                % {'parser_name': name, 'choices': ', '.join(self._by_name)})
        if name in self._deprecated_names:
            parser._warn("command '%s' is deprecated" % name)
        # The chosen parser starts from its own defaults; everything it
        # produced then overrides what the outer parser had.
        inner, unused = chosen.parse_known_args(list(values[1:]), None)
        for key, value in vars(inner).items():
            setattr(namespace, key, value)
        if unused:
            pending = getattr(namespace, _LEFTOVERS, None)
            if pending is None:
                setattr(namespace, _LEFTOVERS, list(unused))
            else:
                pending.extend(unused)


# ---------------------------------------------------------------------------
# FileType
# ---------------------------------------------------------------------------

class FileType:
    """A type= converter that opens the named file.

    '-' stands for stdin (read modes) or stdout (write modes).  Opening files
    after parsing is the better practice; this class remains for old code.
    """

    def __init__(self, mode='r', bufsize=-1, encoding=None, errors=None):
        import warnings
        warnings.warn('FileType is deprecated; open the files after '
                      'parsing the arguments instead.',
                      PendingDeprecationWarning, stacklevel=2)
        self._how = (mode, bufsize, encoding, errors)

    def __call__(self, string):
        mode, bufsize, encoding, errors = self._how
        if string == '-':
            if 'r' in mode:
                stream = _sys.stdin
            elif any(letter in mode for letter in 'wax'):
                stream = _sys.stdout
            else:
                raise ValueError('argument "-" with mode %r' % mode)
            return stream.buffer if 'b' in mode else stream
        try:
            return open(string, mode, bufsize, encoding, errors)
        except OSError as exc:
            raise ArgumentTypeError("can't open '%s': %s" % (string, exc))

    def __repr__(self):
        mode, bufsize, encoding, errors = self._how
        shown = [repr(value) for value in (mode, bufsize) if value != -1]
        for name, value in (('encoding', encoding), ('errors', errors)):
            if value is not None:
                shown.append('%s=%r' % (name, value))
        return '%s(%s)' % (type(self).__name__, ', '.join(shown))


# ---------------------------------------------------------------------------
# Kinds and arity
# ---------------------------------------------------------------------------

def _value_cap(nargs):
    """The most values nargs allows, or None when unbounded."""
    if nargs is None or nargs == OPTIONAL:
        return 1
    if nargs == SUPPRESS:
        return 0
    if isinstance(nargs, int):
        return max(nargs, 0)
    return None


def _enough(nargs, values):
    """Whether values value words satisfy nargs (REMAINDER and PARSER aside)."""
    if nargs is None:
        return values == 1
    if nargs == OPTIONAL or nargs == ZERO_OR_MORE or nargs == REMAINDER:
        return True
    if nargs == ONE_OR_MORE:
        return values >= 1
    if nargs == SUPPRESS:
        return values == 0
    return values == nargs


def _fitting_lengths(nargs, kinds, start, positional):
    """The numbers of words from kinds[start:] an action with nargs could
    take, longest first.  Options never take the '-'; only REMAINDER and
    PARSER take 'O' words."""
    greedy = nargs == REMAINDER or nargs == PARSER
    allowed = ('AO' if greedy else 'A') + ('-' if positional else '')
    size = len(kinds)
    if nargs == PARSER:
        # The subcommand name comes first, after at most the '-'; then
        # everything up to where the run stops.
        first = start
        while first < size and kinds[first] == '-' and positional:
            first += 1
        if first == size or kinds[first] != 'A':
            return []
        end = first + 1
        while end < size and kinds[end] in allowed:
            end += 1
        return list(range(end - start, first - start, -1))
    cap = _value_cap(nargs)
    fits = []
    values = 0
    at = start
    while True:
        if _enough(nargs, values):
            fits.append(at - start)
        if at == size or kinds[at] not in allowed:
            break
        if kinds[at] == 'A':
            values += 1
            if cap is not None and values > cap:
                break
        at += 1
    fits.reverse()
    return fits


def _arity_complaint(nargs):
    if nargs is None:
        return 'expected one argument'
    if nargs == OPTIONAL:
        return 'expected at most one argument'
    if nargs == ONE_OR_MORE:
        return 'expected at least one argument'
    return _plural(nargs, 'expected %s argument',
                   'expected %s arguments') % nargs


def _share_out(actions, kinds, start):
    """Word counts for the longest leading run of actions that can all be
    filled from kinds[start:].  Earlier actions get as many words as still
    lets the later ones fit.  Actions at the end that would get nothing are
    left out when an option follows, so they can still be given values
    after it."""
    for count in range(len(actions), 0, -1):
        counts = _deal(actions[:count], kinds, start)
        if counts is None:
            continue
        stop = start + sum(counts)
        if stop < len(kinds) and kinds[stop] == 'O':
            while counts and not counts[-1]:
                counts.pop()
        return counts
    return []


def _deal(actions, kinds, start):
    # Depth-first over the actions, longest share first; places known to
    # lead nowhere are remembered so the search stays polynomial.
    dead = set()
    counts = []

    def place(index, at):
        if index == len(actions):
            return True
        if (index, at) in dead:
            return False
        for length in _fitting_lengths(actions[index].nargs, kinds, at, True):
            counts.append(length)
            if place(index + 1, at + length):
                return True
            counts.pop()
        dead.add((index, at))
        return False

    return counts if place(0, start) else None


# ---------------------------------------------------------------------------
# Reading a command line
# ---------------------------------------------------------------------------

class _ParseRun:
    """One parse of one word list by one parser."""

    def __init__(self, parser, namespace, intermixed):
        self.parser = parser
        self.namespace = namespace
        self.intermixed = intermixed
        ledger = parser._ledger
        self.pending = [a for a in ledger.actions if not a.option_strings]
        self.used = set()       # every action that was handed words
        self.given = set()      # ... of which produced something but default
        self.warned = set()     # deprecated flags and dests already reported
        self.extras = []
        self.extra_kinds = []
        self.rivals = {}
        for group in ledger.exclusive:
            members = group._members
            for place, action in enumerate(members):
                self.rivals.setdefault(action, []).extend(
                    members[:place] + members[place + 1:])

    def run(self, words):
        parser = self.parser
        if parser.fromfile_prefix_chars is not None:
            words = parser._expand_files(words)
        self.words = words
        self.flags = {}
        kinds = []
        for index, word in enumerate(words):
            if word == '--':
                kinds.append('-')
                kinds.append('A' * (len(words) - index - 1))
                break
            found = parser._recognize(word)
            if found is None:
                kinds.append('A')
            else:
                self.flags[index] = found
                kinds.append('O')
        self.kinds = ''.join(kinds)

        import bisect
        marks = sorted(self.flags)
        at = 0
        while marks and at <= marks[-1]:
            upcoming = marks[bisect.bisect_left(marks, at)]
            if not self.intermixed and at != upcoming:
                stop = self._take_positionals(at)
                if stop > at:
                    at = stop
                    continue
            if at != upcoming:
                self._leave(at, upcoming)
                at = upcoming
            at = self._take_option(at)

        if not self.intermixed:
            stop = self._take_positionals(at)
            self.extras.extend(self.words[stop:])
        else:
            self._leave(at, len(self.words))
            self._place_intermixed()
        self._finish()
        return self.extras

    def _leave(self, start, stop):
        self.extras.extend(self.words[start:stop])
        self.extra_kinds.extend(self.kinds[start:stop])

    def _take_option(self, index):
        found = self.flags[index]
        if len(found) > 1:
            raise ArgumentError(
                None, 'ambiguous option: %(option)s could match %(matches)s'
                % {'option': self.words[index],
                   'matches': ', '.join(flag for _, flag, _, _ in found)})
        action, flag, sep, attached = found[0]
        if action is None:
            self._leave(index, index + 1)
            return index + 1
        prefixes = self.parser.prefix_chars
        by_flag = self.parser._ledger.by_flag
        steps = []
        while True:
            if attached is None:
                count = self._option_count(action, self.kinds, index + 1)
                stop = index + 1 + count
                steps.append((action, self.words[index + 1:stop], flag))
                break
            # The word carried its own value: '--name=value' or '-nvalue'.
            count = self._option_count(action, 'A', 0)
            if count == 0 and flag[1] not in prefixes and attached:
                # '-abc': a one-letter flag without values; the letters
                # after it are more flags.
                if sep:
                    raise ArgumentError(
                        action, 'ignored explicit argument %r' % attached)
                steps.append((action, [], flag))
                flag = flag[0] + attached[0]
                following = by_flag.get(flag)
                if following is None:
                    raise ArgumentError(
                        action, 'ignored explicit argument %r' % attached)
                action = following
                rest = attached[1:]
                if not rest:
                    sep = attached = None
                elif rest[0] == '=':
                    sep, attached = '=', rest[1:]
                else:
                    sep, attached = '', rest
            elif count == 1:
                steps.append((action, [attached], flag))
                stop = index + 1
                break
            else:
                raise ArgumentError(
                    action, 'ignored explicit argument %r' % attached)
        for action, values, used_flag in steps:
            if action.deprecated and used_flag not in self.warned:
                self.parser._warn("option '%s' is deprecated" % used_flag)
                self.warned.add(used_flag)
            self._apply(action, values, used_flag)
        return stop

    def _option_count(self, action, kinds, start):
        # The most words from kinds[start:] the option can take.
        fits = _fitting_lengths(action.nargs, kinds, start, False)
        if not fits:
            raise ArgumentError(action, _arity_complaint(action.nargs))
        return fits[0]

    def _take_positionals(self, start):
        counts = _share_out(self.pending, self.kinds, start)
        for action, count in zip(self.pending, counts):
            values = self.words[start:start + count]
            stretch = self.kinds[start:start + count]
            # The '--' itself is not a value, except for REMAINDER, and for
            # a subcommand only when it comes before the command name.
            if action.nargs == PARSER:
                if stretch[:1] == '-':
                    del values[0]
            elif action.nargs != REMAINDER and '-' in stretch:
                values.remove('--')
            start += count
            if values and action.deprecated and action.dest not in self.warned:
                self.parser._warn("argument '%s' is deprecated" % action.dest)
                self.warned.add(action.dest)
            self._apply(action, values)
        del self.pending[:len(counts)]
        return start

    def _place_intermixed(self):
        # All options are done: now the positionals get the words that
        # were not options, in order; the rest stay extras.
        kinds = ''.join(self.extra_kinds)
        self.words = [w for w, k in zip(self.extras, kinds) if k != 'O']
        self.kinds = kinds.replace('O', '')
        taken = self._take_positionals(0)
        kept = []
        for word, kind in zip(self.extras, kinds):
            if kind != 'O' and taken:
                taken -= 1
            else:
                kept.append(word)
        self.extras = kept

    def _apply(self, action, words, flag=None):
        self.used.add(action)
        value = self._values(action, words)
        if value is not action.default:
            self.given.add(action)
            for rival in self.rivals.get(action, ()):
                if rival in self.given:
                    raise ArgumentError(action, 'not allowed with argument %s'
                                        % _display_name(rival))
        if value is not SUPPRESS:
            action(self.parser, self.namespace, value, flag)

    def _values(self, action, words):
        nargs = action.nargs
        if not words and nargs == OPTIONAL:
            value = action.const if action.option_strings else action.default
            if isinstance(value, str) and value is not SUPPRESS:
                value = self._convert(action, value)
            return value
        if not words and nargs == ZERO_OR_MORE and not action.option_strings:
            return words if action.default is None else action.default
        if len(words) == 1 and (nargs is None or nargs == OPTIONAL):
            value = self._convert(action, words[0])
            self._check_choice(action, value)
            return value
        if nargs == SUPPRESS:
            return SUPPRESS
        values = [self._convert(action, word) for word in words]
        if nargs == PARSER:
            self._check_choice(action, values[0])
        elif nargs != REMAINDER:
            for value in values:
                self._check_choice(action, value)
        return values

    def _convert(self, action, word):
        convert = self.parser._lookup('type', action.type, action.type)
        if not callable(convert):
            raise ArgumentError(action, '%r is not callable' % (convert,))
        try:
            return convert(word)
        except ArgumentTypeError as exc:
            raise ArgumentError(action, str(exc))
        except (TypeError, ValueError):
            name = getattr(action.type, '__name__', repr(action.type))
            raise ArgumentError(action, 'invalid %(type)s value: %(value)r'
                                % {'type': name, 'value': word})

    def _check_choice(self, action, value):
        choices = action.choices
        if choices is None:
            return
        # A string of choices offers its characters, not its substrings.
        if value in (iter(choices) if isinstance(choices, str) else choices):
            return
        details = {'value': value,
                   'choices': ', '.join(map(str, choices))}
        if (self.parser.suggest_on_error and isinstance(value, str)
                and all(isinstance(choice, str) for choice in choices)):
            import difflib
            close = difflib.get_close_matches(value, choices, 1)
            if close:
                details['closest'] = close[0]
                raise ArgumentError(
                    action, 'invalid choice: %(value)r, maybe you meant '
                    '%(closest)r? (choose from %(choices)s)' % details)
        raise ArgumentError(
            action, 'invalid choice: %(value)r (choose from %(choices)s)'
            % details)

    def _finish(self):
        namespace = self.namespace
        missing = []
        for action in self.parser._ledger.actions:
            if action in self.used:
                continue
            if action.required:
                missing.append(_display_name(action))
            elif (isinstance(action.default, str)
                  and hasattr(namespace, action.dest)
                  and getattr(namespace, action.dest) is action.default):
                # A string default is converted like a command-line value,
                # but only when it was not replaced, and only now, so that a
                # given value never makes the default be converted too.
                setattr(namespace, action.dest,
                        self._convert(action, action.default))
        if missing:
            raise ArgumentError(None, 'the following arguments are '
                                'required: %s' % ', '.join(missing))
        for group in self.parser._ledger.exclusive:
            if group.required and not any(a in self.given
                                          for a in group._members):
                names = [_display_name(a) for a in group._members
                         if a.help is not SUPPRESS]
                raise ArgumentError(None, 'one of the arguments %s is '
                                    'required' % ' '.join(names))


# ---------------------------------------------------------------------------
# Help formatting
# ---------------------------------------------------------------------------

class _Block:
    """A part of the help: an optional heading over a list of entries.

    Entries are (kind, payload) with kind 'usage', 'text', 'action' or
    'block' (a nested _Block)."""

    def __init__(self, heading, parent):
        self.heading = heading
        self.parent = parent
        self.entries = []


def _pack(parts, limit, pad, lead=None):
    """Lay parts out in lines no wider than limit, separated by spaces.

    Lines after the first start with pad spaces.  With lead given, the first
    line has no padding of its own but is assumed to follow lead columns of
    other text."""
    lines = []
    line = []
    used = (pad if lead is None else lead) - 1
    for part in parts:
        if line and used + 1 + len(part) > limit:
            lines.append(line)
            line = []
            used = pad - 1
        line.append(part)
        used += 1 + len(part)
    if line:
        lines.append(line)
    text = [' ' * pad + ' '.join(words) for words in lines]
    if lead is not None and text:
        text[0] = text[0][pad:]
    return text


class HelpFormatter:
    """Builds usage and help text for a parser.

    ArgumentParser calls add_usage, add_text, start_section/end_section and
    add_arguments, then format_help for the finished text.  width defaults
    to the terminal width less two; the help column is at most
    max_help_position.
    """

    def __init__(self, prog, indent_increment=2, max_help_position=24,
                 width=None):
        if width is None:
            import shutil
            width = shutil.get_terminal_size().columns - 2
        self._program = prog
        self._step = indent_increment
        self._line_width = width
        self._help_cap = min(max_help_position,
                             max(width - 20, indent_increment * 2))
        self._tree = _Block(None, None)
        self._cursor = self._tree
        self._help_column = self._help_cap

    # -- recording ----------------------------------------------------------

    def start_section(self, heading):
        block = _Block(heading, self._cursor)
        self._cursor.entries.append(('block', block))
        self._cursor = block

    def end_section(self):
        if self._cursor.parent is not None:
            self._cursor = self._cursor.parent

    def add_text(self, text):
        if text is not SUPPRESS and text is not None:
            self._cursor.entries.append(('text', text))

    def add_usage(self, usage, actions, groups, prefix=None):
        if usage is not SUPPRESS:
            self._cursor.entries.append(
                ('usage', (usage, list(actions), list(groups), prefix)))

    def add_argument(self, action):
        if action.help is not SUPPRESS:
            self._cursor.entries.append(('action', action))

    def add_arguments(self, actions):
        for action in actions:
            self.add_argument(action)

    def format_help(self):
        widest = self._widest(self._tree, 0)
        self._help_column = min(widest + 2, self._help_cap)
        text = self._render_block(self._tree, 0, 0)
        if not text:
            return ''
        while '\n\n\n' in text:
            text = text.replace('\n\n\n', '\n\n')
        return text.strip('\n') + '\n'

    # -- hooks for subclasses -----------------------------------------------

    def _flow_text(self, text, width, indent):
        """A description or epilog as lines of at most width, each indented."""
        import textwrap
        return textwrap.fill(_squeeze(text), width, initial_indent=indent,
                             subsequent_indent=indent)

    def _help_lines(self, text, width):
        """An argument's expanded help as a list of lines."""
        import textwrap
        return textwrap.wrap(_squeeze(text), width)

    def _help_template(self, action):
        """The help text of action before %(name)s expansion."""
        return action.help

    def _metavar_for(self, action):
        """The name for action's values when it has neither metavar nor
        choices."""
        if action.option_strings:
            return action.dest.upper()
        return action.dest

    # -- layout ---------------------------------------------------------------

    def _widest(self, block, indent):
        inner = indent if block.parent is None else indent + self._step
        widest = 0
        for kind, payload in block.entries:
            if kind == 'block':
                widest = max(widest, self._widest(payload, inner))
            elif kind == 'action':
                widest = max(widest, inner + len(self._invocation(payload)))
                for entry in self._sub_entries(payload):
                    widest = max(widest, inner + self._step
                                 + len(self._invocation(entry)))
        return widest

    def _sub_entries(self, action):
        listing = getattr(action, '_help_entries', None)
        return listing() if listing is not None else ()

    def _render_block(self, block, heading_indent, indent):
        pieces = []
        for kind, payload in block.entries:
            if kind == 'block':
                pieces.append(self._render_block(payload, indent,
                                                 indent + self._step))
            elif kind == 'text':
                pieces.append(self._render_text(payload, indent))
            elif kind == 'usage':
                pieces.append(self._render_usage(*payload, indent=indent))
            else:
                pieces.append(self._render_action(payload, indent))
        body = ''.join(pieces)
        if not body:
            return ''
        heading = ''
        if block.heading is not None and block.heading is not SUPPRESS:
            heading = '%s%s:\n' % (' ' * heading_indent, block.heading)
        return '\n' + heading + body + '\n'

    def _render_text(self, text, indent):
        if '%(prog)' in text:
            text = text % {'prog': self._program}
        width = max(self._line_width - indent, 11)
        return self._flow_text(text, width, ' ' * indent) + '\n\n'

    def _render_action(self, action, indent):
        column = self._help_column
        room = column - indent - 2
        head = self._invocation(action)
        if not action.help:
            lines = [' ' * indent + head + '\n']
            first_pad = None
        elif len(head) <= room:
            lines = [' ' * indent + head.ljust(room) + '  ']
            first_pad = 0
        else:
            lines = [' ' * indent + head + '\n']
            first_pad = column
        help_lines = []
        if action.help and action.help.strip():
            expanded = self._expand(action)
            if expanded:
                help_lines = self._help_lines(
                    expanded, max(self._line_width - column, 11))
        if help_lines:
            lines.append(' ' * first_pad + help_lines[0] + '\n')
            lines.extend(' ' * column + line + '\n' for line in help_lines[1:])
        elif not lines[0].endswith('\n'):
            lines.append('\n')
        for entry in self._sub_entries(action):
            lines.append(self._render_action(entry, indent + self._step))
        return ''.join(lines)

    def _expand(self, action):
        """The help of action with %(name)s replaced by its attributes."""
        params = dict(vars(action), prog=self._program)
        for name, value in list(params.items()):
            if value is SUPPRESS:
                del params[name]
            elif hasattr(value, '__name__'):
                params[name] = value.__name__
        if params.get('choices') is not None:
            params['choices'] = ', '.join(map(str, params['choices']))
        return self._help_template(action) % params

    def _invocation(self, action):
        """How the help list shows the argument: '-f, --foo FOO' or 'name'."""
        if not action.option_strings:
            return ' '.join(self._names(action, self._metavar_for(action), 1))
        flags = ', '.join(action.option_strings)
        if action.nargs == 0:
            return flags
        return flags + ' ' + self._arg_usage(action, self._metavar_for(action))

    def _names(self, action, fallback, count):
        if action.metavar is not None:
            chosen = action.metavar
        elif action.choices is not None:
            chosen = '{%s}' % ','.join(map(str, action.choices))
        else:
            chosen = fallback
        if isinstance(chosen, tuple):
            return chosen
        return (chosen,) * count

    def _arg_usage(self, action, fallback):
        """The values part of an argument's usage, such as 'X [X ...]'."""
        nargs = action.nargs
        if nargs is None:
            return '%s' % self._names(action, fallback, 1)
        if nargs == OPTIONAL:
            return '[%s]' % self._names(action, fallback, 1)
        if nargs == ZERO_OR_MORE:
            names = self._names(action, fallback, 1)
            if len(names) == 2:
                return '[%s [%s ...]]' % names
            return '[%s ...]' % names
        if nargs == ONE_OR_MORE:
            return '%s [%s ...]' % self._names(action, fallback, 2)
        if nargs == REMAINDER:
            return '...'
        if nargs == PARSER:
            return '%s ...' % self._names(action, fallback, 1)
        if nargs == SUPPRESS:
            return ''
        try:
            slots = ' '.join(['%s'] * nargs)
        except TypeError:
            raise ValueError('invalid nargs value') from None
        return slots % self._names(action, fallback, nargs)

    # -- usage ----------------------------------------------------------------

    def _render_usage(self, usage, actions, groups, prefix, indent):
        if prefix is None:
            prefix = 'usage: '
        if usage is not None:
            body = usage % {'prog': self._program}
        elif not actions:
            body = self._program
        else:
            body = self._usage_body(actions, groups, prefix, indent)
        return '%s%s\n\n' % (prefix, body)

    def _usage_body(self, actions, groups, prefix, indent):
        prog = self._program
        ordered = ([a for a in actions if a.option_strings]
                   + [a for a in actions if not a.option_strings])
        parts = self._usage_parts(ordered, groups)
        flat = ' '.join(p for p in [prog] + [text for text, _ in parts] if p)
        limit = self._line_width - indent
        if len(prefix) + len(flat) <= limit:
            return flat
        flag_parts = [text for text, positional in parts if not positional]
        name_parts = [text for text, positional in parts if positional]
        if len(prefix) + len(prog) <= 0.75 * limit:
            # Continuation lines line up under the first part after prog.
            pad = len(prefix) + len(prog) + 1
            if flag_parts:
                lines = _pack([prog] + flag_parts, limit, pad, len(prefix))
                lines += _pack(name_parts, limit, pad)
            elif name_parts:
                lines = _pack([prog] + name_parts, limit, pad, len(prefix))
            else:
                lines = [prog]
        else:
            # prog alone on the first line; the rest under 'usage: '.
            pad = len(prefix)
            lines = _pack(flag_parts + name_parts, limit, pad)
            if len(lines) > 1:
                lines = (_pack(flag_parts, limit, pad)
                         + _pack(name_parts, limit, pad))
            lines = [prog] + lines
        return '\n'.join(lines)

    def _usage_parts(self, actions, groups):
        """(text, is_positional) for each shown argument, in order.  The
        members of a mutually exclusive group that sit side by side are
        drawn as '[a | b]', or '(a | b)' when one is required."""
        where = {}
        for place, action in enumerate(actions):
            where.setdefault(action, place)
        spans = {}
        grouped = set()
        for group in groups:
            members = group._members
            if not members or all(a.help is SUPPRESS for a in members):
                continue
            if any(a not in where for a in members):
                continue
            start = min(where[a] for a in members)
            stop = start + len(members)
            if set(actions[start:stop]) == set(members):
                grouped.update(members)
                spans[start, stop] = group

        texts = []
        for action in actions:
            if action.help is SUPPRESS:
                texts.append(None)
            elif not action.option_strings:
                text = self._arg_usage(action, self._metavar_for(action))
                if action in grouped and text[:1] == '[' and text[-1:] == ']':
                    text = text[1:-1]
                texts.append(text)
            else:
                if action.nargs == 0:
                    text = action.format_usage()
                else:
                    text = '%s %s' % (action.option_strings[0], self._arg_usage(
                        action, self._metavar_for(action)))
                if not action.required and action not in grouped:
                    text = '[%s]' % text
                texts.append(text)

        # Inner (later-starting) groups first, so an enclosing group wraps
        # what they produced; a place that already ends in ' |' keeps it.
        barred = set()
        for (start, stop) in sorted(spans, reverse=True):
            group = spans[start, stop]
            shown = [t for t in texts[start:stop] if t is not None]
            if group.required:
                opening, closing = ('(', ')') if len(shown) > 1 else ('', '')
            else:
                opening, closing = '[', ']'
            shown[0] = opening + shown[0]
            shown[-1] = shown[-1] + closing
            for place, text in enumerate(shown[:-1], start):
                if place not in barred:
                    texts[place] = text + ' |'
                    barred.add(place)
            texts[start + len(shown) - 1] = shown[-1]
            for place in range(start + len(shown), stop):
                texts[place] = None

        return [(text, not action.option_strings)
                for text, action in zip(texts, actions) if text is not None]


class RawDescriptionHelpFormatter(HelpFormatter):
    """Keeps the line breaks and indentation of description and epilog."""

    def _flow_text(self, text, width, indent):
        return ''.join(indent + line for line in text.splitlines(True))


class RawTextHelpFormatter(RawDescriptionHelpFormatter):
    """Keeps line breaks and indentation in every help text."""

    def _help_lines(self, text, width):
        return text.splitlines()


class ArgumentDefaultsHelpFormatter(HelpFormatter):
    """Appends ' (default: ...)' to the help of each argument that has a
    default worth showing."""

    def _help_template(self, action):
        text = action.help
        if text is None:
            text = ''
        if '%(default)' not in text and action.default is not SUPPRESS:
            if action.option_strings or action.nargs in (OPTIONAL,
                                                         ZERO_OR_MORE):
                text += ' (default: %(default)s)'
        return text


class MetavarTypeHelpFormatter(HelpFormatter):
    """Names each argument's values after its type (int, float, ...)."""

    def _metavar_for(self, action):
        return action.type.__name__


# ---------------------------------------------------------------------------
# Declarations: the parser, argument groups, exclusive groups
# ---------------------------------------------------------------------------

class _Ledger:
    """What a parser and all its groups declare, shared between them."""

    def __init__(self):
        self.actions = []
        self.by_flag = {}
        self.defaults = {}
        self.registry = {}
        self.sections = []
        self.exclusive = []
        self.negative_flags = False

    def forget(self, action):
        self.actions.remove(action)
        for group in self.sections + self.exclusive:
            if action in group._members:
                group._members.remove(action)


def _as_given(text):
    return text


class _Declarer:
    """Declaring arguments, common to ArgumentParser and the groups."""

    def __init__(self, ledger, description, prefix_chars, argument_default,
                 conflict_handler):
        if conflict_handler not in ('error', 'resolve'):
            raise ValueError('invalid conflict_resolution value: %r'
                             % (conflict_handler,))
        self._ledger = ledger
        self.description = description
        self.prefix_chars = prefix_chars
        self.argument_default = argument_default
        self.conflict_handler = conflict_handler

    # -- registry -------------------------------------------------------------

    def register(self, registry_name, value, object):
        """Make value stand for object in add_argument(registry_name=value)."""
        self._ledger.registry.setdefault(registry_name, {})[value] = object

    def _lookup(self, registry_name, value, default=None):
        return self._ledger.registry.get(registry_name, {}).get(value, default)

    # -- defaults -------------------------------------------------------------

    def set_defaults(self, **kwargs):
        """Give destinations values to start from (known arguments or not)."""
        self._ledger.defaults.update(kwargs)
        for action in self._ledger.actions:
            if action.dest in kwargs:
                action.default = kwargs[action.dest]

    def get_default(self, dest):
        """The value dest starts from when the command line omits it."""
        for action in self._ledger.actions:
            if action.dest == dest and action.default is not None:
                return action.default
        return self._ledger.defaults.get(dest, None)

    # -- arguments ------------------------------------------------------------

    def add_argument(self, *args, **kwargs):
        """Declare an argument.

        add_argument('name', ...) declares a positional argument and
        add_argument('-f', '--flag', ...) an option; the keywords are those
        of the chosen action class (action=, nargs=, default=, type=, ...).
        """
        chars = self.prefix_chars
        if not args or (len(args) == 1 and (not args[0]
                                            or args[0][0] not in chars)):
            if args and 'dest' in kwargs:
                raise TypeError('dest supplied twice for positional '
                                'argument, did you mean metavar?')
            spec = self._positional_spec(args, kwargs)
        else:
            spec = self._option_spec(args, kwargs)

        if 'default' not in spec:
            dest = spec['dest']
            if dest in self._ledger.defaults:
                spec['default'] = self._ledger.defaults[dest]
            elif self.argument_default is not None:
                spec['default'] = self.argument_default

        named = spec.pop('action', None)
        action_class = self._lookup('action', named, named)
        if not callable(action_class):
            raise ValueError('unknown action %r' % (action_class,))
        action = action_class(**spec)

        convert = self._lookup('type', action.type, action.type)
        if not callable(convert):
            raise TypeError('%r is not callable' % (convert,))
        if convert is FileType:
            raise TypeError('%r is a FileType class object, instance of it '
                            'must be passed' % (convert,))
        self._vet_presentation(action)
        return self._adopt(action)

    def _positional_spec(self, args, kwargs):
        if args:
            dest = args[0]
        elif 'dest' in kwargs:
            dest = kwargs.pop('dest')
        else:
            raise TypeError("add_argument() missing 1 required positional "
                            "argument: 'dest'")
        if 'required' in kwargs:
            raise TypeError("'required' is an invalid argument for "
                            "positionals")
        # A positional that must take at least one word is required.
        if kwargs.get('nargs') not in (OPTIONAL, ZERO_OR_MORE, REMAINDER,
                                       SUPPRESS):
            kwargs['required'] = True
        return dict(kwargs, dest=dest, option_strings=[])

    def _option_spec(self, args, kwargs):
        chars = self.prefix_chars
        flags = []
        long_flags = []
        for flag in args:
            if not flag or flag[0] not in chars:
                raise ValueError('invalid option string %r: must start with '
                                 'a character %r' % (flag, chars))
            flags.append(flag)
            if len(flag) > 1 and flag[1] in chars:
                long_flags.append(flag)
        dest = kwargs.pop('dest', None)
        if dest is None:
            # '--foo-bar' gives foo_bar; the first long flag wins.
            dest = (long_flags or flags)[0].lstrip(chars)
            if not dest:
                raise TypeError('dest= is required for options like %r'
                                 % flags[-1])
            dest = dest.replace('-', '_')
        return dict(kwargs, dest=dest, option_strings=flags)

    def _vet_presentation(self, action):
        # Only the parser itself checks metavar and help against a formatter
        # when the argument is declared; a group leaves that to help time.
        pass

    def _adopt(self, action):
        """Enter a built action in the shared ledger."""
        self._settle_clashes(action)
        ledger = self._ledger
        ledger.actions.append(action)
        for flag in action.option_strings:
            ledger.by_flag[flag] = action
            if _looks_negative(flag):
                ledger.negative_flags = True
        return action

    def _settle_clashes(self, action):
        by_flag = self._ledger.by_flag
        clashes = [(flag, by_flag[flag]) for flag in action.option_strings
                   if flag in by_flag]
        if not clashes:
            return
        if self.conflict_handler == 'resolve':
            # The newer declaration wins the flag; an older action left
            # without flags disappears.
            for flag, older in clashes:
                older.option_strings.remove(flag)
                by_flag.pop(flag, None)
                if not older.option_strings:
                    self._ledger.forget(older)
            return
        message = _plural(len(clashes), 'conflicting option string: %s',
                          'conflicting option strings: %s')
        raise ArgumentError(action, message
                            % ', '.join(flag for flag, _ in clashes))

    # -- groups ---------------------------------------------------------------

    def add_argument_group(self, *args, **kwargs):
        """A titled help section; arguments added to it belong to the parser."""
        if 'prefix_chars' in kwargs:
            import warnings
            warnings.warn("the prefix_chars argument of add_argument_group() "
                          "is deprecated", DeprecationWarning, stacklevel=2)
        group = _ArgumentGroup(self, *args, **kwargs)
        self._ledger.sections.append(group)
        return group

    def add_mutually_exclusive_group(self, **kwargs):
        """A set of arguments of which at most one may be given (exactly one
        with required=True)."""
        group = _ExclusiveGroup(self, **kwargs)
        self._ledger.exclusive.append(group)
        return group


class _ArgumentGroup(_Declarer):
    """A help section of a parser (what add_argument_group returns)."""

    def __init__(self, container, title=None, description=None, **kwargs):
        kwargs.setdefault('prefix_chars', container.prefix_chars)
        kwargs.setdefault('argument_default', container.argument_default)
        kwargs.setdefault('conflict_handler', container.conflict_handler)
        super().__init__(container._ledger, description, **kwargs)
        self.title = title
        self._members = []

    def _adopt(self, action):
        action = super()._adopt(action)
        self._members.append(action)
        return action

    def add_argument_group(self, *args, **kwargs):
        import warnings
        warnings.warn('Nesting argument groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_argument_group(*args, **kwargs)


class _ExclusiveGroup(_Declarer):
    """Arguments that rule each other out (add_mutually_exclusive_group)."""

    def __init__(self, container, required=False):
        super().__init__(container._ledger, None, container.prefix_chars,
                         container.argument_default,
                         container.conflict_handler)
        self.title = None
        self.required = required
        self._container = container
        self._members = []

    def _adopt(self, action):
        if action.required:
            raise ValueError('mutually exclusive arguments must be optional')
        action = self._container._adopt(action)
        self._members.append(action)
        return action

    def add_argument_group(self, *args, **kwargs):
        import warnings
        warnings.warn('Nesting argument groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_argument_group(*args, **kwargs)

    def add_mutually_exclusive_group(self, **kwargs):
        import warnings
        warnings.warn('Nesting mutually exclusive groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_mutually_exclusive_group(**kwargs)


def _program_name():
    """The default prog: how the user started this program."""
    argv0 = _sys.argv[0] if _sys.argv else ''
    spec = getattr(_sys.modules.get('__main__'), '__spec__', None)
    if spec is None:
        return _os.path.basename(argv0)
    interpreter = _os.path.basename(_sys.executable)
    if spec.name == '__main__':
        # A directory or zip file given to the interpreter.
        return '%s %s' % (interpreter, argv0)
    module = spec.name
    if module.endswith('.__main__'):
        module = module[:-len('.__main__')]
    return '%s -m %s' % (interpreter, module)


class ArgumentParser(_FieldRepr, _Declarer):
    """Turns command-line words into a Namespace and explains itself.

    prog         the program name in messages (default: from sys.argv[0])
    usage        a usage line to show instead of the generated one
    description  text shown before the argument help
    epilog       text shown after the argument help
    parents      parsers whose arguments this one also accepts
    formatter_class  the HelpFormatter class for help and usage
    prefix_chars     characters that start an option ('-')
    fromfile_prefix_chars  characters marking a word as a file of words
    argument_default  default for arguments declared without one
    conflict_handler  'error' or 'resolve' for flags declared twice
    add_help     add -h/--help
    allow_abbrev accept unambiguous prefixes of long options
    exit_on_error  on a bad command line print usage and exit (status 2)
                   instead of raising ArgumentError
    suggest_on_error  name the closest choice in an invalid-choice error
    color        allow colored output
    """

    def __init__(self, prog=None, usage=None, description=None, epilog=None,
                 parents=[], formatter_class=HelpFormatter,
                 prefix_chars='-', fromfile_prefix_chars=None,
                 argument_default=None, conflict_handler='error',
                 add_help=True, allow_abbrev=True, exit_on_error=True, *,
                 suggest_on_error=False, color=True):
        _Declarer.__init__(self, _Ledger(), description, prefix_chars,
                           argument_default, conflict_handler)
        self.prog = _program_name() if prog is None else prog
        self.usage = usage
        self.epilog = epilog
        self.formatter_class = formatter_class
        self.fromfile_prefix_chars = fromfile_prefix_chars
        self.add_help = add_help
        self.allow_abbrev = allow_abbrev
        self.exit_on_error = exit_on_error
        self.suggest_on_error = suggest_on_error
        self.color = color

        for name, action_class in (
                (None, _SetValue), ('store', _SetValue),
                ('store_const', _SetConstant), ('store_true', _SetTrue),
                ('store_false', _SetFalse), ('append', _AppendValue),
                ('append_const', _AppendConstant), ('count', _Counter),
                ('help', _ShowHelp), ('version', _ShowVersion),
                ('parsers', _Subcommands), ('extend', _ExtendValues)):
            self.register('action', name, action_class)
        self.register('type', None, _as_given)

        self._positionals_section = self.add_argument_group(
            'positional arguments')
        self._options_section = self.add_argument_group('options')
        self._commands_section = None

        if add_help:
            lead = '-' if '-' in prefix_chars else prefix_chars[0]
            self.add_argument(lead + 'h', lead * 2 + 'help', action='help',
                              default=SUPPRESS,
                              help='show this help message and exit')

        for parent in parents:
            if not isinstance(parent, ArgumentParser):
                raise TypeError('parents must be a list of ArgumentParser')
            self._take_from(parent)

    def _repr_fields(self):
        return [(name, getattr(self, name)) for name in
                ('prog', 'usage', 'description', 'formatter_class',
                 'conflict_handler', 'add_help')]

    # -- declarations ---------------------------------------------------------

    def _adopt(self, action):
        # Arguments declared on the parser itself are listed under
        # 'options' or 'positional arguments'.
        if action.option_strings:
            return self._options_section._adopt(action)
        return self._positionals_section._adopt(action)

    def _vet_presentation(self, action):
        formatter = self._new_formatter()
        try:
            formatter._arg_usage(action, None)
        except TypeError:
            raise ValueError('length of metavar tuple does not match nargs')
        if action.help:
            try:
                formatter._expand(action)
            except (ValueError, TypeError, KeyError) as exc:
                raise ValueError('badly formed help string') from exc

    def _take_from(self, parent):
        """Accept parent's arguments too, in matching help sections and
        exclusive groups; the action objects are shared, not copied."""
        by_title = {}
        for section in self._ledger.sections:
            if section.title in by_title:
                raise ValueError('cannot merge actions - two groups are '
                                 'named %r' % (section.title,))
            by_title[section.title] = section
        home = {}
        theirs = parent._ledger
        for section in theirs.sections:
            if section.title not in by_title:
                by_title[section.title] = self.add_argument_group(
                    title=section.title, description=section.description,
                    conflict_handler=section.conflict_handler)
            for action in section._members:
                home[action] = by_title[section.title]
        for group in theirs.exclusive:
            if group._container is parent:
                owner = self
            else:
                owner = by_title[group._container.title]
            twin = owner.add_mutually_exclusive_group(required=group.required)
            for action in group._members:
                home[action] = twin
        for action in theirs.actions:
            home.get(action, self)._adopt(action)
        self._ledger.defaults.update(theirs.defaults)

    def add_subparsers(self, **kwargs):
        """Declare subcommands; returns an object whose add_parser(name, ...)
        makes the parser of each one."""
        if self._commands_section is not None:
            raise ArgumentError(None, 'cannot have multiple subparser '
                                'arguments')
        kwargs.setdefault('parser_class', type(self))
        if 'title' in kwargs or 'description' in kwargs:
            title = kwargs.pop('title', 'subcommands')
            description = kwargs.pop('description', None)
            self._commands_section = self.add_argument_group(title,
                                                             description)
        else:
            self._commands_section = self._positionals_section
        if kwargs.get('prog') is None:
            # Subcommand parsers are named after this parser's prog and the
            # positionals that come before the subcommand.
            formatter = self._new_formatter()
            formatter.add_usage(None, [a for a in self._ledger.actions
                                       if not a.option_strings],
                                self._ledger.exclusive, '')
            kwargs['prog'] = formatter.format_help().strip()
        named = kwargs.pop('action', 'parsers')
        action_class = self._lookup('action', named, named)
        action = action_class(option_strings=[], **kwargs)
        self._commands_section._adopt(action)
        return action

    # -- parsing --------------------------------------------------------------

    def parse_args(self, args=None, namespace=None):
        """Parse args (default sys.argv[1:]); unknown words are an error."""
        namespace, extras = self.parse_known_args(args, namespace)
        if extras:
            self._reject(extras)
        return namespace

    def parse_known_args(self, args=None, namespace=None):
        """Parse args; return (namespace, list of the words not understood)."""
        return self._parse(args, namespace, False)

    def parse_intermixed_args(self, args=None, namespace=None):
        """Like parse_args, but positionals may be interleaved with options."""
        namespace, extras = self.parse_known_intermixed_args(args, namespace)
        if extras:
            self._reject(extras)
        return namespace

    def parse_known_intermixed_args(self, args=None, namespace=None):
        """Like parse_known_args, but positionals may be interleaved with
        options: all options are read first, then the positionals."""
        positionals = [a for a in self._ledger.actions if not a.option_strings]
        for action in positionals:
            if action.nargs in (PARSER, REMAINDER):
                raise TypeError('parse_intermixed_args: positional arg with '
                                'nargs=%s' % action.nargs)
        for group in self._ledger.exclusive:
            if any(action in positionals for action in group._members):
                raise TypeError('parse_intermixed_args: positional in '
                                'mutuallyExclusiveGroup')
        return self._parse(args, namespace, True)

    def _parse(self, args, namespace, intermixed):
        args = _sys.argv[1:] if args is None else list(args)
        if namespace is None:
            namespace = Namespace()
        for action in self._ledger.actions:
            if (action.dest is not SUPPRESS and action.default is not SUPPRESS
                    and not hasattr(namespace, action.dest)):
                setattr(namespace, action.dest, action.default)
        for dest, value in self._ledger.defaults.items():
            if not hasattr(namespace, dest):
                setattr(namespace, dest, value)
        run = _ParseRun(self, namespace, intermixed)
        if self.exit_on_error:
            try:
                extras = run.run(args)
            except ArgumentError as exc:
                self.error(str(exc))
        else:
            extras = run.run(args)
        if hasattr(namespace, _LEFTOVERS):
            extras.extend(getattr(namespace, _LEFTOVERS))
            delattr(namespace, _LEFTOVERS)
        return namespace, extras

    def _reject(self, extras):
        message = 'unrecognized arguments: %s' % ' '.join(extras)
        if self.exit_on_error:
            self.error(message)
        else:
            raise ArgumentError(None, message)

    def _recognize(self, word):
        """None if word is a value; else a list of (action, flag, separator,
        attached value) for each option it could name (action None: an
        option this parser does not know)."""
        chars = self.prefix_chars
        if not word or word[0] not in chars:
            return None
        by_flag = self._ledger.by_flag
        if word in by_flag:
            return [(by_flag[word], word, None, None)]
        if len(word) == 1:
            return None
        head, sep, tail = word.partition('=')
        if sep and head in by_flag:
            return [(by_flag[head], head, sep, tail)]
        found = self._flag_candidates(word)
        if found:
            return found
        if _looks_negative(word) and not self._ledger.negative_flags:
            return None
        if ' ' in word:
            return None
        return [(None, word, None, None)]

    def _flag_candidates(self, word):
        # Long flags ('--name') match by prefix when allow_abbrev is on.
        # A short flag may carry its value or more flags in the same word
        # ('-n5', '-abc'); single-dash long flags also match by prefix.
        chars = self.prefix_chars
        head, sep, tail = word.partition('=')
        if not sep:
            sep = tail = None
        found = []
        if word[1] in chars:
            if self.allow_abbrev:
                for flag, action in self._ledger.by_flag.items():
                    if flag.startswith(head):
                        found.append((action, flag, sep, tail))
            return found
        short = word[:2]
        for flag, action in self._ledger.by_flag.items():
            if flag == short:
                found.append((action, flag, '', word[2:]))
            elif self.allow_abbrev and flag.startswith(head):
                found.append((action, flag, sep, tail))
        return found

    def _expand_files(self, words):
        """Replace each word starting with a fromfile prefix by the words
        read from that file (one per line, see convert_arg_line_to_args)."""
        out = []
        for word in words:
            if not word or word[0] not in self.fromfile_prefix_chars:
                out.append(word)
                continue
            try:
                with open(word[1:], encoding=_sys.getfilesystemencoding(),
                          errors=_sys.getfilesystemencodeerrors()) as source:
                    lines = source.read().splitlines()
            except OSError as exc:
                raise ArgumentError(None, str(exc))
            found = []
            for line in lines:
                found.extend(self.convert_arg_line_to_args(line))
            out.extend(self._expand_files(found))
        return out

    def convert_arg_line_to_args(self, arg_line):
        """The words one line of an argument file stands for: the line."""
        return [arg_line]

    # -- help and messages ----------------------------------------------------

    def _new_formatter(self):
        return self.formatter_class(prog=self.prog)

    def format_usage(self):
        formatter = self._new_formatter()
        formatter.add_usage(self.usage, self._ledger.actions,
                            self._ledger.exclusive)
        return formatter.format_help()

    def format_help(self):
        formatter = self._new_formatter()
        formatter.add_usage(self.usage, self._ledger.actions,
                            self._ledger.exclusive)
        formatter.add_text(self.description)
        for section in self._ledger.sections:
            formatter.start_section(section.title)
            formatter.add_text(section.description)
            formatter.add_arguments(section._members)
            formatter.end_section()
        formatter.add_text(self.epilog)
        return formatter.format_help()

    def print_usage(self, file=None):
        if file is None:
            file = _sys.stdout
        self._emit(self.format_usage(), file)

    def print_help(self, file=None):
        if file is None:
            file = _sys.stdout
        self._emit(self.format_help(), file)

    def _emit(self, text, stream=None):
        # Messages go to stderr when no stream (or a None one) is given; a
        # closed or missing stream only loses the text.
        if not text:
            return
        if stream is None:
            stream = _sys.stderr
        try:
            stream.write(text)
        except (AttributeError, OSError):
            pass

    def _warn(self, message):
        self._emit('%(prog)s: warning: %(message)s\n'
                   % {'prog': self.prog, 'message': message}, _sys.stderr)

    def exit(self, status=0, message=None):
        """Print message (if any) on stderr and leave with status."""
        if message:
            self._emit(message, _sys.stderr)
        _sys.exit(status)

    def error(self, message):
        """Print the usage and message on stderr and leave with status 2."""
        self.print_usage(_sys.stderr)
        self.exit(2, '%(prog)s: error: %(message)s\n'
                  % {'prog': self.prog, 'message': message})
