# The action classes under the names outside code looks up, subclasses and
# checks with isinstance(), and the parser tables completion and
# configuration tools read (_actions, _option_string_actions, the action
# registry, a sub-command action's parser map).
import argparse

p = argparse.ArgumentParser(prog="p", exit_on_error=False)
kinds = [
    ("store", "_StoreAction", ("--s",), {}),
    ("store_const", "_StoreConstAction", ("--sc",), {"const": 3}),
    ("store_true", "_StoreTrueAction", ("--t",), {}),
    ("store_false", "_StoreFalseAction", ("--f",), {}),
    ("append", "_AppendAction", ("--a",), {}),
    ("append_const", "_AppendConstAction", ("--ac",), {"const": "k"}),
    ("count", "_CountAction", ("-v",), {}),
    ("help", "_HelpAction", ("--assist",), {}),
    ("version", "_VersionAction", ("--version",), {"version": "1.0"}),
    ("extend", "_ExtendAction", ("--e",), {"nargs": "+"}),
]
made = {}
for word, name, flags, extra in kinds:
    cls = getattr(argparse, name)
    action = p.add_argument(*flags, action=word, **extra)
    made[word] = action
    print(word, name, type(action) is cls, issubclass(cls, argparse.Action),
          p._registry_get("action", word) is cls,
          p._registries["action"][word] is cls)

# Each kind is its own class: an action of one word is an instance of no
# other word's class, except where one kind is a special case of another.
for word, action in made.items():
    others = [name for w, name, _, _ in kinds
              if w != word and isinstance(action, getattr(argparse, name))]
    print(word, others)
print(p._registry_get("action", "no such word"),
      p._registry_get("action", "no such word", "fallback"),
      p._registry_get("type", "hex", 0),
      p._registry_get("action", None) is argparse._StoreAction)

# The tables: every declared action in order, and flag -> action.
print([a.dest for a in p._actions])
print(p._option_string_actions["--t"] is made["store_true"],
      p._option_string_actions["-h"] is p._actions[0],
      sorted(p._option_string_actions) == sorted(
          f for a in p._actions for f in a.option_strings))
group = p.add_argument_group("extra")
in_group = group.add_argument("--g", action="store_true")
print(group._actions is p._actions, p._option_string_actions["--g"] is in_group,
      group._option_string_actions is p._option_string_actions)
print(p.parse_args(["--s", "x", "--sc", "--t", "--f", "--a", "1", "--a", "2",
                    "--ac", "-vv", "--e", "3", "4", "--g"]))

# Constructed directly, with the keyword arguments each kind takes.
direct = [
    argparse._StoreAction(["--x"], "x", nargs=2, default=(1, 2), type=int,
                          choices=None, required=False, help="h",
                          metavar=("A", "B"), deprecated=False),
    argparse._StoreConstAction(option_strings=["--c"], dest="c", const=9,
                               default=0, required=False, help=None,
                               metavar=None, deprecated=True),
    argparse._StoreTrueAction(["--y"], "y", default=False, required=False,
                              help=None, deprecated=False),
    argparse._StoreFalseAction(["--n"], "n"),
    argparse._AppendAction(["--l"], "l", nargs="?", const="c"),
    argparse._AppendConstAction(["--k"], "k", const=1, metavar="K"),
    argparse._CountAction(["-q"], "q", default=0),
    argparse._ExtendAction(["--m"], "m", nargs="*"),
    argparse._HelpAction(["-?"]),
    argparse._VersionAction(["-V"], version="2.5"),
]
for action in direct:
    print(type(action).__name__, action.option_strings, action.dest,
          action.nargs, action.const, action.default, action.required,
          action.metavar, action.deprecated, action.help)

# Subclasses passed as action=, overriding __call__ or __init__.
class Upper(argparse._StoreAction):
    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values.upper())

class Noted(argparse._StoreTrueAction):
    def __call__(self, parser, namespace, values, option_string=None):
        super().__call__(parser, namespace, values, option_string)
        namespace.seen = option_string

class Tagged(argparse._AppendAction):
    def __init__(self, option_strings, dest, tag="#", **kwargs):
        self.tag = tag
        super().__init__(option_strings, dest, **kwargs)

    def __call__(self, parser, namespace, values, option_string=None):
        super().__call__(parser, namespace, self.tag + values, option_string)

class Loud(argparse._CountAction):
    pass

q = argparse.ArgumentParser(prog="q", exit_on_error=False)
q.add_argument("--name", action=Upper)
q.add_argument("--on", "-o", action=Noted)
q.add_argument("--tag", action=Tagged, tag="@", default=["x"])
loud = q.add_argument("-L", action=Loud)
print(isinstance(loud, argparse._CountAction), loud.nargs)
print(q.parse_args(["--name", "ab", "-o", "--tag", "1", "--tag", "2", "-LL"]))
print(q.parse_args([]))
try:
    q.parse_args(["--name"])
except argparse.ArgumentError as e:
    print("ArgumentError", e)

# Sub-commands: add_subparsers() returns a _SubParsersAction; its choices
# (also read as _name_parser_map) map names and aliases to parsers.
r = argparse.ArgumentParser(prog="r", exit_on_error=False)
sub = r.add_subparsers(dest="cmd")
print(type(sub) is argparse._SubParsersAction,
      r._registry_get("action", "parsers") is argparse._SubParsersAction)
run = sub.add_parser("run", aliases=["go"])
run.add_argument("--fast", action="store_true")
stop = sub.add_parser("stop")
print(list(sub.choices), sub.choices["go"] is run, sub.choices["stop"] is stop,
      sub._name_parser_map is sub.choices, sub in r._actions)
print(r.parse_args(["go", "--fast"]))

class Logged(argparse._SubParsersAction):
    def __call__(self, parser, namespace, values, option_string=None):
        print("command", values[0])
        super().__call__(parser, namespace, values, option_string)

s = argparse.ArgumentParser(prog="s", exit_on_error=False)
logged = s.add_subparsers(dest="cmd", action=Logged)
logged.add_parser("one").add_argument("n", type=int)
print(isinstance(logged, argparse._SubParsersAction), s.parse_args(["one", "4"]))
direct_sub = argparse._SubParsersAction(option_strings=[], prog="t",
                                        parser_class=argparse.ArgumentParser,
                                        dest="d", required=True, help="cmds",
                                        metavar="CMD")
made_sub = direct_sub.add_parser("x")
print(direct_sub.dest, direct_sub.required, direct_sub.help, direct_sub.metavar,
      made_sub.prog, direct_sub.choices == {"x": made_sub})
