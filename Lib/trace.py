"""Follow a program's execution: list the lines it runs, count how often
each line runs, list the functions called and who called them, and write
annotated copies of the sources with the counts."""

# Design
# ------
# A Trace object watches the program through sys.settrace.  Its global
# trace function (`_on_call`) sees every call: it records the function
# (countfuncs) or the caller/callee pair (countcallers), and, when lines
# are counted or shown, decides once per code object whether its file is
# followed (`_follow`, keyed by the code object; `_Filter` answers for the
# ignored modules and directories; code without a source file, such as
# "<string>", is never followed).  Followed frames get `_on_line` as
# their local trace function; it applies each of the actions chosen at
# construction (`_line_actions`: count the line, print the line) in turn.
#
# Counts are a dict {(filename, lineno): n}; functions called are a dict
# {(filename, modulename, funcname): 1}; callers are a dict
# {((file, module, func) of caller, (file, module, func) of callee): 1}.
# CoverageResults holds these three dicts and adds other records to them
# (another result's, or those a counts file holds: the three dicts as one
# pickled tuple), saves them to `outfile`, and writes the ".cover" files:
# every line of a source file, prefixed by its count, by ">>>>>> " for a
# line that can run but never did (show_missing), or by blanks.  The lines that
# can run are read from the code objects compiled from the file.

import sys
import os

__all__ = ["Trace", "CoverageResults"]

def _module_name(path):
    """The module name that a file name implies (its base name, no suffix);
    None for code without a file name."""
    if not path:
        return None
    return os.path.splitext(os.path.basename(path))[0]


def _package_path(path):
    """The dotted name of the module in file path, taken relative to the
    sys.path entry nearest to it (the whole path when none contains it)."""
    stem = os.path.splitext(path)[0]
    inner = None
    for entry in sys.path:
        if not entry:
            continue
        try:
            rel = os.path.relpath(stem, entry)
        except ValueError:
            # Another drive, on systems that have drives.
            continue
        if rel == os.pardir or rel.startswith(os.pardir + os.sep):
            continue
        if inner is None or len(rel) < len(inner):
            inner = rel
    if inner is None:
        inner = os.path.splitdrive(stem)[1]
    parts = [p for p in inner.replace("\\", "/").split("/") if p]
    return ".".join(parts)


def _runnable_lines(filename):
    """The line numbers of filename at which code can run (docstrings left
    out), or an empty set when the file cannot be compiled."""
    try:
        with open(filename, encoding="utf-8") as f:
            text = f.read()
        top = compile(text, filename, "exec")
    except (OSError, SyntaxError, UnicodeDecodeError, ValueError):
        return set()
    found = set()
    pending = [top]
    while pending:
        code = pending.pop()
        for const in code.co_consts:
            if hasattr(const, "co_lines"):
                pending.append(const)
        for _, _, line in code.co_lines():
            if line is not None:
                found.add(line)
    # Lines that only hold a docstring do not count as runnable.
    for line in _docstring_lines(text):
        found.discard(line)
    return found


def _docstring_lines(text):
    import ast
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return ()
    lines = []
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.FunctionDef, ast.AsyncFunctionDef,
                             ast.ClassDef)):
            body = node.body
            if (body and isinstance(body[0], ast.Expr)
                    and isinstance(body[0].value, ast.Constant)
                    and isinstance(body[0].value.value, str)):
                first = body[0]
                lines.extend(range(first.lineno, first.end_lineno + 1))
    return lines


class _Filter:
    """The modules (with their submodules) and directories (with
    everything below them) whose code is not followed."""

    def __init__(self, modules, dirs):
        self.modules = frozenset(modules or ())
        self.dirs = frozenset(os.path.normpath(d) for d in (dirs or ()))

    def excludes(self, filename):
        name = _module_name(filename)
        dotted = name.split(".")
        for n in range(1, len(dotted) + 1):
            if ".".join(dotted[:n]) in self.modules:
                return True
        folder = os.path.dirname(filename)
        while folder:
            if folder in self.dirs:
                return True
            parent = os.path.dirname(folder)
            if parent == folder:
                break
            folder = parent
        return False


def _pseudo_file(filename):
    # A name in angle brackets ("<string>", "<stdin>", ...) marks code
    # compiled from text that no file holds.
    return filename.startswith("<") and filename.endswith(">")


def _has_source(filename):
    # Only code read from a source file is followed: code compiled from
    # text ("<string>", "<stdin>") or built into the interpreter has no
    # lines to list, count against or annotate.
    return bool(filename) and not _pseudo_file(filename) and \
        os.path.isfile(filename)


def _write_cover(target, text, hits, runnable):
    """Write the annotated listing of the source lines text to the file
    target; whether it could be written."""
    try:
        out = open(target, "w", encoding="utf-8")
    except OSError as err:
        print("trace: Could not open %r for writing: %s - skipping"
              % (target, err), file=sys.stderr)
        return False
    with out:
        for number, line in enumerate(text, 1):
            if number in hits:
                mark = "%5d: " % hits[number]
            elif number in runnable:
                mark = ">>>>>> "
            else:
                mark = " " * 7
            out.write(mark + line.expandtabs(8))
    return True


class CoverageResults:
    """The counts and call records of one or more traced runs."""

    def __init__(self, counts=None, calledfuncs=None, infile=None,
                 callers=None, outfile=None):
        self.counts = {} if counts is None else counts
        self.calledfuncs = {} if calledfuncs is None else calledfuncs
        self.callers = {} if callers is None else callers
        self.infile = infile
        self.outfile = outfile
        if infile:
            try:
                self._add(*_load_records(infile))
            except _Unreadable as err:
                print("Skipping counts file %r: %s" % (infile, err.reason),
                      file=sys.stderr)

    def update(self, other):
        """Add the counts and records of another CoverageResults."""
        self._add(other.counts, other.calledfuncs, other.callers)

    def _add(self, counts, calledfuncs, callers):
        mine = self.counts
        for key, n in counts.items():
            mine[key] = mine.get(key, 0) + n
        self.calledfuncs.update(calledfuncs)
        self.callers.update(callers)

    def write_results(self, show_missing=True, summary=False, coverdir=None,
                      *, ignore_missing_files=False):
        """Print the function and caller lists, write a ".cover" file for
        every file with counts, and print a summary table if asked."""
        if self.calledfuncs:
            self._print_functions()
        if self.callers:
            self._print_callers()
        table = self._write_covers(show_missing, coverdir,
                                   ignore_missing_files)
        if summary and table:
            print("lines   cov%   module   (path)")
            for name in sorted(table):
                filename, run, runnable = table[name]
                print(f"{runnable:5d}   {100 * run // runnable:3d}%   "
                      f"{name}   ({filename})")
        if self.outfile:
            self._save()

    def _print_functions(self):
        print()
        print("functions called:")
        for filename, modulename, funcname in sorted(self.calledfuncs):
            print("filename: %s, modulename: %s, funcname: %s"
                  % (filename, modulename, funcname))

    def _print_callers(self):
        # Pairs are grouped under the caller's file; a callee in another
        # file gets a "-->" line naming that file when it changes.
        print()
        print("calling relationships:")
        group = target = None
        for caller, callee in sorted(self.callers):
            if caller[0] != group:
                group, target = caller[0], None
                print()
                print("***", group, "***")
            if callee[0] != group and callee[0] != target:
                target = callee[0]
                print("  -->", target)
            print("    %s.%s -> %s.%s"
                  % (caller[1], caller[2], callee[1], callee[2]))

    def _write_covers(self, show_missing, coverdir, ignore_missing_files):
        # Writes one listing per counted source file; returns the summary
        # table {module name: (file, lines run, lines that can run)}.
        per_file = {}
        for (filename, lineno), n in self.counts.items():
            if not _pseudo_file(filename):
                per_file.setdefault(filename, {})[lineno] = n
        if coverdir is not None and per_file:
            os.makedirs(coverdir, exist_ok=True)
        table = {}
        for filename in sorted(per_file):
            if ignore_missing_files and not os.path.isfile(filename):
                continue
            # Beside the source, a listing is named after the module alone;
            # in a shared directory, after its full dotted name.
            if coverdir is None:
                name = _module_name(filename)
                folder = os.path.dirname(os.path.abspath(filename))
            else:
                name = _package_path(filename)
                folder = coverdir
            text = _read_lines(filename)
            hits = per_file[filename]
            runnable = _runnable_lines(filename) if show_missing else set()
            target = os.path.join(folder, name + ".cover")
            if not _write_cover(target, text, hits, runnable):
                continue
            numbers = range(1, len(text) + 1)
            run = sum(1 for n in numbers if n in hits)
            can_run = sum(1 for n in numbers if n in hits or n in runnable)
            if can_run:
                table[name] = (filename, run, can_run)
        return table

    def _save(self):
        import pickle
        records = (self.counts, self.calledfuncs, self.callers)
        try:
            with open(self.outfile, "wb") as f:
                pickle.dump(records, f, pickle.HIGHEST_PROTOCOL)
        except OSError as err:
            print("Can't save counts files because %s" % err,
                  file=sys.stderr)


class _Unreadable(Exception):
    # A counts file that gives no records; reason says why.
    def __init__(self, reason):
        self.reason = reason


def _load_records(path):
    """The (counts, functions called, callers) a counts file holds."""
    import pickle
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as err:
        raise _Unreadable(err) from None
    try:
        records = pickle.loads(data)
    except Exception as err:
        # Whatever stops the bytes from decoding, the file is of no use.
        raise _Unreadable(err) from None
    if not (isinstance(records, tuple) and len(records) == 3
            and all(isinstance(part, dict) for part in records)):
        raise _Unreadable("not a counts file")
    return records


def _read_lines(filename):
    try:
        with open(filename, encoding="utf-8") as f:
            return f.readlines()
    except (OSError, UnicodeDecodeError) as err:
        print("Not printing coverage data for %r: %s" % (filename, err),
              file=sys.stderr)
        return []


def _threading_settrace(func):
    # New threads are followed too, once threading is in use.
    threading = sys.modules.get("threading")
    if threading is not None:
        threading.settrace(func)


class Trace:
    """Runs code under sys.settrace and records what it did."""

    def __init__(self, count=1, trace=1, countfuncs=0, countcallers=0,
                 ignoremods=(), ignoredirs=(), infile=None, outfile=None,
                 timing=False):
        actions = []
        if count:
            actions.append(self._count_line)
        if trace:
            actions.append(self._print_line)
        self._line_actions = tuple(actions)
        self._record_funcs = bool(countfuncs)
        self._record_callers = bool(countcallers)
        # Nothing to record at all: the code runs without a trace function.
        self._global = (self._on_call if actions or countfuncs or countcallers
                        else None)
        self._filter = _Filter(ignoremods, ignoredirs)
        self._follow = {}
        self._sites = {}
        self._counts = {}
        self._functions = {}
        self._pairs = {}
        self.infile = infile
        self.outfile = outfile
        self._started = None
        if timing:
            import time
            self._started = time.time()

    # --- running ---------------------------------------------------------------
    # The trace function is removed inline, before any other call: a call
    # made while it is still installed would be recorded.

    def run(self, cmd):
        """Run cmd (text or code) in __main__'s namespace."""
        import __main__
        d = __main__.__dict__
        self.runctx(cmd, d, d)

    def runctx(self, cmd, globals=None, locals=None):
        """Run cmd with exec() in the given namespaces."""
        if globals is None:
            globals = {}
        if locals is None:
            locals = {}
        if isinstance(cmd, str):
            cmd = compile(cmd, "<string>", "exec")
        tracer = self._global
        if tracer is not None:
            _threading_settrace(tracer)
            sys.settrace(tracer)
        try:
            exec(cmd, globals, locals)
        finally:
            if tracer is not None:
                sys.settrace(None)
                _threading_settrace(None)

    def runfunc(self, func, /, *args, **kwds):
        """Call func(*args, **kwds) under tracing and return its result."""
        tracer = self._global
        if tracer is not None:
            _threading_settrace(tracer)
            sys.settrace(tracer)
        try:
            return func(*args, **kwds)
        finally:
            if tracer is not None:
                sys.settrace(None)
                _threading_settrace(None)

    # --- trace functions ---------------------------------------------------------

    def _site(self, code):
        # (file name, module name, qualified name) of a code object, as the
        # function and caller records name it.
        site = self._sites.get(code)
        if site is None:
            site = (code.co_filename, _module_name(code.co_filename),
                    code.co_qualname)
            self._sites[code] = site
        return site

    def _followed(self, code):
        known = self._follow.get(code)
        if known is None:
            filename = code.co_filename
            known = (_has_source(filename)
                     and not self._filter.excludes(filename))
            self._follow[code] = known
        return known

    def _on_call(self, frame, event, arg):
        if event != "call":
            return None
        code = frame.f_code
        if self._record_funcs:
            self._functions[self._site(code)] = 1
        if self._record_callers and frame.f_back is not None:
            pair = (self._site(frame.f_back.f_code), self._site(code))
            self._pairs[pair] = 1
        if self._line_actions and self._followed(code):
            return self._on_line
        return None

    def _on_line(self, frame, event, arg):
        if event == "line":
            for action in self._line_actions:
                action(frame)
        return self._on_line

    def _count_line(self, frame):
        key = (frame.f_code.co_filename, frame.f_lineno)
        self._counts[key] = self._counts.get(key, 0) + 1

    def _print_line(self, frame):
        import linecache
        filename = frame.f_code.co_filename
        lineno = frame.f_lineno
        stamp = ""
        if self._started is not None:
            import time
            stamp = "%.2f " % (time.time() - self._started)
        text = linecache.getline(filename, lineno)
        print("%s%s(%d): %s" % (stamp, os.path.basename(filename), lineno,
                                text), end="")

    # --- results -----------------------------------------------------------------

    def results(self):
        """A CoverageResults with everything recorded so far."""
        return CoverageResults(self._counts, self._functions, self.infile,
                               self._pairs, self.outfile)


# The command line.  Its options are the documented ones, in the three
# sections the documentation gives them (main options, modifiers, filters).
# _CLI_OPTIONS is the whole list as data, one row per option:
#     (section, flags, add_argument keywords)
# and _command_line_parser only turns rows into argparse calls.  After
# parsing, _CLI_RULES are tried in turn and the first that fails ends the
# run with its message as a usage error.

_CLI_SECTIONS = {
    "main": ("main options",
             "At least one of --count, --listfuncs, --report, --trace and "
             "--trackcalls is needed."),
    "modifiers": ("modifiers", None),
    "filters": ("filters", "Both may be repeated; the lists add up."),
}

_SWITCH = {"action": "store_true"}

_CLI_OPTIONS = (
    ("main", ("-c", "--count"), dict(
        _SWITCH, help="count how often each line runs; the counts go to a "
        ".cover file per module, beside the module unless --coverdir says "
        "otherwise")),
    ("main", ("-l", "--listfuncs"), dict(
        _SWITCH, help="list the functions that ran, once the program has "
        "finished")),
    ("main", ("-r", "--report"), dict(
        _SWITCH, help="run nothing: write the .cover files from the counts "
        "an earlier --count --file=FILE run saved in FILE")),
    ("main", ("-t", "--trace"), dict(
        _SWITCH, help="print every line to standard output just before it "
        "runs")),
    ("main", ("-T", "--trackcalls"), dict(
        _SWITCH, help="list which function called which, once the program "
        "has finished")),
    ("modifiers", ("-f", "--file"), dict(
        help="counts are read from this file before the run and saved to "
        "it afterwards")),
    ("modifiers", ("-C", "--coverdir"), dict(
        metavar="DIR", help="put the .cover files here; module pkg.mod "
        "goes to DIR/pkg/mod.cover")),
    ("modifiers", ("-m", "--missing"), dict(
        _SWITCH, help='in .cover files, flag lines that could have run but '
        'did not with ">>>>>> "')),
    ("modifiers", ("-s", "--summary"), dict(
        _SWITCH, help="when writing .cover files, also print one line of "
        "coverage figures per file")),
    ("modifiers", ("-R", "--no-report"), dict(
        _SWITCH, help="write no .cover files (useful to add up counts over "
        "several runs with --file)")),
    ("modifiers", ("-g", "--timing"), dict(
        _SWITCH, help="with --trace, start each line with the seconds since "
        "the program began")),
    ("filters", ("--ignore-module",), dict(
        action="append", default=[], metavar="NAMES",
        help="comma-separated modules (and the packages' submodules) whose "
        "code is not traced")),
    ("filters", ("--ignore-dir",), dict(
        action="append", default=[], metavar="DIRS",
        help="directories, separated by %r, whose files are not traced"
        % os.pathsep)),
)


def _counting_something(opts):
    return opts.count or opts.trace or opts.listfuncs or opts.trackcalls


_CLI_RULES = (
    (lambda o: not (_counting_something(o) or o.report),
     "nothing to do: choose --count, --trace, --listfuncs, --trackcalls "
     "or --report"),
    (lambda o: o.listfuncs and (o.count or o.trace),
     "--listfuncs does not go with --count or --trace"),
    (lambda o: o.report and not o.file,
     "--report reads the counts from --file, which is missing"),
    (lambda o: o.summary and not (o.count or o.report),
     "--summary only applies with --count or --report"),
    (lambda o: not o.report and o.progname is None,
     "no program given to run"),
)


def _command_line_parser():
    import argparse
    parser = argparse.ArgumentParser(
        prog="trace",
        description="Run a Python program (a script, or a module with "
                    "--module) under the tracer and report what it did.")
    parser.add_argument(
        "--version", action="version",
        version="trace, of Python %d.%d" % sys.version_info[:2])
    groups = {key: parser.add_argument_group(title, text)
              for key, (title, text) in _CLI_SECTIONS.items()}
    for section, flags, settings in _CLI_OPTIONS:
        groups[section].add_argument(*flags, **settings)
    parser.add_argument(
        "--module", action="store_true",
        help="PROGNAME names a module to run, not a file")
    parser.add_argument(
        "progname", nargs="?", help="the script (or module) to run")
    parser.add_argument(
        "arguments", nargs=argparse.REMAINDER,
        help="the arguments the program is given")
    return parser


def main():
    """The command line: python -m trace [options] file|-m module [args]."""
    parser = _command_line_parser()
    opts = parser.parse_args()
    for broken, message in _CLI_RULES:
        if broken(opts):
            parser.error(message)

    if opts.report:
        results = CoverageResults(infile=opts.file, outfile=opts.file)
        results.write_results(opts.missing, opts.summary, opts.coverdir)
        return
    modules = [name.strip() for item in opts.ignore_module
               for name in item.split(",") if name.strip()]
    dirs = [os.path.normpath(d) for item in opts.ignore_dir
            for d in item.split(os.pathsep) if d]

    tracer = Trace(opts.count, opts.trace, countfuncs=opts.listfuncs,
                   countcallers=opts.trackcalls, ignoremods=modules,
                   ignoredirs=dirs, infile=opts.file, outfile=opts.file,
                   timing=opts.timing)
    sys.argv = [opts.progname, *opts.arguments]
    load = _module_program if opts.module else _script_program
    code, namespace = load(opts.progname)
    try:
        tracer.runctx(code, namespace, namespace)
    except SystemExit:
        # The program ending itself ends only the traced run: what was
        # recorded up to then is still reported.
        pass
    results = tracer.results()
    if not opts.no_report:
        results.write_results(opts.missing, opts.summary, opts.coverdir)


def _script_program(path):
    # The code of a script and the namespace it runs in as __main__; its
    # directory comes first on the module search path, as for any script.
    try:
        with open(path, "rb") as f:
            source = f.read()
    except OSError as err:
        sys.exit("trace: cannot read the program %r: %s" % (path, err))
    sys.path[0] = os.path.dirname(os.path.abspath(path))
    namespace = dict(__name__="__main__", __doc__=None, __package__=None,
                     __spec__=None, __file__=path, __cached__=None)
    return compile(source, path, "exec"), namespace


def _module_program(name):
    # The code of a module found on the search path, run as __main__.
    import importlib.util
    found = importlib.util.find_spec(name)
    if found is None or found.loader is None:
        sys.exit("No module named %s" % name)
    namespace = dict(__name__="__main__", __doc__=None,
                     __package__=found.parent, __spec__=found,
                     __loader__=found.loader, __file__=found.origin,
                     __cached__=None)
    return found.loader.get_code(name), namespace


if __name__ == "__main__":
    main()
