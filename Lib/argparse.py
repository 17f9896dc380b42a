"""Command-line parsing for programs.

Declare what a program accepts on an ArgumentParser with add_argument(),
then call parse_args() to turn the command line into a Namespace; usage,
help and error messages are written from the same declarations.
"""

# How this module is put together
# --------------------------------
# Declarations.  A parser and every group made from it share one _Roster:
# the declared actions in order, the table from flag text to action, the
# help sections, the exclusive sets, each action's section and sets, the
# set_defaults() values and what register() added.  _ArgumentHost carries
# add_argument() and the other declaring methods.  A host says where an
# action goes (_placement: a section and a list of exclusive sets) and
# _file() enters it there; groups read their members off the roster.
#
# Parsing.  Each parse builds a _Plan (what the parser expects at that
# moment) and drives a _Run over the words:
#   * _Plan.tokenize() gives every word a kind: VALUE, FLAG (with its
#     matches: action, flag text, what the word holds after the flag) or
#     END, the first bare '--' after which every word is a value; the
#     table above _Plan.classify() says how a word is read;
#   * _Run.walk() goes from flag to flag.  A flag word is first read as
#     the list of flags it holds ('-xvf' is three); the last of them takes
#     as many following VALUE tokens as its action's arity allows.
#     Before a flag, the positionals still waiting are laid over the
#     tokens by _fit_positionals(), a counting search over end points:
#     each positional in turn gets the largest share that leaves the later
#     ones a valid share;
#   * the run puts the starting values in the namespace and notes the
#     destinations given a string default; storing to one drops the note,
#     and _Run.finish() converts what is still noted, then checks required
#     arguments and required exclusive sets.
# Words a sub-command leaves unparsed go back to the run active on the
# parent parser (_Run.handed_back).
#
# Help.  The parser hands a HelpFormatter its message as blocks (usage,
# prose, sections of arguments); format_help() draws each as lines and
# _settle() joins them with one blank line between blocks.  The column
# where help text starts is measured over all sections first.  The
# layout's numbers and their reasons are in one table above
# HelpFormatter.
# Usage pieces come from a tree of exclusive-set nodes; usage lines are
# packed by _fill_rows().  The formatter classes differ only in class
# attributes read by _lay_out(), _value_fallback() and _help_with_notes().

import copy as _copy
import os as _os
import re as _re
import sys as _sys
from bisect import bisect_left as _bisect_left, bisect_right as _bisect_right
from itertools import chain as _chain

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

SUPPRESS = '==SUPPRESS=='

OPTIONAL = '?'
ZERO_OR_MORE = '*'
ONE_OR_MORE = '+'
PARSER = 'A...'
REMAINDER = '...'


def _hidden(value):
    """True for the SUPPRESS marker."""
    return value is SUPPRESS or (type(value) is str and value == SUPPRESS)


def _looks_negative(text):
    """True for '-' followed by a digit, or by '.' and a digit."""
    if text[:1] != '-':
        return False
    second = text[1:2]
    return second.isdecimal() or (second == '.' and text[2:3].isdecimal())


def _arg_label(action):
    """What error messages call an action: flags, metavar, dest or choices."""
    if action is None:
        return None
    if action.option_strings:
        return '/'.join(action.option_strings)
    metavar = action.metavar
    if metavar is not None and not _hidden(metavar):
        if not isinstance(metavar, tuple):
            return metavar
        if action.nargs in (ZERO_OR_MORE, ONE_OR_MORE) and len(metavar) == 2:
            return '%s[, %s]' % metavar
        return ', '.join(metavar)
    if action.dest is not None and not _hidden(action.dest):
        return action.dest
    if action.choices:
        return '{%s}' % ','.join(map(str, action.choices))
    return None


def _repr_with(obj, pairs):
    """'Type(name=value, ...)'; names that are not identifiers go in **{}."""
    shown = []
    odd = {}
    for name, value in pairs:
        if name.isidentifier():
            shown.append('%s=%r' % (name, value))
        else:
            odd[name] = value
    if odd:
        shown.append('**%s' % repr(odd))
    return '%s(%s)' % (type(obj).__name__, ', '.join(shown))


# ---------------------------------------------------------------------------
# Results and errors

class Namespace:
    """Holds parse results as attributes."""

    def __init__(self, **kwargs):
        for name, value in kwargs.items():
            setattr(self, name, value)

    def __eq__(self, other):
        if not isinstance(other, Namespace):
            return NotImplemented
        return vars(self) == vars(other)

    __hash__ = None

    def __contains__(self, key):
        return key in self.__dict__

    def __repr__(self):
        return _repr_with(self, sorted(self.__dict__.items()))


class ArgumentError(Exception):
    """Raised for a command line or declaration that cannot be accepted."""

    def __init__(self, argument, message):
        self.argument_name = _arg_label(argument)
        self.message = message

    def __str__(self):
        if self.argument_name is None:
            return '%s' % (self.message,)
        return 'argument %s: %s' % (self.argument_name, self.message)


class ArgumentTypeError(Exception):
    """A type= function raises this to have its text shown as the error."""


# ---------------------------------------------------------------------------
# Actions: what happens when an argument is met

_ACTION_FIELDS = ('option_strings', 'dest', 'nargs', 'const', 'default',
                  'type', 'choices', 'required', 'help', 'metavar',
                  'deprecated')


class Action:
    """One declared argument: how many words it takes and what it does.

    Subclasses implement __call__(parser, namespace, values,
    option_string=None), which is handed the converted values.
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

    def format_usage(self):
        """Return option_strings[0]; usage lines show that."""
        return self.option_strings[0]

    def __call__(self, parser, namespace, values, option_string=None):
        raise NotImplementedError('.__call__() not defined')

    def __repr__(self):
        return _repr_with(self, [(name, getattr(self, name))
                                 for name in _ACTION_FIELDS])


def _fresh_list(items):
    """A shallow copy of the held value to add to; a new list for None.

    Copying keeps a default list, or a value shared with another
    namespace, from growing in place.
    """
    return [] if items is None else _copy.copy(items)


# The classes behind the built-in action= words are named as programs
# outside the standard library know them: they look these classes up,
# subclass them and test actions with isinstance().
#
# Two families cover the ordinary actions.  Each member only says how the
# new value combines with what the namespace already holds (_combine).

class _TakesWords(Action):
    """Actions that consume words from the command line."""

    # nargs=0 is refused with this ValueError text: an action of this
    # family exists to take words.  The store and append texts below
    # (extend shares append's) are the messages a program gets from
    # add_argument() and may show or compare, so they are kept word for
    # word as interface texts; each points to the flag-only kind to use.
    _zero_nargs = 'nargs must not be 0 for an action that takes words'

    def __init__(self, option_strings, dest, nargs=None, const=None,
                 default=None, type=None, choices=None, required=False,
                 help=None, metavar=None, deprecated=False):
        if nargs == 0:
            raise ValueError(self._zero_nargs)
        if const is not None and nargs != OPTIONAL:
            raise ValueError('nargs must be %r to supply const' % OPTIONAL)
        super().__init__(option_strings=option_strings, dest=dest,
                         nargs=nargs, const=const, default=default,
                         type=type, choices=choices, required=required,
                         help=help, metavar=metavar, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        held = getattr(namespace, self.dest, None)
        setattr(namespace, self.dest, self._combine(held, values))


class _StoreAction(_TakesWords):
    _zero_nargs = ('nargs for store actions must be != 0; if you have '
                   'nothing to store, actions such as store true or store '
                   'const may be more appropriate')

    def _combine(self, held, values):
        return values


class _AppendAction(_TakesWords):
    _zero_nargs = ('nargs for append actions must be != 0; if arg strings '
                   'are not supplying the value to append, the append const '
                   'action may be more appropriate')

    def _combine(self, held, values):
        items = _fresh_list(held)
        items.append(values)
        return items


class _ExtendAction(_AppendAction):

    def _combine(self, held, values):
        items = _fresh_list(held)
        items.extend(values)
        return items


class _FlagOnly(Action):
    """Actions whose value comes from the flag itself (nargs=0); const, when
    the kind has one, is that value."""

    def __init__(self, option_strings, dest, const=None, default=None,
                 required=False, help=None, metavar=None, deprecated=False):
        super().__init__(option_strings=option_strings, dest=dest, nargs=0,
                         const=const, default=default, required=required,
                         help=help, metavar=metavar, deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        held = getattr(namespace, self.dest, None)
        setattr(namespace, self.dest, self._combine(held))


class _StoreConstAction(_FlagOnly):

    def _combine(self, held):
        return self.const


class _StoreTrueAction(_StoreConstAction):

    def __init__(self, option_strings, dest, default=False, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings=option_strings, dest=dest,
                         const=True, default=default, required=required,
                         help=help, deprecated=deprecated)


class _StoreFalseAction(_StoreConstAction):

    def __init__(self, option_strings, dest, default=True, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings=option_strings, dest=dest,
                         const=False, default=default, required=required,
                         help=help, deprecated=deprecated)


class _AppendConstAction(_FlagOnly):

    def _combine(self, held):
        items = _fresh_list(held)
        items.append(self.const)
        return items


class _CountAction(_FlagOnly):

    def __init__(self, option_strings, dest, default=None, required=False,
                 help=None, deprecated=False):
        super().__init__(option_strings=option_strings, dest=dest,
                         default=default, required=required, help=help,
                         deprecated=deprecated)

    def _combine(self, held):
        return (0 if held is None else held) + 1


class _HelpAction(Action):

    def __init__(self, option_strings, dest=SUPPRESS, default=SUPPRESS,
                 help=None, deprecated=False):
        super().__init__(option_strings=option_strings, dest=dest,
                         default=default, nargs=0, help=help,
                         deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        try:
            parser.print_help()
        finally:
            parser.exit()


class _VersionAction(Action):

    def __init__(self, option_strings, version=None, dest=SUPPRESS,
                 default=SUPPRESS, help=None, deprecated=False):
        if help is None:
            help = "show program's version number and exit"
        super().__init__(option_strings=option_strings, dest=dest,
                         default=default, nargs=0, help=help,
                         deprecated=deprecated)
        self.version = version

    def __call__(self, parser, namespace, values, option_string=None):
        # The version text is laid out like a description: %(prog)s is
        # filled in and the text is wrapped to the terminal.
        shown = parser._new_formatter()
        shown._put_prose(self.version)
        try:
            _show(shown.format_help(), _sys.stdout)
        finally:
            parser.exit()


class BooleanOptionalAction(Action):
    """Option pairs --x / --no-x that set True or False."""

    def __init__(self, option_strings, dest, default=None, required=False,
                 help=None, deprecated=False):
        # Every flag given switches the value on; each long one also gets a
        # '--no-' twin, listed right after it, that switches it off.
        verdict = {}
        for flag in option_strings:
            verdict[flag] = True
            if flag[:2] == '--':
                if flag[:5] == '--no-':
                    raise ValueError('invalid option name %r for '
                                     'BooleanOptionalAction' % (flag,))
                verdict['--no-' + flag[2:]] = False
        self._verdict = verdict
        super().__init__(option_strings=list(verdict), dest=dest, nargs=0,
                         default=default, required=required, help=help,
                         deprecated=deprecated)

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, self._verdict[option_string])

    def format_usage(self):
        return ' | '.join(self.option_strings)


_NO_ROW = object()    # add_parser() got no help=: the command has no row


class _Command:
    """One sub-command: its names (the first is the main one), its parser,
    the text of its help row and whether using it draws a warning."""

    __slots__ = ('names', 'parser', 'row_help', 'deprecated')

    def __init__(self, names, parser, row_help, deprecated):
        self.names = names
        self.parser = parser
        self.row_help = row_help
        self.deprecated = deprecated

    def label(self):
        """The left column of the command's help row: 'name (aliases)'."""
        if len(self.names) == 1:
            return self.names[0]
        return f"{self.names[0]} ({', '.join(self.names[1:])})"

    def help_fields(self):
        """What %(name)s in the row's help may name: the fields of an
        argument's help, set for a row that takes no words."""
        fields = dict.fromkeys(_ACTION_FIELDS)
        fields.update(option_strings=[], required=False, deprecated=False,
                      dest=self.names[0], metavar=self.label(),
                      help=self.row_help)
        return fields


class _SubParsersAction(Action):
    """The positional that add_subparsers() returns; add_parser() fills it.

    Its choices map every command name and alias to its parser.  When met,
    the first word picks the parser and the rest are parsed by it into a
    fresh namespace whose attributes are then copied over.
    """

    def __init__(self, option_strings, prog, parser_class, dest=SUPPRESS,
                 required=False, help=None, metavar=None):
        self._base_prog = prog
        self._parser_class = parser_class
        self._table = []
        self._retired = set()     # names of deprecated commands
        super().__init__(option_strings=option_strings, dest=dest,
                         nargs=PARSER, choices={}, required=required,
                         help=help, metavar=metavar)

    @property
    def _name_parser_map(self):
        # Completion and documentation tools read the command table under
        # this name; it is the choices mapping itself.
        return self.choices

    def add_parser(self, name, *, aliases=(), help=_NO_ROW,
                   deprecated=False, **kwargs):
        """Create the ArgumentParser that runs for name and its aliases."""
        names = (name, *aliases)
        for position, taken in enumerate(names):
            if taken in self.choices:
                kind = 'subparser alias' if position else 'subparser'
                raise ValueError(f'conflicting {kind}: {taken}')
        if kwargs.get('prog') is None:
            kwargs['prog'] = f'{self._base_prog} {name}'
        parser = self._parser_class(**kwargs)
        command = _Command(names, parser, help, deprecated)
        if help is not _NO_ROW:
            fields = command.help_fields()
            _check_help_text(
                lambda: parser._new_formatter()._filled(help, fields))
        self._table.append(command)
        if deprecated:
            self._retired.update(names)
        self.choices.update(dict.fromkeys(names, parser))
        return parser

    def _listed(self):
        """The commands that have a row in help, in the order added."""
        return [command for command in self._table
                if command.row_help is not _NO_ROW
                and not _hidden(command.row_help)]

    def __call__(self, parser, namespace, values, option_string=None):
        word, rest = values[0], values[1:]
        chosen = self.choices.get(word)
        if chosen is None:
            raise ArgumentError(self, f'unknown parser {word!r} (choices: '
                                      f"{', '.join(self.choices)})")
        if not _hidden(self.dest):
            setattr(namespace, self.dest, word)
        if word in self._retired:
            parser._warn(f"command '{word}' is deprecated")
        # The command parses its words on its own, so its defaults fill a
        # namespace of its own; every name it sets then overrides the value
        # the outer parse holds, and counts as given there.
        found, unparsed = chosen.parse_known_args(rest)
        run = parser._active_run(namespace)
        for key, value in vars(found).items():
            setattr(namespace, key, value)
            if run is not None:
                run.stored(key)
        if unparsed:
            if run is None:
                raise ArgumentError(None, 'unrecognized arguments: '
                                    + ' '.join(unparsed))
            run.handed_back.extend(unparsed)


def _show(text, stream):
    """Write text to stream.  A program may have no such stream at all
    (sys.stdout or sys.stderr is None when it runs without a console):
    then the text is not shown."""
    if stream is not None:
        stream.write(text)


def _dash_stream(mode):
    """The standard stream '-' names for a FileType mode: stdin when
    reading, stdout when writing; the binary layer for 'b' modes."""
    if 'r' in mode:
        stream = _sys.stdin
    elif set(mode) & {'w', 'a', 'x'}:
        stream = _sys.stdout
    else:
        raise ValueError(f'argument "-" with mode {mode!r}')
    return stream.buffer if 'b' in mode else stream


class FileType:
    """A type= factory that opens the named file ('-' is stdin/stdout).

    Deprecated: open files after parsing instead.
    """

    def __init__(self, mode='r', bufsize=-1, encoding=None, errors=None):
        import warnings
        warnings.warn('FileType is deprecated. Simply open files after parsing arguments.',
                      PendingDeprecationWarning, stacklevel=2)
        self._open_with = (mode, bufsize, encoding, errors)

    def __call__(self, string):
        mode, bufsize, encoding, errors = self._open_with
        if string == '-':
            return _dash_stream(mode)
        try:
            return open(string, mode, bufsize, encoding, errors)
        except OSError as err:
            raise ArgumentTypeError("can't open '%s': %s" % (string, err))

    def __repr__(self):
        mode, bufsize, encoding, errors = self._open_with
        shown = [repr(mode)]
        if bufsize != -1:
            shown.append(repr(bufsize))
        for name, value in (('encoding', encoding), ('errors', errors)):
            if value is not None:
                shown.append('%s=%r' % (name, value))
        return '%s(%s)' % (type(self).__name__, ', '.join(shown))


# ---------------------------------------------------------------------------
# Help and usage text

def _squash(text):
    """Collapse ASCII whitespace runs to single spaces; trim the ends."""
    return _re.sub('[ \t\n\r\f\v]+', ' ', text).strip()


def _value_name(action, fallback):
    """What one value of action is called: its metavar, else its choices
    in braces, else fallback."""
    if action.metavar is None:
        if action.choices is None:
            return fallback
        return '{' + ','.join(str(choice) for choice in action.choices) + '}'
    return action.metavar


# How each non-numeric nargs kind is written.  An entry gives the number of
# copies a plain name is repeated to, the lengths a metavar tuple may have
# (None: any) and a function laying out the list of names.
_SPELLING = {
    None: (1, (1,), lambda names: f'{names[0]}'),
    OPTIONAL: (1, (1,), lambda names: f'[{names[0]}]'),
    ZERO_OR_MORE: (1, (1, 2), lambda names: (
        f'[{names[0]} [{names[1]} ...]]' if len(names) == 2
        else f'[{names[0]} ...]')),
    ONE_OR_MORE: (2, (2,), lambda names: f'{names[0]} [{names[1]} ...]'),
    PARSER: (1, (1,), lambda names: f'{names[0]} ...'),
    REMAINDER: (0, None, lambda names: '...'),
    SUPPRESS: (0, None, lambda names: ''),
}


def _spelling_for(nargs):
    if isinstance(nargs, int):
        count = max(nargs, 0)
        return count, (count,), lambda names: ' '.join(map(str, names))
    try:
        return _SPELLING[nargs]
    except (KeyError, TypeError):
        raise ValueError('invalid nargs value') from None


def _spell_values(nargs, name):
    """The usage text for the values nargs asks for, each called name.

    A tuple name gives one name per value; its length must suit nargs.
    """
    copies, lengths, lay_out = _spelling_for(nargs)
    if not isinstance(name, tuple):
        return lay_out([name] * copies)
    if lengths is not None and len(name) not in lengths:
        raise ValueError('length of metavar tuple does not match nargs')
    return lay_out(list(name))


def _choice_list(choices):
    """The choices as help text and the invalid-choice error list them."""
    return ', '.join(str(choice) for choice in choices)


def _as_shown(name, value):
    """How a help string's %(name)s shows the entry's field value.

    A converter or class shows the name it is written with in code, the
    choices read as a list, and the SUPPRESS marker shows as nothing: a
    hidden value has nothing for the reader.  Other values are as they are.
    """
    if _hidden(value):
        return ''
    if name == 'choices' and value is not None:
        return _choice_list(value)
    if callable(value):
        return getattr(value, '__name__', value)
    return value


class _HelpFields:
    """The mapping a help string's %(name)s reads.

    'prog' is the program's name; any other name is a field of the entry
    (an action's attributes), looked up when used and shown by _as_shown.
    """

    def __init__(self, fields, prog):
        self._fields = fields
        self._prog = prog

    def __getitem__(self, name):
        if name == 'prog':
            return self._prog
        return _as_shown(name, self._fields[name])


def _fill_rows(bands, first_start, margin, room):
    """Lay bands of pieces on rows that end by column room.

    Every band begins a new row.  The first row starts at column
    first_start and every later one at margin.  A piece joins the row it
    follows (after a space) while that row still ends by room; a row
    holds at least one piece, however long.  Returns the rows' texts.
    """
    rows = []
    start = first_start
    for band in bands:
        row = None
        for piece in band:
            if row is not None and start + len(row) + 1 + len(piece) <= room:
                row = f'{row} {piece}'
                continue
            if row is not None:
                rows.append(row)
                start = margin
            row = piece
        if row is not None:
            rows.append(row)
            start = margin
    return rows


# Marks the place between two blocks of a help message where one blank
# line goes (see _settle).
_GAP = object()


def _settle(lines):
    """The message text for lines, which may hold _GAP marks.

    Blank lines never come two in a row, and the text neither starts nor
    ends with one; a _GAP counts as a blank line.
    """
    kept = []
    for line in lines:
        if line is _GAP:
            line = ''
        if line or (kept and kept[-1]):
            kept.append(line)
    while kept and not kept[-1]:
        kept.pop()
    return '\n'.join(kept) + '\n'


# The numbers behind the help layout, each with its reason.
#
#   _EDGE_GAP = 2     Columns left free at the right when the width comes
#                     from the terminal, so that a full row never writes
#                     the last column (many terminals then wrap at once and
#                     show an empty row).  Kept as an interface fact: the
#                     reference's help examples are drawn for 80 columns
#                     and wrap as shown with this gap (its epilog example
#                     breaks its first row before "will"), and programs
#                     compare help text drawn at a known terminal width.
#   indent_increment=2, max_help_position=24
#                     HelpFormatter's keyword defaults: programs pass these
#                     by name, and the documented help examples are
#                     indented and aligned by them.  Kept.
#   _TEXT_FLOOR = 16  The fewest columns wrapped text is given.  On a
#                     narrow terminal the help column moves left until help
#                     beside the labels gets this much room (but never left
#                     of two columns past the first indent, so help under a
#                     label still stands in from it), and prose keeps this
#                     much however deep it is indented.  16 holds any
#                     everyday word with its punctuation ("configuration,")
#                     or two or three short ones; narrower, the text would
#                     break inside words or stack one word a row, and
#                     running past a very narrow terminal reads better.
#   usage rows        The rest of a long usage hangs beside the program
#                     name when its widest piece fits in the room left
#                     there (_fits_beside); otherwise the name takes a row
#                     of its own, so no piece runs past the width unless it
#                     is wider than the whole width.
_EDGE_GAP = 2
_TEXT_FLOOR = 16


def _fits_beside(lead, prog, pieces, room):
    """True when every usage piece fits on a row that starts just past
    the program name (lead columns in, then prog and a space)."""
    column = lead + len(prog) + 1
    return all(column + len(piece) <= room for piece in pieces)


class HelpFormatter:
    """Lays out usage and help text; a parser makes one for each message.

    The parser hands it the message as a list of blocks (usage, prose,
    sections of arguments); format_help() draws each block as lines and
    puts one blank line between blocks.
    """

    def __init__(self, prog, indent_increment=2, max_help_position=24,
                 width=None):
        if width is None:
            import shutil
            width = shutil.get_terminal_size().columns - _EDGE_GAP
        self._prog = prog
        self._step = indent_increment
        self._width = width
        self._help_cap = min(max_help_position,
                             max(width - _TEXT_FLOOR, indent_increment + 2))
        self._blocks = []
        self._help_col = 0

    # -- the message's blocks -----------------------------------------------

    def _put_usage(self, usage, actions, groups):
        """A usage line: usage as given (None: built from actions)."""
        if not _hidden(usage):
            self._blocks.append(('usage', usage, list(actions),
                                 list(groups)))

    def _put_prose(self, text):
        """A paragraph such as the description or the epilog."""
        if text is not None and not _hidden(text):
            self._blocks.append(('prose', text))

    def _put_section(self, title, description, actions):
        """A titled section listing actions whose help is not hidden."""
        shown = [action for action in actions if not _hidden(action.help)]
        self._blocks.append(('section', title, description, shown))

    # -- drawing ------------------------------------------------------------

    def format_help(self):
        # The help column is the same for every section: two past the
        # widest label anywhere, but no further than the cap.
        widest = 0
        for block in self._blocks:
            if block[0] == 'section':
                for action in block[3]:
                    widest = max(widest,
                                 self._label_reach(action, self._step))
        self._help_col = min(widest + 2, self._help_cap)
        lines = []
        for block in self._blocks:
            if block[0] == 'usage':
                drawn = self._usage_lines(*block[1:])
            elif block[0] == 'prose':
                drawn = self._prose_lines(block[1], 0)
            else:
                drawn = self._section_lines(*block[1:])
            if drawn:
                lines.append(_GAP)
                lines.extend(drawn)
        return _settle(lines) if lines else ''

    def _label_reach(self, action, indent):
        """The column where the widest label of action's entry ends."""
        reach = indent + len(self._invocation(action))
        for command in self._commands_under(action):
            reach = max(reach, indent + self._step + len(command.label()))
        return reach

    def _commands_under(self, action):
        # The sub-command argument lists a row for each of its commands
        # (those added with help) below its own entry.
        if isinstance(action, _SubParsersAction):
            return action._listed()
        return ()

    def _section_lines(self, title, description, actions):
        # A section with neither a description nor a shown argument is
        # left out, heading and all.
        body = []
        if description is not None and not _hidden(description):
            body.extend(self._prose_lines(description, self._step))
            body.append(_GAP)
        for action in actions:
            body.extend(self._entry_lines(action, self._step))
        if not body:
            return []
        if title is None or _hidden(title):
            return body
        return [f'{title}:'] + body

    def _prose_lines(self, text, indent):
        # Prose is %-formatted only when it names %(prog).  Its width never
        # drops below _TEXT_FLOOR, however deep the indent.
        if '%(prog)' in text:
            text = text % {'prog': self._prog}
        width = max(self._width - indent, _TEXT_FLOOR)
        return self._lay_out('prose', text, width, indent).split('\n')

    def _entry_lines(self, action, indent):
        """An argument's label with its help beside or below it, and the
        rows of its commands one step further in."""
        lines = self._label_with_help(
            self._invocation(action), action.help,
            lambda: self._expanded_help(action), indent)
        for command in self._commands_under(action):
            fields = command.help_fields()
            lines.extend(self._label_with_help(
                command.label(), command.row_help,
                lambda: self._filled(command.row_help, fields),
                indent + self._step))
        return lines

    def _label_with_help(self, label, written, expand, indent):
        """Lines for one label and its help.  written is the help as
        declared (nothing beside the label when empty); expand() gives
        the text to show, asked for only when written has more than
        whitespace."""
        lead = ' ' * indent
        if not written:
            return [lead + label]
        help_lines = []
        if written.strip():
            text = expand()
            if text:
                laid = self._lay_out('help', text,
                                     max(self._width - self._help_col,
                                         _TEXT_FLOOR))
                help_lines = laid.split('\n') if laid else []
        # Help begins at the help column; a label reaching into the two
        # spaces before it pushes the help to the lines below.
        label_width = self._help_col - indent - 2
        if len(label) <= label_width:
            beside = help_lines.pop(0) if help_lines else ''
            lines = [f'{lead}{label:<{label_width}}  {beside}']
        else:
            lines = [lead + label]
        lines.extend(' ' * self._help_col + line for line in help_lines)
        return lines

    # -- pieces of an entry -------------------------------------------------

    def _args_text(self, action, fallback):
        """The values an action takes as written after its flag."""
        return _spell_values(action.nargs, _value_name(action, fallback))

    def _invocation(self, action):
        """The left column of a help entry."""
        if not action.option_strings:
            metavar = _value_name(action, self._value_fallback(action))
            if isinstance(metavar, tuple):
                return ' '.join(metavar)
            return metavar
        flags = ', '.join(action.option_strings)
        if action.nargs == 0:
            return flags
        return flags + ' ' + self._args_text(action,
                                             self._value_fallback(action))

    def _expanded_help(self, action):
        return self._filled(self._help_with_notes(action), vars(action))

    def _filled(self, template, fields):
        """template with its %(name)s references filled from fields."""
        if not template or '%' not in template:
            return template
        return template % _HelpFields(fields, self._prog)

    # -- usage --------------------------------------------------------------

    def _usage_lines(self, usage, actions, groups, prefix='usage: '):
        if usage is not None:
            body = usage % {'prog': self._prog}
        elif actions:
            body = self._built_usage(actions, groups, prefix, self._width)
        else:
            body = str(self._prog)
        return (prefix + body).split('\n')

    def _built_usage(self, actions, groups, prefix, room):
        prog = str(self._prog)
        flagged = [a for a in actions if a.option_strings]
        bare = [a for a in actions if not a.option_strings]
        opts, poss = self._usage_pieces(flagged + bare, groups, len(flagged))
        whole = ' '.join([p for p in [prog] + opts + poss if p])
        lead = len(prefix)
        if lead + len(whole) <= room:
            return whole
        # The usage is laid out in bands that each start a new row: options
        # first, then positionals.  When every piece fits beside the program
        # name (see the layout table above HelpFormatter), the options band
        # begins beside it and every row hangs under the first piece after
        # it (with no options, the positionals take their place).  Otherwise
        # the name gets a row of its own and the rows below start under it;
        # there the options and the positionals share a band when together
        # they fit one row.
        if _fits_beside(lead, prog, opts + poss, room):
            margin = lead + len(prog) + 1
            bands = [[prog] + opts, poss] if opts else [[prog] + poss]
        else:
            margin = lead
            if lead + len(' '.join(opts + poss)) <= room:
                bands = [[prog], opts + poss]
            else:
                bands = [[prog], opts, poss]
        return ('\n' + ' ' * margin).join(
            _fill_rows(bands, lead, margin, room))


    def _usage_pieces(self, ordered, groups, split):
        """Usage texts of options and of positionals, groups drawn in.

        Each piece is one action's text; usage lines break only between
        pieces.  An exclusive set whose shown members sit next to each
        other in ordered becomes a node over that stretch; a set nested in
        another covers a stretch inside it.  Nodes are drawn '[a | b]', or
        '(a | b)' when required.
        """
        position = {action: n for n, action in enumerate(ordered)}
        nodes = []
        for rank, group in enumerate(groups):
            stretch = self._stretch_of(group, position)
            if stretch is not None:
                nodes.append((stretch[0], stretch[1], rank, group))
        # Outer nodes before inner ones: by start, longer first, and for
        # the same stretch the set made later encloses the earlier.
        nodes.sort(key=lambda node: (node[0], -node[1], -node[2]))
        grouped = {action for start, end, _, _ in nodes
                   for action in ordered[start:end]}
        texts = [self._usage_piece(action, action in grouped)
                 for action in ordered]

        def gather(low, high):
            # (start, pieces) for each item between low and high.
            items = []
            n = low
            while n < high:
                if nodes and nodes[0][0] == n and nodes[0][1] <= high:
                    start, end, _, group = nodes.pop(0)
                    inner = [pieces for _, pieces in gather(start, end)]
                    items.append((start, self._drawn_set(group, inner)))
                    n = end
                    continue
                if texts[n] is not None:
                    items.append((n, [texts[n]]))
                n += 1
            return items

        options, positionals = [], []
        for start, pieces in gather(0, len(ordered)):
            # A set holding options and positionals stays with the options.
            side = options if start < split else positionals
            side.extend(piece for piece in pieces if piece)
        return options, positionals

    @staticmethod
    def _stretch_of(group, position):
        """(start, end) of the slice of ordered holding the set, or None
        when its members are not all there side by side, or all hidden."""
        members = group._members
        if not members or all(_hidden(a.help) for a in members):
            return None
        if any(a not in position for a in members):
            return None
        spots = sorted(position[a] for a in members)
        if spots[-1] - spots[0] != len(spots) - 1:
            return None
        return spots[0], spots[-1] + 1

    def _usage_piece(self, action, grouped):
        """One action's usage text; None when its help is hidden."""
        if _hidden(action.help):
            return None
        if not action.option_strings:
            text = self._args_text(action, self._value_fallback(action))
            # In a set, an optional positional gets the set's brackets.
            if grouped and text.startswith('[') and text.endswith(']'):
                text = text[1:-1]
            return text
        if action.nargs == 0:
            text = action.format_usage()
        else:
            text = action.option_strings[0] + ' ' + self._args_text(
                action, self._value_fallback(action))
        if action.required or grouped:
            return text
        return f'[{text}]'

    @staticmethod
    def _drawn_set(group, items):
        """The pieces of a set's items joined by '|' and enclosed."""
        pieces = []
        for n, item in enumerate(items):
            item = list(item)
            if n < len(items) - 1:
                item[-1] += ' |'
            pieces.extend(item)
        if not pieces:
            return pieces
        if not group.required:
            pieces[0] = '[' + pieces[0]
            pieces[-1] += ']'
        elif len(pieces) > 1:
            pieces[0] = '(' + pieces[0]
            pieces[-1] += ')'
        return pieces

    # -- what the formatter classes change --------------------------------
    #
    # The four public formatter classes differ only in these class
    # attributes, so they combine freely by multiple inheritance:
    #   _verbatim        roles of text kept as written: 'prose' is the
    #                    description, epilog and group descriptions,
    #                    'help' an argument's help;
    #   _notes_defaults  help gets ' (default: ...)' appended;
    #   _names_by_type   values are named after type= rather than dest.

    _verbatim = frozenset()
    _notes_defaults = False
    _names_by_type = False

    def _lay_out(self, role, text, width, indent=0):
        """text as lines joined by newlines.

        Prose lines carry indent spaces and, when wrapped, fit width with
        them; help lines are wrapped to width and placed by the caller.
        """
        pad = ' ' * indent
        if role in self._verbatim:
            if role == 'prose':
                return ''.join(pad + line
                               for line in text.splitlines(keepends=True))
            return '\n'.join(text.splitlines())
        import textwrap
        wrapper = textwrap.TextWrapper(width, initial_indent=pad,
                                       subsequent_indent=pad)
        return '\n'.join(wrapper.wrap(_squash(text)))

    def _value_fallback(self, action):
        """The name of an action's values when it has no metavar."""
        if self._names_by_type:
            return action.type.__name__
        if action.option_strings:
            return action.dest.upper()
        return action.dest

    def _help_with_notes(self, action):
        """The action's help as written, plus the default when noted."""
        text = action.help
        if (self._notes_defaults and '%(default)' not in text
                and not _hidden(action.default)
                and (action.option_strings
                     or action.nargs in (OPTIONAL, ZERO_OR_MORE))):
            text += ' (default: %(default)s)'
        return text


class RawDescriptionHelpFormatter(HelpFormatter):
    """Prints description and epilog exactly as written."""

    _verbatim = frozenset({'prose'})


class RawTextHelpFormatter(RawDescriptionHelpFormatter):
    """Also prints argument help as written, line by line."""

    _verbatim = frozenset({'prose', 'help'})


class ArgumentDefaultsHelpFormatter(HelpFormatter):
    """Adds ' (default: ...)' to the help of arguments that have one."""

    _notes_defaults = True


class MetavarTypeHelpFormatter(HelpFormatter):
    """Names values by their type= function instead of their dest."""

    _names_by_type = True


# ---------------------------------------------------------------------------
# Parsing machinery

_VALUE, _FLAG, _END = 'value', 'flag', 'end'


class _Token:
    """A command-line word with its kind.  A FLAG token lists its matches:
    (action, flag, rest) triples.  action is None for a flag this parser
    lacks; rest is what the word holds past the part naming the flag:
    '' for nothing, '=text' for a value given with '=', and for a short
    flag any other text glued to it ('-ofile', '-xvf')."""

    __slots__ = ('kind', 'text', 'matches')

    def __init__(self, kind, text, matches=None):
        self.kind = kind
        self.text = text
        self.matches = matches


def _bounds(nargs):
    """Range of value counts for nargs as (low, high); high None: no limit."""
    if nargs is None:
        return 1, 1
    if nargs == OPTIONAL:
        return 0, 1
    if nargs == ZERO_OR_MORE or nargs == REMAINDER:
        return 0, None
    if nargs == ONE_OR_MORE or nargs == PARSER:
        return 1, None
    if nargs == SUPPRESS:
        return 0, 0
    return nargs, nargs


def _arity_message(nargs):
    if nargs is None:
        return 'expected one argument'
    if nargs == OPTIONAL:
        return 'expected at most one argument'
    if nargs == ONE_OR_MORE:
        return 'expected at least one argument'
    if nargs == 1:
        return 'expected %s argument' % nargs
    return 'expected %s arguments' % nargs


class _Plan:
    """A snapshot of the roster taken when a parse begins."""

    def __init__(self, parser):
        roster = parser._roster
        self.flags = roster.flags
        self.chars = parser.prefix_chars
        self.abbrev = parser.allow_abbrev
        self.numbers_are_values = not roster.numeric_flags
        self.positionals = [a for a in roster.actions if not a.option_strings]
        # Prefix searches run over the flags in sorted order; the rank
        # puts what they find back in declaration order for messages.
        self.alphabetical = sorted(self.flags)
        self.rank = {flag: n for n, flag in enumerate(self.flags)}

    def tokenize(self, words):
        tokens = []
        for n, text in enumerate(words):
            if text == '--':
                tokens.append(_Token(_END, text))
                tokens.extend(_Token(_VALUE, rest) for rest in words[n + 1:])
                break
            matches = self.classify(text)
            if matches:
                tokens.append(_Token(_FLAG, text, matches))
            else:
                tokens.append(_Token(_VALUE, text))
        return tokens

    # How a word is read: the first row that fits it decides.  A word the
    # table makes an option can still be passed as a value after '--'.
    #
    #   word                                      read as
    #   ---------------------------------------   ---------------------------
    #   empty, or not led by a prefix character   a value
    #   one prefix character alone ('-')          a value (the usual name
    #                                             for standard input/output)
    #   a declared flag, whole or before an '='   that flag
    #   the start of declared flags, or a short   those flags; two or more
    #   flag with more glued on ('-xvf', '-ofile') make it ambiguous
    #   a negative number, when no declared flag  a value
    #   looks like one
    #   whitespace before any '='                 a value: flag names are
    #                                             single words, so this is no
    #                                             mistyped option but text
    #                                             such as '-- {name} --'
    #   anything else                             an option the parser lacks

    def classify(self, text):
        """The readings of the word text, as (action, flag, rest) triples.

        [] makes the word a value, [(None, text, '')] an option this parser
        lacks; more than one reading makes it ambiguous.
        """
        if len(text) < 2 or text[0] not in self.chars:
            return []
        named = self._named(text)
        if named is not None:
            return [named]
        begun = self._begun(text)
        if begun:
            return begun
        if self.numbers_are_values and _looks_negative(text):
            return []
        if any(char.isspace() for char in text.partition('=')[0]):
            return []
        return [(None, text, '')]

    def _named(self, text):
        """The reading of a word that names a declared flag in full: the
        whole word, or the part before its first '=' with the value after."""
        action = self.flags.get(text)
        if action is not None:
            return action, text, ''
        name, equals, _ = text.partition('=')
        if equals and name in self.flags:
            return self.flags[name], name, text[len(name):]
        return None

    def _begun(self, text):
        """Readings of a word that names no flag in full.

        The part before any '=' may shorten one or more declared flags
        (when abbreviations are allowed), and a word led by a single
        prefix character may be a one-letter flag with the rest of the
        word glued on.  They come back in declaration order.
        """
        name = text.partition('=')[0]
        readings = {}
        if self.abbrev:
            for flag in self._beginning(name):
                readings[flag] = text[len(name):]
        if text[1] not in self.chars and text[:2] in self.flags:
            readings[text[:2]] = text[2:]
        return [(self.flags[flag], flag, rest) for flag, rest
                in sorted(readings.items(),
                          key=lambda item: self.rank[item[0]])]

    def _beginning(self, head):
        """Declared flags that start with head."""
        found = []
        for flag in self.alphabetical[_bisect_left(self.alphabetical, head):]:
            if not flag.startswith(head):
                break
            found.append(flag)
        return found


def _span(nargs, start, kinds, values_upto, next_flag):
    """The (first, last) end points a positional may reach from start.

    values_upto[p] counts VALUE tokens before p; next_flag[p] is the first
    FLAG at or after p.  Returns None when no end point is valid.
    """
    size = len(kinds)
    if nargs == REMAINDER:
        return start, size
    if nargs == PARSER:
        p = start
        while p < size and kinds[p] == _END:
            p += 1
        if p < size and kinds[p] == _VALUE:
            return p + 1, size
        return None
    fewest, most = _bounds(nargs)
    base = values_upto[start]
    first = _bisect_left(values_upto, base + fewest, start)
    last = next_flag[start]
    if most is not None:
        last = min(last, _bisect_right(values_upto, base + most, start) - 1)
    if first > last:
        return None
    return first, last


def _shares(actions, kinds, values_upto, next_flag):
    """Token counts for all of actions, or None if they cannot all fit."""
    size = len(kinds)
    # able[i][p]: actions[i:] can all take their share starting at p.
    able = [None] * len(actions) + [[True] * (size + 1)]
    for i in range(len(actions) - 1, -1, -1):
        later = able[i + 1]
        hits = [0]
        for ok in later:
            hits.append(hits[-1] + ok)
        row = []
        for p in range(size + 1):
            span = _span(actions[i].nargs, p, kinds, values_upto, next_flag)
            row.append(span is not None
                       and hits[span[1] + 1] - hits[span[0]] > 0)
        able[i] = row
    if not able[0][0]:
        return None
    counts = []
    p = 0
    for i, action in enumerate(actions):
        end = _span(action.nargs, p, kinds, values_upto, next_flag)[1]
        later = able[i + 1]
        while not later[end]:
            end -= 1
        counts.append(end - p)
        p = end
    return counts


def _fit_positionals(actions, kinds):
    """How many tokens each leading positional takes from kinds.

    The longest run of actions that can all be satisfied is served; in it
    every action, in order, takes the most tokens that still leave the
    later ones a valid share.  When the shares stop at a flag, positionals
    at the tail that got nothing are left waiting for words after it.
    """
    size = len(kinds)
    values_upto = [0]
    for kind in kinds:
        values_upto.append(values_upto[-1] + (kind == _VALUE))
    next_flag = [size] * (size + 1)
    for p in range(size - 1, -1, -1):
        next_flag[p] = p if kinds[p] == _FLAG else next_flag[p + 1]
    for count in range(len(actions), 0, -1):
        counts = _shares(actions[:count], kinds, values_upto, next_flag)
        if counts is not None:
            end = sum(counts)
            if end < size and kinds[end] == _FLAG:
                while counts and counts[-1] == 0:
                    counts.pop()
            return counts
    return []


def _positional_words(nargs, chunk):
    """The words a positional receives from its share of tokens.

    A bare '--' in the share is dropped; a sub-command drops only one that
    comes before its name, and REMAINDER keeps every word.
    """
    if nargs == REMAINDER:
        kept = chunk
    elif nargs == PARSER:
        kept = chunk[1:] if chunk and chunk[0].kind == _END else chunk
    else:
        kept = [token for token in chunk if token.kind != _END]
    return [token.text for token in kept]


# The value an action is handed, by nargs kind; any other nargs (numbers,
# '*', '+') gets _checked_list.  Each maker takes the run, the action and
# the words the action took.

def _single_or_fallback(run, action, words):
    if words:
        value = run.convert(action, words[0])
        run.vet_choice(action, value)
        return value
    # '?' with no word: the flag's const, or the positional's default.
    value = action.const if action.option_strings else action.default
    if isinstance(value, str) and not _hidden(value):
        return run.convert(action, value)
    return value


def _checked_list(run, action, words):
    if not words and not action.option_strings \
            and action.nargs == ZERO_OR_MORE:
        return [] if action.default is None else action.default
    values = [run.convert(action, word) for word in words]
    for value in values:
        run.vet_choice(action, value)
    return values


def _unchecked_list(run, action, words):
    return [run.convert(action, word) for word in words]


def _command_words(run, action, words):
    values = _unchecked_list(run, action, words)
    run.vet_choice(action, values[0])
    return values


def _nothing(run, action, words):
    return SUPPRESS


_VALUE_MAKERS = {
    None: _single_or_fallback,
    OPTIONAL: _single_or_fallback,
    REMAINDER: _unchecked_list,
    PARSER: _command_words,
    SUPPRESS: _nothing,
}


def _among(value, choices):
    """Whether value is one of choices; a str of choices is a set of
    single characters, not a text to search."""
    if isinstance(choices, str):
        return any(value == choice for choice in choices)
    return value in choices


class _Run:
    """Mutable state for a single parse call."""

    def __init__(self, parser, namespace):
        self.parser = parser
        self.namespace = namespace
        self.plan = _Plan(parser)
        self.waiting = list(self.plan.positionals)
        # Actions the command line used: every flag met, and positionals
        # that got at least one word.  Required arguments, exclusive sets
        # and the late conversion of string defaults all ask this.
        self.used = set()
        self.warned = set()       # positional dests and flags warned about
        self.leftovers = []       # tokens nobody took
        self.handed_back = []     # words a sub-command did not take
        # dest -> action, for each destination this run filled with the
        # action's string default and nothing has stored to since.
        self.unconverted = {}

    def fill_starting_values(self):
        """Give the namespace the attributes it lacks: each argument's
        default, then set_defaults() values of destinations no argument
        has.  A string default is put there as written and remembered; it
        is converted by finish() if it is still there then."""
        namespace = self.namespace
        roster = self.parser._roster
        for action in roster.actions:
            dest, default = action.dest, action.default
            if _hidden(dest) or _hidden(default) or hasattr(namespace, dest):
                continue
            setattr(namespace, dest, default)
            if isinstance(default, str):
                self.unconverted[dest] = action
        for dest, value in roster.defaults.items():
            if not hasattr(namespace, dest):
                setattr(namespace, dest, value)

    def stored(self, dest):
        """Note that dest now holds a value the parse gave it."""
        self.unconverted.pop(dest, None)

    def _tokens(self, words):
        if self.parser.fromfile_prefix_chars is not None:
            words = self.parser._expand_word_files(words)
        return self.plan.tokenize(words)

    def execute(self, words):
        self.walk(self._tokens(words))
        self.finish()
        return [token.text for token in self.leftovers]

    def execute_intermixed(self, words):
        """Parse in two walks: flags alone, then positionals alone.

        The first walk has no positional waiting, so every value token
        that no flag takes is left over.  The second walk lays the
        positionals over those values (with any '--' among them) as one
        stretch; flags this parser does not know stay out of it.  What is
        left at the end keeps the order of the command line.
        """
        positionals, self.waiting = self.waiting, []
        tokens = self._tokens(words)
        self.walk(tokens)
        first_left, self.leftovers = self.leftovers, []
        self.waiting = positionals
        self.walk([token for token in first_left if token.kind != _FLAG])
        second_left = {id(token) for token in self.leftovers}
        self.leftovers = [token for token in first_left
                          if token.kind == _FLAG or id(token) in second_left]
        self.finish()
        return [token.text for token in self.leftovers]

    def walk(self, tokens):
        """Consume tokens flag by flag.

        The values between two flags go first to the positionals still
        waiting, and what those do not take is left over.  A positional
        or a flag may take tokens past the next flag (REMAINDER does), so
        the cursor can jump over flags.
        """
        cursor = 0
        for spot, token in enumerate(tokens):
            if token.kind != _FLAG or spot < cursor:
                continue
            if cursor < spot:
                cursor = self.take_positionals(tokens, cursor)
                if cursor > spot:
                    continue
            self.leftovers.extend(tokens[cursor:spot])
            cursor = self.take_flag(tokens, spot)
        cursor = self.take_positionals(tokens, cursor)
        self.leftovers.extend(tokens[cursor:])

    def take_positionals(self, tokens, start):
        """Give waiting positionals their shares; returns the next index."""
        counts = _fit_positionals(self.waiting,
                                  [t.kind for t in tokens[start:]])
        stop = start
        for count in counts:
            action = self.waiting.pop(0)
            words = _positional_words(action.nargs,
                                      tokens[stop:stop + count])
            stop += count
            if words and action.deprecated:
                self._warn_once(action.dest,
                                f"argument '{action.dest}' is deprecated")
            self.apply(action, words, None)
        return stop

    def _warn_once(self, key, message):
        if key not in self.warned:
            self.warned.add(key)
            self.parser._warn(message)

    def take_flag(self, tokens, i):
        """Handle the flag word at i; returns the index after its values."""
        token = tokens[i]
        if len(token.matches) > 1:
            names = ', '.join(flag for _, flag, _ in token.matches)
            raise ArgumentError(None, f'ambiguous option: {token.text} '
                                      f'could match {names}')
        action, flag, rest = token.matches[0]
        if action is None:
            self.leftovers.append(token)
            return i + 1
        # The whole word is understood before any of its flags act.
        uses, open_end = self._split_flag_word(action, flag, rest)
        stop = i + 1
        if open_end is not None:
            last, last_flag = open_end
            count = self._count_following(last, tokens, stop)
            uses.append((last, last_flag,
                         [t.text for t in tokens[stop:stop + count]]))
            stop += count
        for action, flag, words in uses:
            if action.deprecated:
                self._warn_once(flag, f"option '{flag}' is deprecated")
            self.apply(action, words, flag)
        return stop

    def _split_flag_word(self, action, flag, rest):
        """Read the flags one word holds, from its first flag onward.

        Returns (uses, open_end).  uses lists (action, flag, words) for
        the flags whose values are settled inside the word; open_end is
        the (action, flag) of a last flag that is still to take its
        values from the following words, or None.  A flag that takes
        values gets the rest of the word as its one value; one that takes
        none hands the rest to the short flag its first character names
        ('-xvf' is -x, then '-vf').
        """
        if not rest:
            return [], (action, flag)
        assigned = rest[0] == '='
        value = rest[1:] if assigned else rest
        fewest, most = _bounds(action.nargs)
        if most != 0:
            if fewest > 1:
                raise ArgumentError(action, _arity_message(action.nargs))
            return [(action, flag, [value])], None
        chars = self.plan.chars
        glued = None
        if not assigned and flag[1] not in chars and rest[0] not in chars:
            glued = self.plan.flags.get(flag[0] + rest[0])
        if glued is None:
            raise ArgumentError(action, 'ignored explicit argument %r'
                                % value)
        uses, open_end = self._split_flag_word(glued, flag[0] + rest[0],
                                               rest[1:])
        return [(action, flag, [])] + uses, open_end

    def _count_following(self, action, tokens, start):
        """How many of the tokens from start the flag's action takes."""
        nargs = action.nargs
        size = len(tokens)
        if nargs == REMAINDER or nargs == PARSER:
            if nargs == PARSER and (start >= size
                                    or tokens[start].kind != _VALUE):
                raise ArgumentError(action, _arity_message(nargs))
            p = start
            while p < size and tokens[p].kind != _END:
                p += 1
            return p - start
        fewest, most = _bounds(nargs)
        p = start
        while p < size and tokens[p].kind == _VALUE:
            p += 1
        available = p - start
        if available < fewest:
            raise ArgumentError(action, _arity_message(nargs))
        return available if most is None else min(available, most)

    def apply(self, action, words, flag):
        """Hand action the value for words.

        A flag, or a positional that got words, is marked used first;
        that fails when another member of one of its exclusive sets was.
        """
        maker = _VALUE_MAKERS.get(action.nargs, _checked_list)
        value = maker(self, action, words)
        if action.option_strings or words:
            self._mark_used(action)
        if not _hidden(value):
            action(self.parser, self.namespace, value, flag)
            self.stored(action.dest)

    def _mark_used(self, action):
        for group in self.parser._roster.sets_of.get(action, ()):
            clash = [other for other in group._members
                     if other is not action and other in self.used]
            if clash:
                raise ArgumentError(action, 'not allowed with argument '
                                    + _arg_label(clash[0]))
        self.used.add(action)

    def convert(self, action, text):
        if action.type is None:
            return text
        func = self.parser._roster.meaning('type', action.type)
        if not callable(func):
            raise ArgumentError(action, f'{action.type!r} is not callable')
        try:
            return func(text)
        except ArgumentTypeError as err:
            raise ArgumentError(action, str(err))
        except (TypeError, ValueError):
            pass
        try:
            kind = action.type.__name__
        except AttributeError:
            kind = repr(action.type)
        raise ArgumentError(action, f'invalid {kind} value: {text!r}')

    def vet_choice(self, action, value):
        choices = action.choices
        if choices is None or _among(value, choices):
            return
        listed = _choice_list(choices)
        hint = ''
        if (self.parser.suggest_on_error and isinstance(value, str)
                and all(isinstance(choice, str) for choice in choices)):
            import difflib
            close = difflib.get_close_matches(value, choices, 1)
            if close:
                hint = f', maybe you meant {close[0]!r}?'
        raise ArgumentError(action, f'invalid choice: {value!r}{hint} '
                                    f'(choose from {listed})')

    def finish(self):
        """Convert the string defaults still in place, then check what had
        to be given."""
        for dest, action in self.unconverted.items():
            if action not in self.used and not action.required:
                setattr(self.namespace, dest,
                        self.convert(action, action.default))
        roster = self.parser._roster
        missing = [_arg_label(a) for a in roster.actions
                   if a.required and a not in self.used]
        if missing:
            raise ArgumentError(None, 'the following arguments are '
                                      f"required: {', '.join(missing)}")
        for group in roster.exclusives:
            if group.required and self.used.isdisjoint(group._members):
                listed = ' '.join(_arg_label(a) for a in group._members
                                  if not _hidden(a.help))
                raise ArgumentError(None, f'one of the arguments {listed} '
                                          'is required')


# ---------------------------------------------------------------------------
# Declaring arguments

# The words add_argument(action=...) understands before any register()
# call adds more.  type= has no built-in words: without one, a value is
# kept as the text it was given as.
_ACTION_WORDS = {
    'store': _StoreAction,
    'append': _AppendAction,
    'extend': _ExtendAction,
    'store_const': _StoreConstAction,
    'store_true': _StoreTrueAction,
    'store_false': _StoreFalseAction,
    'append_const': _AppendConstAction,
    'count': _CountAction,
    'help': _HelpAction,
    'version': _VersionAction,
    # Not used by add_subparsers(); code outside the module finds the
    # sub-command class under this word through _registries.
    'parsers': _SubParsersAction,
}


class _Roster:
    """Shared bookkeeping for a parser and the groups made from it.

    Group membership is kept here, not in the groups: each action has the
    help section it is listed in and the exclusive sets it belongs to, and
    a group's member list is read off the declared actions.
    """

    def __init__(self):
        self.parser = None
        self.actions = []         # in the order they were declared
        self.flags = {}           # flag text -> action
        self.sections = []        # _TitledGroup, in help order
        self.exclusives = []      # _ExclusiveSet
        self.section_of = {}      # action -> _TitledGroup
        self.sets_of = {}         # action -> [_ExclusiveSet]
        self.defaults = {}        # from set_defaults()
        self.numeric_flags = False
        # register() meanings: registry name -> {word: object}
        self.words = {'action': dict(_ACTION_WORDS)}

    def meaning(self, registry, given):
        """The callable that action= or type= `given` stands for.

        A callable stands for itself.  Anything else is a word and means
        what register() (or the built-in action words) put under it in
        that registry; a word nobody defined gives None.
        """
        if callable(given):
            return given
        table = self.words.get(registry, {})
        try:
            return table.get(given)
        except TypeError:         # unhashable: it cannot be a word
            return None

    def enter(self, action, section, sets):
        """Declare action, listed in section and belonging to sets."""
        taken = [flag for flag in action.option_strings if flag in self.flags]
        if taken:
            if section.conflict_handler != 'resolve':
                plural = 's' if len(taken) > 1 else ''
                raise ArgumentError(action, f'conflicting option '
                                            f"string{plural}: "
                                            f"{', '.join(taken)}")
            for flag in taken:
                self._give_up(flag)
        self.actions.append(action)
        self.section_of[action] = section
        self.sets_of[action] = list(sets)
        for flag in action.option_strings:
            self.flags[flag] = action
            self.numeric_flags = self.numeric_flags or _looks_negative(flag)

    def _give_up(self, flag):
        # 'resolve': the older action loses the flag, and is forgotten once
        # it has none left.
        older = self.flags.pop(flag)
        older.option_strings.remove(flag)
        if not older.option_strings and older in self.section_of:
            self.actions.remove(older)
            del self.section_of[older]
            del self.sets_of[older]

    def members(self, group):
        """The declared actions listed in a section or in an exclusive set."""
        return [action for action in self.actions
                if self.section_of[action] is group
                or group in self.sets_of[action]]


# Checks a new action passes before it is filed, in this order.  Each takes
# the roster, the action and the action= value that was asked for.

def _positional_takes_words(roster, action, requested):
    if action.nargs == 0 and not action.option_strings:
        raise ValueError('action %r is not valid for positional arguments'
                         % (requested,))


def _type_is_usable(roster, action, requested):
    if action.type is None:
        return
    if action.type is FileType:
        raise TypeError('%r is a FileType class object, instance of it '
                        'must be passed' % (action.type,))
    if not callable(roster.meaning('type', action.type)):
        raise TypeError('%r is not callable' % (action.type,))


def _metavar_fits(roster, action, requested):
    # Raises ValueError for an unknown nargs or a metavar tuple whose
    # length does not suit it.
    _spell_values(action.nargs, action.metavar)


def _help_expands(roster, action, requested):
    if action.help:
        _check_help_text(
            lambda: roster.parser._new_formatter()._expanded_help(action))


_DECLARATION_CHECKS = (_positional_takes_words, _type_is_usable,
                       _metavar_fits, _help_expands)


def _check_help_text(expand):
    """Run expand(), which fills in a help text, at declaration time, so
    that a text %-formatting cannot fill (an unknown name, a bad
    conversion, a lone '%') is refused then and not when help is shown.
    The formatting error is kept as the cause."""
    try:
        expand()
    except (KeyError, TypeError, ValueError) as exc:
        raise ValueError('badly formed help string') from exc


_INHERIT = object()


class _ArgumentHost:
    """The add_argument() side, used by parsers and groups alike."""

    def __init__(self, roster, description, prefix_chars, argument_default,
                 conflict_handler):
        if conflict_handler not in ('error', 'resolve'):
            raise ValueError('invalid conflict_resolution value: %r'
                             % (conflict_handler,))
        self._roster = roster
        self.description = description
        self.prefix_chars = prefix_chars
        self.argument_default = argument_default
        self.conflict_handler = conflict_handler

    def _file(self, action):
        """Declare action in the section and sets this host puts it in."""
        section, sets = self._placement(action)
        if sets and action.required:
            raise ValueError('mutually exclusive arguments must be optional')
        self._roster.enter(action, section, sets)
        return action

    def register(self, registry_name, value, object):
        """Name object so add_argument(action=value or type=value) finds it."""
        self._roster.words.setdefault(registry_name, {})[value] = object

    # Completion and configuration tools outside the standard library read
    # a parser's declarations through these names.  Each is a live view of
    # the shared roster, so a group answers as its parser does.

    @property
    def _actions(self):
        """Every declared action, in declaration order."""
        return self._roster.actions

    @property
    def _option_string_actions(self):
        """Flag text -> the action it belongs to."""
        return self._roster.flags

    @property
    def _registries(self):
        """Registry name -> {word: object}, as register() fills it."""
        return self._roster.words

    def _registry_get(self, registry_name, value, default=None):
        """What value names in the registry (see register()), or default.
        An action of None is the 'store' word, as for add_argument()."""
        if value is None and registry_name == 'action':
            value = 'store'
        return self._roster.words.get(registry_name, {}).get(value, default)

    def set_defaults(self, **kwargs):
        """Set starting values for destinations, with or without arguments."""
        roster = self._roster
        roster.defaults.update(kwargs)
        for action in roster.actions:
            action.default = kwargs.get(action.dest, action.default)

    def get_default(self, dest):
        """Return the starting value of dest."""
        declared = (action.default for action in self._roster.actions
                    if action.dest == dest and action.default is not None)
        return next(declared, self._roster.defaults.get(dest))

    def add_argument(self, *name_or_flags, **kwargs):
        """Declare a positional ('name') or an option ('-f', '--flag').

        Returns the Action made for it.
        """
        settings = dict(kwargs)
        chars = self.prefix_chars
        lone = name_or_flags[0] if len(name_or_flags) == 1 else None
        if not name_or_flags or (lone is not None
                                 and not (lone and lone[0] in chars)):
            self._positional_settings(name_or_flags, settings)
        else:
            self._option_settings(name_or_flags, settings)

        if 'default' not in settings:
            # set_defaults() wins over the parser-wide argument_default.
            preset = self._roster.defaults
            if settings['dest'] in preset or self.argument_default is not None:
                settings['default'] = preset.get(settings['dest'],
                                             self.argument_default)

        # No action (or action=None) means the 'store' word, so that a
        # register() of 'store' changes the default as well.
        requested = settings.pop('action', None)
        if requested is None:
            requested = 'store'
        maker = self._roster.meaning('action', requested)
        if not callable(maker):
            raise ValueError('unknown action %r' % (requested,))
        action = maker(**settings)
        for check in _DECLARATION_CHECKS:
            check(self._roster, action, requested)
        return self._file(action)

    def _positional_settings(self, names, settings):
        if names and 'dest' in settings:
            raise TypeError('dest supplied twice for positional argument, '
                            'did you mean metavar?')
        if names:
            dest = names[0]
        elif 'dest' in settings:
            dest = settings.pop('dest')
        else:
            raise TypeError("add_argument() missing 1 required positional "
                            "argument: 'dest'")
        if 'required' in settings:
            raise TypeError("'required' is an invalid argument for "
                            "positionals")
        if settings.get('nargs') not in (OPTIONAL, ZERO_OR_MORE, REMAINDER,
                                     SUPPRESS):
            settings['required'] = True
        settings['dest'] = dest
        settings['option_strings'] = []

    def _option_settings(self, flags, settings):
        chars = self.prefix_chars
        for flag in flags:
            if not flag or flag[0] not in chars:
                raise ValueError(f'invalid option string {flag!r}: must '
                                 f'start with a character {chars!r}')
        dest = settings.pop('dest', None)
        if dest is None:
            longs = [f for f in flags if len(f) > 1 and f[1] in chars]
            dest = (longs[0] if longs else flags[0]).lstrip(chars)
            if not dest:
                raise ValueError('dest= is required for options like %r'
                                 % (flags[-1],))
            dest = dest.replace('-', '_')
        settings['dest'] = dest
        settings['option_strings'] = list(flags)

    def add_argument_group(self, *args, **kwargs):
        """Start a titled block of the help; returns it for add_argument()."""
        if 'prefix_chars' in kwargs:
            import warnings
            warnings.warn('the prefix_chars argument of add_argument_group() '
                          'is deprecated', DeprecationWarning, stacklevel=2)
        group = _TitledGroup(self, *args, **kwargs)
        self._roster.sections.append(group)
        return group

    def add_mutually_exclusive_group(self, *, required=False):
        """Arguments of which the command line may use only one."""
        group = _ExclusiveSet(self, required)
        self._roster.exclusives.append(group)
        return group


class _TitledGroup(_ArgumentHost):
    """Returned by add_argument_group(): a heading in help over arguments."""

    def __init__(self, host, title=None, description=None, *,
                 prefix_chars=_INHERIT, argument_default=_INHERIT,
                 conflict_handler=_INHERIT):
        super().__init__(
            host._roster, description,
            host.prefix_chars if prefix_chars is _INHERIT else prefix_chars,
            host.argument_default if argument_default is _INHERIT
            else argument_default,
            host.conflict_handler if conflict_handler is _INHERIT
            else conflict_handler)
        self.title = title

    @property
    def _members(self):
        return self._roster.members(self)

    def _placement(self, action):
        return self, []

    def add_argument_group(self, *args, **kwargs):
        import warnings
        warnings.warn('Nesting argument groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_argument_group(*args, **kwargs)


class _ExclusiveSet(_ArgumentHost):
    """From add_mutually_exclusive_group(): members exclude each other."""

    def __init__(self, host, required=False):
        super().__init__(host._roster, None, host.prefix_chars,
                         host.argument_default, host.conflict_handler)
        self.title = None
        self.required = required
        self._home = host

    @property
    def _members(self):
        return self._roster.members(self)

    def _placement(self, action):
        section, sets = self._home._placement(action)
        return section, sets + [self]

    def add_argument_group(self, *args, **kwargs):
        import warnings
        warnings.warn('Nesting argument groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_argument_group(*args, **kwargs)

    def add_mutually_exclusive_group(self, *, required=False):
        import warnings
        warnings.warn('Nesting mutually exclusive groups is deprecated.',
                      DeprecationWarning, stacklevel=2)
        return super().add_mutually_exclusive_group(required=required)


def _default_prog():
    """prog worked out from sys.argv[0] and how Python was started."""
    argv0 = _sys.argv[0] if _sys.argv else ''
    main = _sys.modules.get('__main__')
    launched_as = getattr(main, '__spec__', None)
    if launched_as is None:
        return _os.path.basename(argv0)
    python = _os.path.basename(_sys.executable)
    if launched_as.name != '__main__':
        return '%s -m %s' % (python, launched_as.name.removesuffix('.__main__'))
    return '%s %s' % (python, argv0)


class ArgumentParser(_ArgumentHost):
    """Turns command-line words into a Namespace.

    prog is the program name in messages (by default worked out from how
    Python was started); usage replaces the generated usage line;
    description and epilog frame the help; parents lend their arguments;
    formatter_class lays out help; prefix_chars start flags;
    fromfile_prefix_chars mark words naming files of further words;
    argument_default applies to every argument without a default;
    conflict_handler is 'error' or 'resolve'; add_help adds -h/--help;
    allow_abbrev accepts unambiguous starts of long flags; exit_on_error
    chooses between exiting with a message and raising ArgumentError;
    suggest_on_error proposes the closest choice for a mistyped one.
    """

    def __init__(self, prog=None, usage=None, description=None, epilog=None,
                 parents=[], formatter_class=HelpFormatter, prefix_chars='-',
                 fromfile_prefix_chars=None, argument_default=None,
                 conflict_handler='error', add_help=True, allow_abbrev=True,
                 exit_on_error=True, *, suggest_on_error=False, color=True):
        roster = _Roster()
        super().__init__(roster, description, prefix_chars, argument_default,
                         conflict_handler)
        roster.parser = self
        self.prog = _default_prog() if prog is None else prog
        self.usage = usage
        self.epilog = epilog
        self.formatter_class = formatter_class
        self.fromfile_prefix_chars = fromfile_prefix_chars
        self.add_help = add_help
        self.allow_abbrev = allow_abbrev
        self.exit_on_error = exit_on_error
        self.suggest_on_error = suggest_on_error
        self.color = color
        self._runs = []
        self._commands = None
        self._positional_section = self.add_argument_group(
            'positional arguments')
        self._option_section = self.add_argument_group('options')
        if add_help:
            lead = '-' if '-' in prefix_chars else prefix_chars[0]
            self.add_argument(lead + 'h', lead * 2 + 'help', action='help',
                              default=SUPPRESS,
                              help='show this help message and exit')
        for parent in parents:
            if not isinstance(parent, ArgumentParser):
                raise TypeError('parents must be a list of ArgumentParser')
            self._inherit(parent)

    def __repr__(self):
        return _repr_with(self, [
            (name, getattr(self, name)) for name in
            ('prog', 'usage', 'description', 'formatter_class',
             'conflict_handler', 'add_help')])

    # -- declaring ----------------------------------------------------------

    def _placement(self, action):
        if action.option_strings:
            return self._option_section, []
        return self._positional_section, []

    def _inherit(self, parent):
        """Declare here every argument of parent, placed as it is there.

        Each host of parent (parent itself, a section, an exclusive set)
        has an image here: this parser; this parser's section with the
        same title, or a new one after its own; a new exclusive set inside
        the image of the set's home.  All images are made first, in
        parent's order, so that help and usage keep that order even for
        empty sections and sets.  An action is then entered with the
        images of the section and sets parent's roster records for it,
        under the usual conflict handling; parent's set_defaults() values
        come along last.
        """
        mine, theirs = self._roster, parent._roster
        # Sections by title; should two share one, the first takes the
        # parent's section of that title.
        titled = {}
        for section in mine.sections:
            titled.setdefault(section.title, section)
        images = {parent: self}

        def image(host):
            made = images.get(host)
            if made is not None:
                return made
            if isinstance(host, _ExclusiveSet):
                made = _ExclusiveSet(image(host._home), host.required)
                mine.exclusives.append(made)
            else:
                made = titled.get(host.title)
                if made is None:
                    made = titled[host.title] = self.add_argument_group(
                        title=host.title, description=host.description,
                        conflict_handler=host.conflict_handler)
            images[host] = made
            return made

        for host in _chain(theirs.sections, theirs.exclusives):
            image(host)
        for action in theirs.actions:
            mine.enter(action, image(theirs.section_of[action]),
                       [image(group) for group in theirs.sets_of[action]])
        mine.defaults.update(theirs.defaults)

    def add_subparsers(self, *, title=None, description=None, prog=None,
                       parser_class=None, action=None, **settings):
        """Add the sub-command positional; returns it for add_parser().

        settings (dest, required, help, metavar) go to the action.  Its
        help entry is listed under a heading of its own when title or
        description is given (the heading is 'subcommands' without a
        title), otherwise among the positional arguments.
        """
        if self._commands is not None:
            raise ValueError('cannot have multiple subparser arguments')
        if action is None:
            kind = _SubParsersAction
        else:
            kind = self._roster.meaning('action', action)
            if not callable(kind):
                raise ValueError('unknown action %r' % (action,))
        if prog is None:
            prog = self._commands_prog()
        commands = kind(option_strings=[], prog=prog,
                        parser_class=parser_class or type(self), **settings)
        if title is None and description is None:
            listing = self._positional_section
        else:
            listing = self.add_argument_group(
                'subcommands' if title is None else title, description)
        listing._file(commands)
        self._commands = commands
        return commands

    def _commands_prog(self):
        """The start of each sub-command's prog: the usage text of this
        parser's positionals so far, after its own prog, unprefixed."""
        earlier = [a for a in self._roster.actions if not a.option_strings]
        formatter = self._new_formatter()
        return formatter._built_usage(earlier, self._roster.exclusives, '',
                                      formatter._width)

    # -- parsing ------------------------------------------------------------

    def parse_args(self, args=None, namespace=None):
        """A Namespace for args (sys.argv[1:] when None); extras fail."""
        namespace, extras = self.parse_known_args(args, namespace)
        if extras:
            self._reject(extras)
        return namespace

    def parse_known_args(self, args=None, namespace=None):
        """As parse_args, but extra words come back: (namespace, extras)."""
        return self._parse_words(args, namespace, _Run.execute)

    def parse_intermixed_args(self, args=None, namespace=None):
        """parse_args where options may sit between words of positionals."""
        namespace, extras = self.parse_known_intermixed_args(args, namespace)
        if extras:
            self._reject(extras)
        return namespace

    def parse_known_intermixed_args(self, args=None, namespace=None):
        """parse_known_args where options may sit between positional words."""
        for action in self._roster.actions:
            if not action.option_strings and action.nargs in (PARSER,
                                                              REMAINDER):
                raise TypeError('parse_intermixed_args: positional arg with '
                                'nargs=%s' % action.nargs)
        for group in self._roster.exclusives:
            if any(not a.option_strings for a in group._members):
                raise TypeError('parse_intermixed_args: positional in '
                                'mutuallyExclusiveGroup')
        return self._parse_words(args, namespace, _Run.execute_intermixed)

    def convert_arg_line_to_args(self, arg_line):
        """Split a line of an @file into arguments: here, just the line."""
        return [arg_line]

    def _reject(self, extras):
        message = 'unrecognized arguments: %s' % ' '.join(extras)
        if self.exit_on_error:
            self.error(message)
        raise ArgumentError(None, message)

    def _parse_words(self, args, namespace, how):
        words = _sys.argv[1:] if args is None else list(args)
        if namespace is None:
            namespace = Namespace()
        run = _Run(self, namespace)
        run.fill_starting_values()
        self._runs.append(run)
        try:
            extras = how(run, words)
        except ArgumentError as err:
            if not self.exit_on_error:
                raise
            self.error(str(err))
        finally:
            self._runs.remove(run)
        return namespace, extras + run.handed_back

    def _active_run(self, namespace):
        for run in reversed(self._runs):
            if run.namespace is namespace:
                return run
        return self._runs[-1] if self._runs else None

    def _expand_word_files(self, words):
        expanded = []
        for word in words:
            if not word or word[0] not in self.fromfile_prefix_chars:
                expanded.append(word)
                continue
            try:
                with open(word[1:], encoding=_sys.getfilesystemencoding(),
                          errors=_sys.getfilesystemencodeerrors()) as source:
                    content = source.read()
            except OSError as err:
                raise ArgumentError(None, str(err))
            inner = []
            for line in content.splitlines():
                inner.extend(self.convert_arg_line_to_args(line))
            expanded.extend(self._expand_word_files(inner))
        return expanded

    # -- messages -----------------------------------------------------------

    def _new_formatter(self):
        return self.formatter_class(prog=self.prog)

    def format_usage(self):
        formatter = self._new_formatter()
        formatter._put_usage(self.usage, self._roster.actions,
                             self._roster.exclusives)
        return formatter.format_help()

    def format_help(self):
        formatter = self._new_formatter()
        formatter._put_usage(self.usage, self._roster.actions,
                             self._roster.exclusives)
        formatter._put_prose(self.description)
        for section in self._roster.sections:
            formatter._put_section(section.title, section.description,
                                   section._members)
        formatter._put_prose(self.epilog)
        return formatter.format_help()

    def print_usage(self, file=None):
        _show(self.format_usage(), _sys.stdout if file is None else file)

    def print_help(self, file=None):
        _show(self.format_help(), _sys.stdout if file is None else file)

    def _warn(self, message):
        # A warning is advice: a stderr that cannot take it does not stop
        # the parse.
        try:
            _show(f'{self.prog}: warning: {message}\n', _sys.stderr)
        except OSError:
            pass

    def exit(self, status=0, message=None):
        """Write message to stderr, if given, and raise SystemExit(status)."""
        # The exit with its status happens even when stderr fails to take
        # the message (a reader that went away, a closed descriptor);
        # error(), --help and --version call it from a finally clause, so
        # a failed write of their own ends the same way.
        try:
            if message:
                _show(message, _sys.stderr)
        finally:
            _sys.exit(status)

    def error(self, message):
        """Report message with the usage on stderr; exit with status 2."""
        try:
            self.print_usage(_sys.stderr)
        finally:
            self.exit(2, f'{self.prog}: error: {message}\n')
