"""Command-line option parsing with declared options.

An OptionParser holds Option objects, each naming one or more option
strings ("-f", "--file") and an action to take when the option is seen.
parse_args() walks the argument list, runs those actions on a Values
object and returns it with the arguments left over.  Errors print the
usage line and a message on standard error and exit with status 2.
"""

# Design
#
# Options.  An Option keeps its strings in one list, short strings first
# (_strings), and its attributes as plain instance attributes.  The
# constructor fills every attribute from the keywords, then validates them
# against the action's profile: which actions take a type, a const, nargs
# or a callback are class-level tuples that subclasses extend.  Extra
# attributes an action cannot use are refused from the table _EXTRAS.
# Running an action goes through take_action(), the documented hook for
# subclasses, which looks the action up in _ACTION_RUNNERS.  Converting
# a value looks its type up in TYPE_CHECKER, where each numeric type has
# a reader of its own that names the type in its error; the public
# check_builtin() forwards to the reader for option.type.
#
# Containers.  OptionParser and OptionGroup share the OptionContainer base:
# a list of the options added to it (option_list) and one dict shared by
# the parser and all its groups (_by_string: every option string to its
# Option), with `defaults`, the dest-to-default dict, shared the same way.
# A new option claims its strings from that dict; with conflict_handler
# "resolve" an older holder gives the string up (Option._give_up) and
# leaves its container once it holds no strings.  Each class lists what
# it holds, then how it is changed, then what it produces.  A heading
# with a body one level in (the parser's "Options", a group's title) is
# written by _with_heading().
#
# Parsing.  parse_args() keeps the documented state on the parser (rargs:
# arguments still to read, largs: positional arguments kept so far, values)
# so callbacks can read and change it.  Each argument is classified by
# _kind_of() and handled on its own; a value attached to an option
# ("--file=x", "-fx") is handed to _value_for() with the arguments that
# follow, so rargs only ever shrinks.  String defaults are converted
# through check_value() when get_default_values() builds the Values.
#
# Help.  A HelpFormatter measures every option's label once
# (store_option_strings) to pick the column where help text starts, then
# writes each option as a label padded to that column followed by its
# wrapped help; descriptions and epilogs are paragraphs at the current
# indent (_block).  IndentedHelpFormatter writes "Usage: ..." and
# "Options:" headings; TitledHelpFormatter underlines its headings.

import os
import sys
import textwrap

__all__ = [
    "Option", "make_option", "SUPPRESS_HELP", "SUPPRESS_USAGE", "Values",
    "OptionContainer", "OptionGroup", "OptionParser", "HelpFormatter",
    "IndentedHelpFormatter", "TitledHelpFormatter", "OptParseError",
    "OptionError", "OptionConflictError", "OptionValueError",
    "BadOptionError", "AmbiguousOptionError", "check_builtin",
    "check_choice",
]

SUPPRESS_HELP = "SUPPRESSHELP"
SUPPRESS_USAGE = "SUPPRESSUSAGE"


class _Unset:
    """Marks an Option whose default was not given."""

    __slots__ = ()

    def __repr__(self):
        return "NO_DEFAULT"

    def __reduce__(self):
        return "NO_DEFAULT"


NO_DEFAULT = _Unset()


class OptParseError(Exception):
    def __init__(self, msg):
        Exception.__init__(self, msg)
        self.msg = msg

    def __str__(self):
        return self.msg


class OptionError(OptParseError):
    """An Option was built with bad strings or attributes."""

    def __init__(self, msg, option):
        OptParseError.__init__(self, msg)
        # The option's strings as they stand now; a half-built option may
        # have none yet, and then the message stands alone.
        self.option_label = str(option)

    def __str__(self):
        label = self.option_label
        return f"option {label}: {self.msg}" if label else self.msg


class OptionConflictError(OptionError):
    """An option string is already taken by another option."""


class OptionValueError(OptParseError):
    """A value given on the command line cannot be used."""


class BadOptionError(OptParseError):
    """The command line names an option the parser does not know."""

    def __init__(self, opt_str):
        self.given = opt_str
        OptParseError.__init__(self, self._explain())

    def _explain(self):
        return f"no such option: {self.given}"


class AmbiguousOptionError(BadOptionError):
    """An abbreviated long option fits more than one option."""

    def __init__(self, opt_str, possibilities):
        self.candidates = list(possibilities)
        BadOptionError.__init__(self, opt_str)

    def _explain(self):
        listed = ", ".join(self.candidates)
        return f"ambiguous option: {self.given} ({listed}?)"


def _refuse(opt, word, value):
    return OptionValueError(f"option {opt}: invalid {word} value: {value!r}")


def _read_int(option, opt, value):
    # A leading zero picks the base from the character after it: x/X for
    # hexadecimal, b/B for binary, anything else octal.  Text without a
    # leading zero, and "0" itself, is read as decimal.
    base = 10
    if len(value) > 1 and value[0] == "0":
        base = 16 if value[1] in "xX" else 2 if value[1] in "bB" else 8
    try:
        return int(value, base)
    except ValueError:
        raise _refuse(opt, "integer", value) from None


def _read_float(option, opt, value):
    try:
        return float(value)
    except ValueError:
        raise _refuse(opt, "floating-point", value) from None


def _read_complex(option, opt, value):
    try:
        return complex(value)
    except ValueError:
        raise _refuse(opt, "complex", value) from None


def check_builtin(option, opt, value):
    # The public entry for the three numeric types: forwards to the
    # checker of option.type.
    kind = option.type
    if kind == "int":
        return _read_int(option, opt, value)
    if kind == "float":
        return _read_float(option, opt, value)
    if kind == "complex":
        return _read_complex(option, opt, value)
    raise ValueError(f"check_builtin() has no conversion to {kind!r}")


def check_choice(option, opt, value):
    if value in option.choices:
        return value
    listed = ", ".join(map(repr, option.choices))
    raise OptionValueError(
        f"option {opt}: invalid choice: {value!r} (choose from {listed})")


# What each built-in action does once the value is converted.

def _run_store(option, dest, opt, value, values, parser):
    setattr(values, dest, value)


def _run_store_const(option, dest, opt, value, values, parser):
    setattr(values, dest, option.const)


def _run_store_true(option, dest, opt, value, values, parser):
    setattr(values, dest, True)


def _run_store_false(option, dest, opt, value, values, parser):
    setattr(values, dest, False)


def _run_append(option, dest, opt, value, values, parser):
    values.ensure_value(dest, []).append(value)


def _run_append_const(option, dest, opt, value, values, parser):
    values.ensure_value(dest, []).append(option.const)


def _run_count(option, dest, opt, value, values, parser):
    setattr(values, dest, values.ensure_value(dest, 0) + 1)


def _run_callback(option, dest, opt, value, values, parser):
    extra = option.callback_args or ()
    named = option.callback_kwargs or {}
    option.callback(option, opt, value, parser, *extra, **named)


def _run_help(option, dest, opt, value, values, parser):
    parser.print_help()
    parser.exit()


def _run_version(option, dest, opt, value, values, parser):
    parser.print_version()
    parser.exit()


_ACTION_RUNNERS = {
    "store": _run_store,
    "store_const": _run_store_const,
    "store_true": _run_store_true,
    "store_false": _run_store_false,
    "append": _run_append,
    "append_const": _run_append_const,
    "count": _run_count,
    "callback": _run_callback,
    "help": _run_help,
    "version": _run_version,
}

# Attributes only some actions may carry: the attribute, the name of the
# Option class attribute listing those actions (or the one action), and
# the complaint when another action is given one.
_EXTRAS = (
    ("const", "CONST_ACTIONS",
     "'const' must not be supplied for action {action!r}"),
    ("nargs", "TYPED_ACTIONS",
     "'nargs' must not be supplied for action {action!r}"),
    ("callback", None,
     "callback supplied ({value!r}) for non-callback option"),
    ("callback_args", None, "callback_args supplied for non-callback option"),
    ("callback_kwargs", None,
     "callback_kwargs supplied for non-callback option"),
)


class Option:
    """One command-line option: its strings, its action and its value."""

    ATTRS = ["action", "type", "dest", "default", "nargs", "const",
             "choices", "callback", "callback_args", "callback_kwargs",
             "help", "metavar"]

    ACTIONS = ("store", "store_const", "store_true", "store_false",
               "append", "append_const", "count", "callback", "help",
               "version")
    # Actions that write to values.<dest>.
    STORE_ACTIONS = ("store", "store_const", "store_true", "store_false",
                     "append", "append_const", "count")
    # Actions that may take a typed value, and those that always do.
    TYPED_ACTIONS = ("store", "append", "callback")
    ALWAYS_TYPED_ACTIONS = ("store", "append")
    CONST_ACTIONS = ("store_const", "append_const")

    TYPES = ("string", "int", "float", "complex", "choice")
    TYPE_CHECKER = {
        "int": _read_int,
        "float": _read_float,
        "complex": _read_complex,
        "choice": check_choice,
    }

    def __init__(self, *opts, **attrs):
        self._strings = []
        self._collect_strings(opts)
        unknown = sorted(set(attrs) - set(self.ATTRS))
        if unknown:
            raise OptionError(
                f"invalid keyword arguments: {', '.join(unknown)}", self)
        for name in self.ATTRS:
            setattr(self, name, attrs.get(name))
        if "default" not in attrs:
            self.default = NO_DEFAULT
        self._validate()

    def _collect_strings(self, opts):
        if not opts:
            raise TypeError("at least one option string must be supplied")
        shorts, longs = [], []
        for opt in opts:
            if len(opt) < 2:
                problem = (f"invalid option string {opt!r}: "
                           f"must be at least two characters long")
            elif len(opt) == 2:
                ok = opt[0] == "-" and opt[1] != "-"
                problem = None if ok else (
                    f"invalid short option string {opt!r}: must be of "
                    f"the form -x, (x any non-dash char)")
            else:
                ok = opt[:2] == "--" and opt[2] != "-"
                problem = None if ok else (
                    f"invalid long option string {opt!r}: must start "
                    f"with --, followed by non-dash")
            if problem:
                # The message names the strings accepted so far.
                self._strings = shorts + longs
                raise OptionError(problem, self)
            (shorts if len(opt) == 2 else longs).append(opt)
        self._strings = shorts + longs

    @staticmethod
    def _type_name(given):
        # The classes int, float, complex and str stand for their names;
        # "str" is another spelling of "string".
        name = given.__name__ if isinstance(given, type) else given
        return "string" if name == "str" else name

    def _validate(self):
        """Check the attributes together and fill in the implied ones;
        the first problem found is raised as OptionError."""
        if self.action is None:
            self.action = "store"
        action = self.action
        if action not in self.ACTIONS:
            raise OptionError(f"invalid action: {action!r}", self)

        if self.type is not None:
            self.type = self._type_name(self.type)
            if self.type not in self.TYPES:
                raise OptionError(f"invalid option type: {self.type!r}",
                                  self)
            if action not in self.TYPED_ACTIONS:
                raise OptionError(
                    f"must not supply a type for action {action!r}", self)
        elif action in self.ALWAYS_TYPED_ACTIONS:
            self.type = "string" if self.choices is None else "choice"

        if self.type == "choice":
            if self.choices is None:
                raise OptionError(
                    "must supply a list of choices for type 'choice'", self)
            if not isinstance(self.choices, (list, tuple)):
                raise OptionError(
                    f"choices must be a list of strings "
                    f"('{type(self.choices).__name__}' supplied)", self)
        elif self.choices is not None:
            raise OptionError(
                f"must not supply choices for type {self.type!r}", self)

        if self.dest is None and (self.type is not None
                                  or action in self.STORE_ACTIONS):
            self.dest = self._dest_from_strings()

        for name, allowed, complaint in _EXTRAS:
            value = getattr(self, name)
            if value is None:
                continue
            permitted = (getattr(self, allowed) if allowed
                         else ("callback",))
            if action not in permitted:
                raise OptionError(
                    complaint.format(action=action, value=value), self)

        if self.nargs is None and action in self.TYPED_ACTIONS:
            self.nargs = 1
        if action == "callback":
            self._validate_callback()

    def _dest_from_strings(self):
        # "--foo-bar" gives foo_bar; with no long string, the letter of
        # the first short one.
        long = self._first_long()
        if long is None:
            return self._strings[0][1]
        return long[2:].replace("-", "_")

    def _validate_callback(self):
        if not callable(self.callback):
            raise OptionError(f"callback not callable: {self.callback!r}",
                              self)
        for name, wanted in (("callback_args", tuple),
                             ("callback_kwargs", dict)):
            given = getattr(self, name)
            if given is not None and not isinstance(given, wanted):
                raise OptionError(
                    f"{name}, if supplied, must be a {wanted.__name__}: "
                    f"not {given!r}", self)

    def _give_up(self, opt_str):
        """Lose opt_str to a newer option; leave the container when no
        string is left."""
        self._strings.remove(opt_str)
        if not self._strings:
            self._owner.option_list.remove(self)

    # What the option reports about itself.

    def takes_value(self):
        return self.type is not None

    def get_opt_string(self):
        return self._first_long() or self._strings[0]

    def _first_long(self):
        return next((s for s in self._strings if len(s) > 2), None)

    def __str__(self):
        return "/".join(self._strings)

    def __repr__(self):
        return f"<{type(self).__name__} at 0x{id(self):x}: {self}>"

    # Acting on the command line: process() converts what the parser
    # gathered, then runs the action.

    def process(self, opt, value, values, parser):
        self.take_action(self.action, self.dest, opt,
                         self.convert_value(opt, value), values, parser)

    def take_action(self, action, dest, opt, value, values, parser):
        try:
            runner = _ACTION_RUNNERS[action]
        except KeyError:
            raise ValueError(f"unknown action {action!r}") from None
        runner(self, dest, opt, value, values, parser)

    def convert_value(self, opt, value):
        # The parser hands over one string, or a tuple of nargs strings
        # whose members are checked one by one.
        if value is None or self.nargs == 1:
            return value if value is None else self.check_value(opt, value)
        return tuple(self.check_value(opt, part) for part in value)

    def check_value(self, opt, value):
        # Types without a checker ("string" and no type) keep the text.
        if self.type not in self.TYPE_CHECKER:
            return value
        return self.TYPE_CHECKER[self.type](self, opt, value)


make_option = Option


class Values:
    """The attributes set by parsing: one per option destination."""

    def __init__(self, defaults=None):
        if defaults:
            for name, value in defaults.items():
                setattr(self, name, value)

    def __str__(self):
        return str(self.__dict__)

    def __repr__(self):
        return f"<{type(self).__name__} at 0x{id(self):x}: {self}>"

    def __eq__(self, other):
        if isinstance(other, Values):
            return self.__dict__ == other.__dict__
        if isinstance(other, dict):
            return self.__dict__ == other
        return NotImplemented

    __hash__ = None

    def ensure_value(self, attr, value):
        """Set attr to value unless it is already set to something other
        than None; return the attribute."""
        if getattr(self, attr, None) is None:
            setattr(self, attr, value)
        return getattr(self, attr)


def _lone_instance(args, kwargs, wanted):
    """The single positional argument of add_option() or
    add_option_group() when it is a ready-made object of class wanted."""
    if kwargs or len(args) != 1:
        raise TypeError("invalid arguments")
    if not isinstance(args[0], wanted):
        raise TypeError(f"not an {wanted.__name__} instance: {args[0]!r}")
    return args[0]


class OptionContainer:
    """What OptionParser and OptionGroup have in common: a list of options
    whose strings are entered in a dict shared with the parser."""

    def __init__(self, option_class, conflict_handler, description):
        self.option_list = []
        self.option_class = option_class
        self.set_conflict_handler(conflict_handler)
        self.set_description(description)

    # Looking options up by string.

    def get_option(self, opt_str):
        return self._by_string.get(opt_str)

    def has_option(self, opt_str):
        return opt_str in self._by_string

    # Adding and removing options.

    def add_option(self, *args, **kwargs):
        """Add an Option, or build one from option strings and keyword
        attributes with option_class; return the option."""
        if args and isinstance(args[0], str):
            option = self.option_class(*args, **kwargs)
        else:
            option = _lone_instance(args, kwargs, Option)
        self._enter_strings(option)
        option._owner = self
        self.option_list.append(option)
        if option.dest is not None:
            self._note_default(option.dest, option.default)
        return option

    def add_options(self, option_list):
        for option in option_list:
            self.add_option(option)

    def _enter_strings(self, option):
        taken = [s for s in option._strings if s in self._by_string]
        if taken:
            if self.conflict_handler == "error":
                raise OptionConflictError(
                    "conflicting option string(s): " + ", ".join(taken),
                    option)
            # "resolve": the newer option takes the strings over.
            for s in taken:
                self._by_string.pop(s)._give_up(s)
        for s in option._strings:
            self._by_string[s] = option

    def _note_default(self, dest, default):
        if default is not NO_DEFAULT:
            self.defaults[dest] = default
        elif dest not in self.defaults:
            # None only when no earlier option or set_default() gave one.
            self.defaults[dest] = None

    def remove_option(self, opt_str):
        if opt_str not in self._by_string:
            raise ValueError(f"no such option {opt_str!r}")
        option = self._by_string[opt_str]
        for s in option._strings:
            del self._by_string[s]
        option._owner.option_list.remove(option)

    def set_conflict_handler(self, handler):
        if handler not in ("error", "resolve"):
            raise ValueError(f"invalid conflict_resolution value {handler!r}")
        self.conflict_handler = handler

    def set_description(self, description):
        self.description = description

    # Help text.

    def get_description(self):
        return self.description

    def format_description(self, formatter):
        return formatter.format_description(self.get_description())

    def format_option_help(self, formatter):
        return "".join(formatter.format_option(option)
                       for option in self.option_list
                       if option.help != SUPPRESS_HELP)

    def format_help(self, formatter):
        # The description, then the options; a blank line parts them
        # when there are both.
        text = self.format_description(formatter) if self.description else ""
        if not self.option_list:
            return text
        listing = self.format_option_help(formatter)
        return f"{text}\n{listing}" if self.description else listing

    def destroy(self):
        self.option_list = None


def _with_heading(formatter, title, body):
    """title as a heading at the formatter's current level, followed by
    body(), which is produced one level further in."""
    heading = formatter.format_heading(title)
    formatter.indent()
    try:
        return heading + body()
    finally:
        formatter.dedent()


class OptionGroup(OptionContainer):
    """A titled set of options listed apart in the help text."""

    def __init__(self, parser, title, description=None):
        OptionContainer.__init__(self, parser.option_class,
                                 parser.conflict_handler, description)
        self.title = title
        self.parser = parser
        self._by_string = parser._by_string
        self.defaults = parser.defaults

    def set_title(self, title):
        self.title = title

    def format_help(self, formatter):
        return _with_heading(
            formatter, self.title,
            lambda: OptionContainer.format_help(self, formatter))

    def destroy(self):
        OptionContainer.destroy(self)
        self.parser = None


# Problems on the command line that parse_args() reports through error().
_COMMAND_LINE_ERRORS = (BadOptionError, OptionValueError)


def _kind_of(arg):
    """How the parser treats one command-line argument."""
    if arg == "--":
        return "end"
    if arg[:2] == "--":
        return "long"
    if arg[:1] == "-" and arg != "-":
        return "short"
    return "positional"


class OptionParser(OptionContainer):
    """Holds the options of a program and parses its command line."""

    standard_option_list = []

    def __init__(self, usage=None, option_list=None, option_class=Option,
                 version=None, conflict_handler="error", description=None,
                 formatter=None, add_help_option=True, prog=None,
                 epilog=None):
        self._by_string = {}
        self.defaults = {}
        self.option_groups = []
        OptionContainer.__init__(self, option_class, conflict_handler,
                                 description)
        self.prog = prog
        self.version = version
        self.epilog = epilog
        self.set_usage(usage)
        if formatter is None:
            formatter = IndentedHelpFormatter()
        self.formatter = formatter
        self.formatter.set_parser(self)
        self.process_default_values = True
        self.allow_interspersed_args = True
        self.values = self.largs = self.rargs = None
        # The order decides the order of the help listing.
        self.add_options(self.standard_option_list)
        self.add_options(option_list or ())
        if self.version:
            self.add_option("--version", action="version",
                            help="show program's version number and exit")
        if add_help_option:
            self.add_option("-h", "--help", action="help",
                            help="show this help message and exit")

    # What the parser holds: its groups and the values a parse starts from.

    def get_option_group(self, opt_str):
        owner = getattr(self._by_string.get(opt_str), "_owner", self)
        return None if owner is self else owner

    def get_default_values(self):
        start = Values(self.defaults)
        if not self.process_default_values:
            return start
        fields = vars(start)
        # A string default goes through the option's type, as a value
        # from the command line would, checked under the name help shows.
        for holder in (self, *self.option_groups):
            for option in holder.option_list:
                given = fields.get(option.dest)
                if isinstance(given, str):
                    setattr(start, option.dest, option.check_value(
                        option.get_opt_string(), given))
        return start

    # Changing the parser.

    def add_option_group(self, *args, **kwargs):
        if args and isinstance(args[0], str):
            group = OptionGroup(self, *args, **kwargs)
        else:
            group = _lone_instance(args, kwargs, OptionGroup)
            if group.parser is not self:
                raise ValueError("invalid OptionGroup (wrong parser)")
        self.option_groups.append(group)
        return group

    def set_defaults(self, **kwargs):
        self.defaults.update(kwargs)

    def set_default(self, dest, value):
        self.defaults[dest] = value

    def set_process_default_values(self, process):
        self.process_default_values = process

    def disable_interspersed_args(self):
        """Stop reading options at the first positional argument."""
        self.allow_interspersed_args = False

    def enable_interspersed_args(self):
        """Let positional arguments and options mix (the default)."""
        self.allow_interspersed_args = True

    def set_usage(self, usage):
        if usage == SUPPRESS_USAGE:
            self.usage = None
        elif usage is None:
            self.usage = "%prog [options]"
        elif usage[:7].lower() == "usage: ":
            self.usage = usage[7:]
        else:
            self.usage = usage

    # Reading a command line.

    def parse_args(self, args=None, values=None):
        """Parse args (default sys.argv[1:]) and return (values, args)."""
        self.values = self.get_default_values() if values is None else values
        self.rargs = list(sys.argv[1:] if args is None else args)
        self.largs = []
        try:
            self._walk_arguments()
        except _COMMAND_LINE_ERRORS as problem:
            self.error(str(problem))
        return self.check_values(self.values, self.largs + self.rargs)

    def _walk_arguments(self):
        # Callbacks may change rargs and largs, so both are read afresh
        # on every round.
        while self.rargs:
            kind = _kind_of(self.rargs[0])
            if kind == "positional" and not self.allow_interspersed_args:
                return
            arg = self.rargs.pop(0)
            if kind == "end":
                return
            if kind == "positional":
                self.largs.append(arg)
            elif kind == "long":
                self._run_long(arg)
            else:
                self._run_cluster(arg)

    def _run_long(self, arg):
        word, eq, attached = arg.partition("=")
        opt = self._full_long_name(word)
        option = self._by_string[opt]
        if option.takes_value():
            value = self._value_for(opt, option, attached if eq else None)
        elif eq:
            self.error(f"{opt} option does not take a value")
        else:
            value = None
        option.process(opt, value, self.values, self)

    def _full_long_name(self, word):
        """The long option string that word names: itself, or the one
        long string it is the beginning of."""
        if word in self._by_string:
            return word
        fits = sorted(s for s in self._by_string
                      if s[:2] == "--" and s.startswith(word))
        if len(fits) == 1:
            return fits[0]
        if fits:
            raise AmbiguousOptionError(word, fits)
        raise BadOptionError(word)

    def _run_cluster(self, arg):
        # "-abc" is -a, -b, -c; the first letter that takes a value takes
        # the rest of the word as its value, if there is any rest.
        for at, letter in enumerate(arg[1:], 2):
            opt = "-" + letter
            option = self._by_string.get(opt)
            if option is None:
                raise BadOptionError(opt)
            if not option.takes_value():
                option.process(opt, None, self.values, self)
                continue
            value = self._value_for(opt, option, arg[at:] or None)
            option.process(opt, value, self.values, self)
            return

    def _value_for(self, opt, option, attached):
        """The value of option: the attached text, if any, and then as
        many following arguments as its nargs still asks for."""
        count = option.nargs
        taken = [] if attached is None else [attached]
        wanted = count - len(taken)
        if wanted > len(self.rargs):
            if count == 1:
                self.error(f"{opt} option requires an argument")
            self.error(f"{opt} option requires {count} arguments")
        taken += self.rargs[:wanted]
        del self.rargs[:wanted]
        return taken[0] if count == 1 else tuple(taken)

    def check_values(self, values, args):
        """Hook for checks after parsing; returns (values, args)."""
        return (values, args)

    # Text for the user.

    def get_usage(self):
        if not self.usage:
            return ""
        return self.formatter.format_usage(self.expand_prog_name(self.usage))

    def get_version(self):
        return self.expand_prog_name(self.version) if self.version else ""

    def get_description(self):
        return self.expand_prog_name(self.description)

    def expand_prog_name(self, s):
        return s.replace("%prog", self.get_prog_name())

    def get_prog_name(self):
        if self.prog is None:
            return os.path.basename(sys.argv[0])
        return self.prog

    def format_help(self, formatter=None):
        if formatter is None:
            formatter = self.formatter
        # Usage and description each end with a blank line; the option
        # listing and the epilog bring their own spacing.
        usage = self.get_usage() + "\n" if self.usage else ""
        about = (self.format_description(formatter) + "\n"
                 if self.description else "")
        return "".join((usage, about, self.format_option_help(formatter),
                        self.format_epilog(formatter)))

    def format_option_help(self, formatter=None):
        if formatter is None:
            formatter = self.formatter
        formatter.store_option_strings(self)
        if not (self.option_list or self.option_groups):
            return ""
        return _with_heading(formatter, "Options",
                             lambda: self._option_blocks(formatter))

    def _option_blocks(self, formatter):
        # The parser's own options, then each group, a blank line between.
        blocks = [group.format_help(formatter)
                  for group in self.option_groups]
        if self.option_list:
            blocks.insert(0, OptionContainer.format_option_help(self,
                                                                formatter))
        return "\n".join(blocks)

    def format_epilog(self, formatter):
        return formatter.format_epilog(self.epilog)

    def print_usage(self, file=None):
        if self.usage:
            print(self.get_usage(), file=file)

    def print_version(self, file=None):
        if self.version:
            print(self.get_version(), file=file)

    def print_help(self, file=None):
        (file or sys.stdout).write(self.format_help())

    # Leaving.

    def error(self, msg):
        """Print the usage and msg on stderr and exit with status 2."""
        self.print_usage(sys.stderr)
        self.exit(2, f"{self.get_prog_name()}: error: {msg}\n")

    def exit(self, status=0, msg=None):
        if msg:
            sys.stderr.write(msg)
        sys.exit(status)

    def destroy(self):
        OptionContainer.destroy(self)
        for group in self.option_groups:
            group.destroy()
        self.option_groups = None
        self.formatter = None


def _columns_from_environment():
    try:
        return int(os.environ.get("COLUMNS", ""))
    except ValueError:
        return 80


class HelpFormatter:
    """Lays out help text; subclasses choose the headings and usage line.

    Each nesting level moves text indent_increment columns to the right.
    Option help starts in one column for the whole listing, at most
    max_help_position; lines are kept within width, which defaults to
    the terminal's $COLUMNS (else 80) less two.  With short_first, short
    option strings are listed before long ones.
    """

    NO_DEFAULT_VALUE = "none"

    # Wrapped text always gets at least this many columns.
    _MIN_TEXT_COLUMNS = 11

    def __init__(self, indent_increment, max_help_position, width,
                 short_first):
        self.parser = None
        if width is None:
            width = _columns_from_environment() - 2
        self.width = width
        self.short_first = short_first
        self.indent_increment = indent_increment
        self.current_indent = 0
        self.level = 0
        self._short_glue = " "
        self._long_glue = "="
        self.default_tag = "%default"
        # Help text starts no further right than asked, and leaves at least
        # 20 columns for itself unless two levels of indent need them.
        column = min(max_help_position,
                     max(width - 20, 2 * indent_increment))
        self.max_help_position = column
        self.help_position = column
        self.help_width = None
        self.option_strings = {}

    # How the formatter is changed: the parser it serves, the option labels
    # measured for that parser, and the glue between a string and its metavar.

    def set_parser(self, parser):
        self.parser = parser

    def store_option_strings(self, parser):
        # The parser's options sit one indent in, the groups' two.
        step = self.indent_increment
        sections = [(1, parser.option_list)]
        sections.extend((2, group.option_list)
                        for group in parser.option_groups)
        widest = 0
        for depth, options in sections:
            for option in options:
                label = self.format_option_strings(option)
                self.option_strings[option] = label
                widest = max(widest,
                             self.current_indent + depth * step + len(label))
        self.help_position = min(widest + 2, self.max_help_position)
        self.help_width = max(self.width - self.help_position,
                              self._MIN_TEXT_COLUMNS)

    def set_long_opt_delimiter(self, delim):
        if delim not in ("=", " "):
            raise ValueError(f"invalid metavar delimiter for long options: "
                             f"{delim!r}")
        self._long_glue = delim

    def set_short_opt_delimiter(self, delim):
        if delim not in ("", " "):
            raise ValueError(f"invalid metavar delimiter for short options: "
                             f"{delim!r}")
        self._short_glue = delim

    # Nesting.

    def indent(self):
        self.level += 1
        self.current_indent += self.indent_increment

    def dedent(self):
        if self.current_indent < self.indent_increment:
            raise AssertionError("dedent() without a matching indent()")
        self.level -= 1
        self.current_indent -= self.indent_increment

    # What it produces.

    def format_option_strings(self, option):
        """"-f FILE, --file=FILE" for an option that takes a value."""
        shorts = [s for s in option._strings if len(s) == 2]
        longs = [s for s in option._strings if len(s) > 2]
        if option.takes_value():
            metavar = option.metavar or option.dest.upper()
            shorts = [s + self._short_glue + metavar for s in shorts]
            longs = [s + self._long_glue + metavar for s in longs]
        ordered = shorts + longs if self.short_first else longs + shorts
        return ", ".join(ordered)

    def format_option(self, option):
        column = self.help_position
        label = " " * self.current_indent + self.option_strings[option]
        help_lines = []
        if option.help:
            help_lines = textwrap.wrap(self.expand_default(option),
                                       self.help_width)
        if len(label) + 2 <= column:
            # The label is padded out to the help column even when no
            # help follows.
            rows = [label.ljust(column) + (help_lines[0] if help_lines
                                           else "")]
            help_lines = help_lines[1:]
        else:
            rows = [label]
        rows.extend(" " * column + line for line in help_lines)
        return "\n".join(rows) + "\n"

    def expand_default(self, option):
        tag = self.default_tag
        if not tag or self.parser is None:
            return option.help
        return option.help.replace(tag, self._default_shown(option.dest))

    def _default_shown(self, dest):
        # An option with no default, or a None one, shows NO_DEFAULT_VALUE.
        held = self.parser.defaults.get(dest)
        if held is None or held is NO_DEFAULT:
            return self.NO_DEFAULT_VALUE
        return str(held)

    def format_description(self, description):
        return self._block(description)

    def format_epilog(self, epilog):
        return self._block(epilog, lead="\n")

    def _block(self, text, lead=""):
        """text as a paragraph at the current indent after lead, with a
        final newline; nothing at all for empty text."""
        if not text:
            return ""
        margin = " " * self.current_indent
        # The margin counts against the line width, which is never less
        # than the narrowest text column.
        line_width = max(self.width - self.current_indent,
                         self._MIN_TEXT_COLUMNS)
        lines = textwrap.wrap(text, line_width, initial_indent=margin,
                              subsequent_indent=margin)
        return lead + "\n".join(lines) + "\n"

    def format_heading(self, heading):
        raise NotImplementedError(
            f"{type(self).__name__} does not define format_heading()")

    def format_usage(self, usage):
        raise NotImplementedError(
            f"{type(self).__name__} does not define format_usage()")


class IndentedHelpFormatter(HelpFormatter):
    """Headings end with a colon; each level is indented further."""

    def __init__(self, indent_increment=2, max_help_position=24, width=None,
                 short_first=1):
        HelpFormatter.__init__(self, indent_increment, max_help_position,
                               width, short_first)

    def format_heading(self, heading):
        return f"{' ' * self.current_indent}{heading}:\n"

    def format_usage(self, usage):
        return f"Usage: {usage}\n"


class TitledHelpFormatter(HelpFormatter):
    """Headings are underlined, '=' at the top level and '-' below it;
    nothing is indented."""

    def __init__(self, indent_increment=0, max_help_position=24, width=None,
                 short_first=0):
        HelpFormatter.__init__(self, indent_increment, max_help_position,
                               width, short_first)

    def format_heading(self, heading):
        rule = "-" if self.level > 0 else "="
        return f"{heading}\n{rule * len(heading)}\n"

    def format_usage(self, usage):
        return f"{self.format_heading('Usage')}  {usage}\n"
