"""Command-line option parsing with declared options.

An OptionParser holds Option objects, each naming one or more option
strings ("-f", "--file") and an action to take when the option is seen.
parse_args() walks the argument list, runs those actions on a Values
object and returns it with the arguments left over.  Errors print the
usage line and a message on standard error and exit with status 2.
"""

# Design
#
# Options.  An Option keeps its short and long strings in two lists
# (_one_dash, _two_dash) and its attributes as plain instance attributes.
# Its constructor settles the attributes in three steps: the action with
# the type and choices (_settle_kind), the destination (_settle_dest), then
# attributes the action cannot use (_refuse_extras); each fills in what is
# missing or refuses a bad combination with OptionError.  Turning a string
# into a typed value goes through the TYPE_CHECKER table; running an action
# is take_action(), the documented hook for subclasses.
#
# Containers.  OptionParser and OptionGroup share the OptionContainer base:
# a list of the options added to it (option_list) and a reference to one
# registry shared by the parser and all its groups (_registry: every option
# string to its Option, with `defaults`, the dest-to-default dict, beside
# it on the parser).  Adding an option checks its strings against the
# registry and either refuses or, with conflict_handler "resolve", takes
# the clashing strings away from the older option.
#
# Parsing.  parse_args() keeps the documented state on the parser (rargs:
# arguments still to read, largs: positional arguments kept so far, values)
# so callbacks can read and change it, and reads arguments one at a time:
# _read_long() for "--name[=value]" (with unique-prefix matching) and
# _read_cluster() for "-abc".  Bad input raises BadOptionError or
# OptionValueError inside the walk; parse_args() turns those into error().
#
# Help.  A HelpFormatter lays out text with a current indent: it measures
# every option's strings first (store_option_strings) to pick the column
# where help text starts, then formats the parser and each group at one
# more level of indent.  IndentedHelpFormatter writes "Usage: ..." and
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
NO_DEFAULT = ("NO", "DEFAULT")


# -- exceptions ---------------------------------------------------------------

class OptParseError(Exception):
    def __init__(self, msg):
        self.msg = msg

    def __str__(self):
        return self.msg


class OptionError(OptParseError):
    """An Option was built with bad strings or attributes."""

    def __init__(self, msg, option):
        self.msg = msg
        self.option_id = str(option)

    def __str__(self):
        if self.option_id:
            return f"option {self.option_id}: {self.msg}"
        return self.msg


class OptionConflictError(OptionError):
    """An option string is already taken by another option."""


class OptionValueError(OptParseError):
    """A value given on the command line cannot be used."""


class BadOptionError(OptParseError):
    """The command line names an option the parser does not know."""

    def __init__(self, opt_str):
        self.opt_str = opt_str

    def __str__(self):
        return f"no such option: {self.opt_str}"


class AmbiguousOptionError(BadOptionError):
    """An abbreviated long option fits more than one option."""

    def __init__(self, opt_str, possibilities):
        BadOptionError.__init__(self, opt_str)
        self.possibilities = possibilities

    def __str__(self):
        return (f"ambiguous option: {self.opt_str} "
                f"({', '.join(self.possibilities)}?)")


# -- value conversion ---------------------------------------------------------

def _to_int(text):
    # 0x, 0b and a leading 0 pick the base, as in C.
    head = text[:2].lower()
    if head == "0x":
        return int(text, 16)
    if head == "0b":
        return int(text[2:] or "0", 2)
    if text[:1] == "0":
        return int(text, 8)
    return int(text)


_CONVERTERS = {
    "int": (_to_int, "integer"),
    "float": (float, "floating-point"),
    "complex": (complex, "complex"),
}


def check_builtin(option, opt, value):
    convert, noun = _CONVERTERS[option.type]
    try:
        return convert(value)
    except ValueError:
        raise OptionValueError(
            f"option {opt}: invalid {noun} value: {value!r}") from None


def check_choice(option, opt, value):
    if value in option.choices:
        return value
    listed = ", ".join(map(repr, option.choices))
    raise OptionValueError(
        f"option {opt}: invalid choice: {value!r} (choose from {listed})")


# -- options ------------------------------------------------------------------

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
        "int": check_builtin,
        "float": check_builtin,
        "complex": check_builtin,
        "choice": check_choice,
    }

    def __init__(self, *opts, **attrs):
        self._one_dash = []
        self._two_dash = []
        self._take_strings(opts)
        for name in self.ATTRS:
            setattr(self, name, attrs.pop(name, NO_DEFAULT if name == "default"
                                          else None))
        if attrs:
            raise OptionError(
                f"invalid keyword arguments: {', '.join(sorted(attrs))}",
                self)
        self._settle_kind()
        self._settle_dest()
        self._refuse_extras()

    def _take_strings(self, opts):
        if not opts:
            raise TypeError("at least one option string must be supplied")
        for opt in opts:
            if len(opt) < 2:
                raise OptionError(
                    f"invalid option string {opt!r}: "
                    f"must be at least two characters long", self)
            if len(opt) == 2:
                if opt[0] != "-" or opt[1] == "-":
                    raise OptionError(
                        f"invalid short option string {opt!r}: must be of "
                        f"the form -x, (x any non-dash char)", self)
                self._one_dash.append(opt)
            else:
                if not opt.startswith("--") or opt[2] == "-":
                    raise OptionError(
                        f"invalid long option string {opt!r}: must start "
                        f"with --, followed by non-dash", self)
                self._two_dash.append(opt)

    def _settle_kind(self):
        """Check the action; pick or check the type and its choices."""
        if self.action is None:
            self.action = "store"
        elif self.action not in self.ACTIONS:
            raise OptionError(f"invalid action: {self.action!r}", self)
        kind = self.type
        if kind is None:
            if self.action in self.ALWAYS_TYPED_ACTIONS:
                kind = "choice" if self.choices is not None else "string"
        else:
            if isinstance(kind, type):
                # A built-in class names its type: int, float, complex, str.
                kind = kind.__name__
            if kind == "str":
                kind = "string"
            if kind not in self.TYPES:
                raise OptionError(f"invalid option type: {kind!r}", self)
            if self.action not in self.TYPED_ACTIONS:
                raise OptionError(
                    f"must not supply a type for action {self.action!r}",
                    self)
        self.type = kind
        if kind == "choice":
            if self.choices is None:
                raise OptionError(
                    "must supply a list of choices for type 'choice'", self)
            if not isinstance(self.choices, (tuple, list)):
                raise OptionError(
                    f"choices must be a list of strings "
                    f"('{type(self.choices).__name__}' supplied)", self)
        elif self.choices is not None:
            raise OptionError(
                f"must not supply choices for type {kind!r}", self)

    def _settle_dest(self):
        if self.dest is not None:
            return
        if self.action in self.STORE_ACTIONS or self.type is not None:
            # "--foo-bar" gives foo_bar; a short option alone gives its
            # letter.
            if self._two_dash:
                self.dest = self._two_dash[0][2:].replace("-", "_")
            else:
                self.dest = self._one_dash[0][1]

    def _refuse_extras(self):
        """Refuse attributes the action has no use for; default nargs."""
        action = self.action
        if self.const is not None and action not in self.CONST_ACTIONS:
            raise OptionError(
                f"'const' must not be supplied for action {action!r}", self)
        if action in self.TYPED_ACTIONS:
            if self.nargs is None:
                self.nargs = 1
        elif self.nargs is not None:
            raise OptionError(
                f"'nargs' must not be supplied for action {action!r}", self)
        if action != "callback":
            if self.callback is not None:
                raise OptionError(
                    f"callback supplied ({self.callback!r}) for "
                    f"non-callback option", self)
            for name in ("callback_args", "callback_kwargs"):
                if getattr(self, name) is not None:
                    raise OptionError(
                        f"{name} supplied for non-callback option", self)
            return
        if not callable(self.callback):
            raise OptionError(f"callback not callable: {self.callback!r}",
                              self)
        for name, kind, noun in (("callback_args", tuple, "tuple"),
                                 ("callback_kwargs", dict, "dict")):
            given = getattr(self, name)
            if given is not None and not isinstance(given, kind):
                raise OptionError(
                    f"{name}, if supplied, must be a {noun}: not {given!r}",
                    self)

    def __str__(self):
        return "/".join(self._one_dash + self._two_dash)

    def __repr__(self):
        return f"<{type(self).__name__} at 0x{id(self):x}: {self}>"

    def takes_value(self):
        return self.type is not None

    def get_opt_string(self):
        return self._two_dash[0] if self._two_dash else self._one_dash[0]

    def check_value(self, opt, value):
        checker = self.TYPE_CHECKER.get(self.type)
        if checker is None:
            return value
        return checker(self, opt, value)

    def convert_value(self, opt, value):
        if value is None:
            return None
        if self.nargs == 1:
            return self.check_value(opt, value)
        return tuple(self.check_value(opt, item) for item in value)

    def process(self, opt, value, values, parser):
        value = self.convert_value(opt, value)
        return self.take_action(self.action, self.dest, opt, value,
                                values, parser)

    def take_action(self, action, dest, opt, value, values, parser):
        if action == "store":
            setattr(values, dest, value)
        elif action == "store_const":
            setattr(values, dest, self.const)
        elif action == "store_true":
            setattr(values, dest, True)
        elif action == "store_false":
            setattr(values, dest, False)
        elif action == "append":
            values.ensure_value(dest, []).append(value)
        elif action == "append_const":
            values.ensure_value(dest, []).append(self.const)
        elif action == "count":
            setattr(values, dest, values.ensure_value(dest, 0) + 1)
        elif action == "callback":
            self.callback(self, opt, value, parser,
                          *(self.callback_args or ()),
                          **(self.callback_kwargs or {}))
        elif action == "help":
            parser.print_help()
            parser.exit()
        elif action == "version":
            parser.print_version()
            parser.exit()
        else:
            raise ValueError(f"unknown action {self.action!r}")
        return 1


make_option = Option


# -- parsed values ------------------------------------------------------------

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


# -- containers ---------------------------------------------------------------

class OptionContainer:
    """What OptionParser and OptionGroup have in common: a list of options
    registered in a table of option strings shared with the parser."""

    def __init__(self, option_class, conflict_handler, description):
        self.option_list = []
        self.option_class = option_class
        self.set_conflict_handler(conflict_handler)
        self.set_description(description)

    def set_conflict_handler(self, handler):
        if handler not in ("error", "resolve"):
            raise ValueError(f"invalid conflict_resolution value {handler!r}")
        self.conflict_handler = handler

    def set_description(self, description):
        self.description = description

    def get_description(self):
        return self.description

    def destroy(self):
        self.option_list = None

    def _give_way(self, option):
        """Deal with option strings of option that are already taken."""
        registry = self._registry
        taken = [(s, registry[s])
                 for s in option._one_dash + option._two_dash if s in registry]
        if not taken:
            return
        if self.conflict_handler == "error":
            raise OptionConflictError(
                "conflicting option string(s): "
                + ", ".join(s for s, _ in taken), option)
        # "resolve": the newer option wins; an older one left with no
        # strings disappears from its list.
        for s, older in taken:
            del self._registry[s]
            (older._one_dash if len(s) == 2 else older._two_dash).remove(s)
            if not (older._one_dash or older._two_dash):
                older._owner.option_list.remove(older)

    def add_option(self, *args, **kwargs):
        """add_option(Option) or add_option(opt_str, ..., kwarg=val, ...)"""
        if args and isinstance(args[0], str):
            option = self.option_class(*args, **kwargs)
        elif len(args) == 1 and not kwargs:
            option = args[0]
            if not isinstance(option, Option):
                raise TypeError(f"not an Option instance: {option!r}")
        else:
            raise TypeError("invalid arguments")
        self._give_way(option)
        self.option_list.append(option)
        option._owner = self
        for s in option._one_dash + option._two_dash:
            self._registry[s] = option
        if option.dest is not None:
            if option.default is not NO_DEFAULT:
                self.defaults[option.dest] = option.default
            elif option.dest not in self.defaults:
                self.defaults[option.dest] = None
        return option

    def add_options(self, option_list):
        for option in option_list:
            self.add_option(option)

    def get_option(self, opt_str):
        return self._registry.get(opt_str)

    def has_option(self, opt_str):
        return opt_str in self._registry

    def remove_option(self, opt_str):
        option = self._registry.get(opt_str)
        if option is None:
            raise ValueError(f"no such option {opt_str!r}")
        for s in option._one_dash + option._two_dash:
            del self._registry[s]
        option._owner.option_list.remove(option)

    def format_option_help(self, formatter):
        return "".join(formatter.format_option(option)
                       for option in self.option_list
                       if option.help != SUPPRESS_HELP)

    def format_description(self, formatter):
        return formatter.format_description(self.get_description())

    def format_help(self, formatter):
        # Description and options, a blank line between them.
        parts = []
        if self.description:
            parts.append(self.format_description(formatter))
        if self.option_list:
            parts.append(self.format_option_help(formatter))
        return "\n".join(parts)


class OptionGroup(OptionContainer):
    """A titled set of options listed apart in the help text."""

    def __init__(self, parser, title, description=None):
        self.parser = parser
        self._registry = parser._registry
        self.defaults = parser.defaults
        OptionContainer.__init__(self, parser.option_class,
                                 parser.conflict_handler, description)
        self.title = title

    def set_title(self, title):
        self.title = title

    def destroy(self):
        OptionContainer.destroy(self)
        self.parser = None

    def format_help(self, formatter):
        text = formatter.format_heading(self.title)
        formatter.indent()
        text += OptionContainer.format_help(self, formatter)
        formatter.dedent()
        return text


# -- the parser ---------------------------------------------------------------

class OptionParser(OptionContainer):
    """Holds the options of a program and parses its command line."""

    standard_option_list = []

    def __init__(self, usage=None, option_list=None, option_class=Option,
                 version=None, conflict_handler="error", description=None,
                 formatter=None, add_help_option=True, prog=None,
                 epilog=None):
        self._registry = {}
        self.defaults = {}
        OptionContainer.__init__(self, option_class, conflict_handler,
                                 description)
        self.set_usage(usage)
        self.prog = prog
        self.version = version
        self.allow_interspersed_args = True
        self.process_default_values = True
        if formatter is None:
            formatter = IndentedHelpFormatter()
        self.formatter = formatter
        self.formatter.set_parser(self)
        self.epilog = epilog
        self.option_groups = []
        self.rargs = None
        self.largs = None
        self.values = None
        if self.standard_option_list:
            self.add_options(self.standard_option_list)
        if option_list:
            self.add_options(option_list)
        if self.version:
            self.add_option("--version", action="version",
                            help="show program's version number and exit")
        if add_help_option:
            self.add_option("-h", "--help", action="help",
                            help="show this help message and exit")

    def destroy(self):
        OptionContainer.destroy(self)
        for group in self.option_groups:
            group.destroy()
        self.option_groups = None
        self.formatter = None

    # -- settings

    def set_usage(self, usage):
        if usage is None:
            self.usage = "%prog [options]"
        elif usage == SUPPRESS_USAGE:
            self.usage = None
        elif usage.lower().startswith("usage: "):
            self.usage = usage[7:]
        else:
            self.usage = usage

    def enable_interspersed_args(self):
        """Let positional arguments and options mix (the default)."""
        self.allow_interspersed_args = True

    def disable_interspersed_args(self):
        """Stop reading options at the first positional argument."""
        self.allow_interspersed_args = False

    def set_process_default_values(self, process):
        self.process_default_values = process

    def set_default(self, dest, value):
        self.defaults[dest] = value

    def set_defaults(self, **kwargs):
        self.defaults.update(kwargs)

    def get_default_values(self):
        defaults = dict(self.defaults)
        if self.process_default_values:
            # A string default goes through the option's type, as a value
            # from the command line would.
            for option in self._every_option():
                value = defaults.get(option.dest)
                if isinstance(value, str):
                    defaults[option.dest] = option.check_value(
                        option.get_opt_string(), value)
        return Values(defaults)

    def _every_option(self):
        yield from self.option_list
        for group in self.option_groups:
            yield from group.option_list

    # -- groups

    def add_option_group(self, *args, **kwargs):
        if args and isinstance(args[0], str):
            group = OptionGroup(self, *args, **kwargs)
        elif len(args) == 1 and not kwargs:
            group = args[0]
            if not isinstance(group, OptionGroup):
                raise TypeError(f"not an OptionGroup instance: {group!r}")
            if group.parser is not self:
                raise ValueError("invalid OptionGroup (wrong parser)")
        else:
            raise TypeError("invalid arguments")
        self.option_groups.append(group)
        return group

    def get_option_group(self, opt_str):
        option = self._registry.get(opt_str)
        if option is not None and option._owner is not self:
            return option._owner
        return None

    # -- parsing

    def parse_args(self, args=None, values=None):
        """Parse args (default sys.argv[1:]) and return (values, args)."""
        self.rargs = list(sys.argv[1:] if args is None else args)
        self.largs = []
        self.values = self.get_default_values() if values is None else values
        try:
            self._walk()
        except (BadOptionError, OptionValueError) as err:
            self.error(str(err))
        return self.check_values(self.values, self.largs + self.rargs)

    def check_values(self, values, args):
        """Hook for checks after parsing; returns (values, args)."""
        return (values, args)

    def _walk(self):
        rargs = self.rargs
        while rargs:
            arg = rargs[0]
            if arg == "--":
                del rargs[0]
                return
            if arg.startswith("--"):
                self._read_long()
            elif arg.startswith("-") and arg != "-":
                self._read_cluster()
            elif self.allow_interspersed_args:
                self.largs.append(rargs.pop(0))
            else:
                return

    def _resolve_long(self, word):
        """The long option string that word names, exactly or as the only
        option it begins."""
        if word in self._registry:
            return word
        fits = sorted(s for s in self._registry
                      if s.startswith("--") and s.startswith(word))
        if len(fits) == 1:
            return fits[0]
        if not fits:
            raise BadOptionError(word)
        raise AmbiguousOptionError(word, fits)

    def _pull_values(self, opt, option):
        count = option.nargs
        rargs = self.rargs
        if len(rargs) < count:
            if count == 1:
                self.error(f"{opt} option requires an argument")
            self.error(f"{opt} option requires {count} arguments")
        if count == 1:
            return rargs.pop(0)
        taken = tuple(rargs[:count])
        del rargs[:count]
        return taken

    def _read_long(self):
        arg = self.rargs.pop(0)
        name, eq, attached = arg.partition("=")
        opt = self._resolve_long(name)
        option = self._registry[opt]
        if option.takes_value():
            if eq:
                self.rargs.insert(0, attached)
            value = self._pull_values(opt, option)
        elif eq:
            self.error(f"{opt} option does not take a value")
        else:
            value = None
        option.process(opt, value, self.values, self)

    def _read_cluster(self):
        arg = self.rargs.pop(0)
        for k in range(1, len(arg)):
            opt = "-" + arg[k]
            option = self._registry.get(opt)
            if option is None:
                raise BadOptionError(opt)
            if option.takes_value():
                # The rest of the word, if any, is the first value.
                if k + 1 < len(arg):
                    self.rargs.insert(0, arg[k + 1:])
                value = self._pull_values(opt, option)
                option.process(opt, value, self.values, self)
                return
            option.process(opt, None, self.values, self)

    # -- messages and exits

    def get_prog_name(self):
        if self.prog is None:
            return os.path.basename(sys.argv[0])
        return self.prog

    def expand_prog_name(self, s):
        return s.replace("%prog", self.get_prog_name())

    def get_description(self):
        return self.expand_prog_name(self.description)

    def exit(self, status=0, msg=None):
        if msg:
            sys.stderr.write(msg)
        sys.exit(status)

    def error(self, msg):
        """Print the usage and msg on stderr and exit with status 2."""
        self.print_usage(sys.stderr)
        self.exit(2, f"{self.get_prog_name()}: error: {msg}\n")

    def get_usage(self):
        if not self.usage:
            return ""
        return self.formatter.format_usage(self.expand_prog_name(self.usage))

    def print_usage(self, file=None):
        if self.usage:
            print(self.get_usage(), file=file)

    def get_version(self):
        return self.expand_prog_name(self.version) if self.version else ""

    def print_version(self, file=None):
        if self.version:
            print(self.get_version(), file=file)

    def format_option_help(self, formatter=None):
        if formatter is None:
            formatter = self.formatter
        formatter.store_option_strings(self)
        heading = formatter.format_heading("Options")
        formatter.indent()
        # The parser's own options, then each group, a blank line between.
        blocks = []
        if self.option_list:
            blocks.append(OptionContainer.format_option_help(self, formatter))
        blocks.extend(group.format_help(formatter)
                      for group in self.option_groups)
        formatter.dedent()
        return heading + "\n".join(blocks) if blocks else ""

    def format_epilog(self, formatter):
        return formatter.format_epilog(self.epilog)

    def format_help(self, formatter=None):
        if formatter is None:
            formatter = self.formatter
        parts = []
        if self.usage:
            parts.append(self.get_usage() + "\n")
        if self.description:
            parts.append(self.format_description(formatter) + "\n")
        parts.append(self.format_option_help(formatter))
        parts.append(self.format_epilog(formatter))
        return "".join(parts)

    def print_help(self, file=None):
        if file is None:
            file = sys.stdout
        file.write(self.format_help())


# -- help layout --------------------------------------------------------------

class HelpFormatter:
    """Lays out help text; subclasses choose the headings and usage line.

    indent_increment  columns added per nesting level
    max_help_position the rightmost column where help text may start
    width             total width (default: $COLUMNS, else 80, minus 2)
    short_first       list short option strings before long ones
    """

    NO_DEFAULT_VALUE = "none"

    def __init__(self, indent_increment, max_help_position, width,
                 short_first):
        self.parser = None
        self.indent_increment = indent_increment
        if width is None:
            try:
                width = int(os.environ["COLUMNS"])
            except (KeyError, ValueError):
                width = 80
            width -= 2
        self.width = width
        self.help_position = self.max_help_position = min(
            max_help_position, max(width - 20, indent_increment * 2))
        self.current_indent = 0
        self.level = 0
        self.help_width = None
        self.short_first = short_first
        self.default_tag = "%default"
        self.option_strings = {}
        self._short_glue = " "
        self._long_glue = "="

    def set_parser(self, parser):
        self.parser = parser

    def set_short_opt_delimiter(self, delim):
        if delim not in ("", " "):
            raise ValueError(f"invalid metavar delimiter for short options: "
                             f"{delim!r}")
        self._short_glue = delim

    def set_long_opt_delimiter(self, delim):
        if delim not in ("=", " "):
            raise ValueError(f"invalid metavar delimiter for long options: "
                             f"{delim!r}")
        self._long_glue = delim

    def indent(self):
        self.current_indent += self.indent_increment
        self.level += 1

    def dedent(self):
        self.current_indent -= self.indent_increment
        if self.current_indent < 0:
            raise AssertionError("Indent decreased below 0.")
        self.level -= 1

    def format_usage(self, usage):
        raise NotImplementedError("subclasses must implement")

    def format_heading(self, heading):
        raise NotImplementedError("subclasses must implement")

    def _fill(self, text):
        margin = " " * self.current_indent
        return textwrap.fill(text, max(self.width - self.current_indent, 11),
                             initial_indent=margin, subsequent_indent=margin)

    def format_description(self, description):
        return self._fill(description) + "\n" if description else ""

    def format_epilog(self, epilog):
        return "\n" + self._fill(epilog) + "\n" if epilog else ""

    def expand_default(self, option):
        if self.parser is None or not self.default_tag:
            return option.help
        shown = self.parser.defaults.get(option.dest)
        if shown is NO_DEFAULT or shown is None:
            shown = self.NO_DEFAULT_VALUE
        return option.help.replace(self.default_tag, str(shown))

    def format_option(self, option):
        strings = self.option_strings[option]
        room = self.help_position - self.current_indent - 2
        margin = " " * self.current_indent
        if len(strings) > room:
            # Too wide: the help starts on the next line.
            lines = [f"{margin}{strings}\n"]
            first_pad = self.help_position
        else:
            lines = [f"{margin}{strings:<{room}}  "]
            first_pad = 0
        if option.help:
            wrapped = textwrap.wrap(self.expand_default(option),
                                    self.help_width)
            lines.append(" " * first_pad + wrapped[0] + "\n")
            pad = " " * self.help_position
            lines.extend(pad + line + "\n" for line in wrapped[1:])
        elif not lines[0].endswith("\n"):
            lines.append("\n")
        return "".join(lines)

    def store_option_strings(self, parser):
        widest = 0
        self.indent()
        for option in parser.option_list:
            text = self.option_strings[option] = \
                self.format_option_strings(option)
            widest = max(widest, len(text) + self.current_indent)
        self.indent()
        for group in parser.option_groups:
            for option in group.option_list:
                text = self.option_strings[option] = \
                    self.format_option_strings(option)
                widest = max(widest, len(text) + self.current_indent)
        self.dedent()
        self.dedent()
        self.help_position = min(widest + 2, self.max_help_position)
        self.help_width = max(self.width - self.help_position, 11)

    def format_option_strings(self, option):
        """"-f FILE, --file=FILE" for an option that takes a value."""
        if option.takes_value():
            metavar = option.metavar or option.dest.upper()
            shorts = [s + self._short_glue + metavar for s in option._one_dash]
            longs = [s + self._long_glue + metavar for s in option._two_dash]
        else:
            shorts = option._one_dash
            longs = option._two_dash
        ordered = shorts + longs if self.short_first else longs + shorts
        return ", ".join(ordered)


class IndentedHelpFormatter(HelpFormatter):
    """Headings end with a colon; each level is indented further."""

    def __init__(self, indent_increment=2, max_help_position=24, width=None,
                 short_first=1):
        HelpFormatter.__init__(self, indent_increment, max_help_position,
                               width, short_first)

    def format_usage(self, usage):
        return f"Usage: {usage}\n"

    def format_heading(self, heading):
        return f"{' ' * self.current_indent}{heading}:\n"


class TitledHelpFormatter(HelpFormatter):
    """Headings are underlined ('=' then '-'); nothing is indented."""

    def __init__(self, indent_increment=0, max_help_position=24, width=None,
                 short_first=0):
        HelpFormatter.__init__(self, indent_increment, max_help_position,
                               width, short_first)

    def format_usage(self, usage):
        return f"{self.format_heading('Usage')}  {usage}\n"

    def format_heading(self, heading):
        return f"{heading}\n{'=-'[self.level] * len(heading)}\n"
