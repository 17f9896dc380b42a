"""Follow a program's execution: list the lines it runs, count how often
each line runs, list the functions called and who called them, and write
annotated copies of the sources with the counts."""

# Design
# ------
# A Trace object watches the program through sys.settrace.  Its global trace
# function (`_enter`) sees every call: it records the function (countfuncs)
# or the caller/callee pair (countcallers), and, when lines are counted or
# shown, decides once per code object whether the file is followed (the
# answer is kept in `_followed`, keyed by the code object).  The local trace
# function is `_tally` (count only), `_echo` (show only) or `_tally_echo`.
#
# Counts are a dict {(filename, lineno): n}; functions called are a dict
# {(filename, modulename, funcname): 1}; callers are a dict
# {((file, module, func) of caller, (file, module, func) of callee): 1}.
# CoverageResults holds these three dicts, merges others into them, can
# pickle them to `infile`/`outfile`, and writes the ".cover" files: every
# line of a source file, prefixed by its count, by ">>>>>> " for a line
# that can run but never did (show_missing), or by blanks.  The lines that
# can run are read from the code objects compiled from the file.

import sys
import os

__all__ = ["Trace", "CoverageResults"]


def _module_name(path):
    """The module name that a file name implies (its base name, no suffix)."""
    return os.path.splitext(os.path.basename(path))[0]


def _dotted_name(path):
    """The dotted module name of path, relative to the longest entry of
    sys.path that contains it."""
    best = ""
    full = os.path.normcase(path)
    for entry in sys.path:
        entry = os.path.normcase(entry)
        if entry and full.startswith(entry) and full[len(entry):len(entry) + 1] == os.sep:
            if len(entry) > len(best):
                best = entry
    rest = path[len(best) + 1:] if best else path
    rest = rest.replace("\\", "/").lstrip("/")
    if os.name == "nt" and ":" in rest:
        rest = rest.split(":", 1)[1]
    base = os.path.splitext(rest)[0]
    return base.replace("/", ".")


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


class _Ignore:
    """Which modules and directories are left out of tracing."""

    def __init__(self, modules=(), dirs=()):
        self._modules = set(modules or ())
        self._dirs = [os.path.normpath(d) for d in (dirs or ())]
        self._known = {"<string>": True}

    def names(self, filename, modulename):
        known = self._known.get(modulename)
        if known is not None:
            return known
        answer = False
        for name in self._modules:
            if modulename == name or modulename.startswith(name + "."):
                answer = True
                break
        if not answer and filename is not None:
            for d in self._dirs:
                if filename.startswith(d + os.sep):
                    answer = True
                    break
        self._known[modulename] = answer
        return answer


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
                import pickle
                with open(infile, "rb") as f:
                    counts, calledfuncs, callers = pickle.load(f)
                self.update(CoverageResults(counts, calledfuncs,
                                            callers=callers))
            except (OSError, EOFError, ValueError) as err:
                print("Skipping counts file %r: %s" % (infile, err),
                      file=sys.stderr)

    def _has_no_source(self, filename):
        """Whether filename names code that has no source file."""
        return filename.startswith("<") and filename.endswith(">")

    def update(self, other):
        """Add the counts and records of another CoverageResults."""
        counts = self.counts
        for key, n in other.counts.items():
            counts[key] = counts.get(key, 0) + n
        self.calledfuncs.update(other.calledfuncs)
        self.callers.update(other.callers)

    def write_results(self, show_missing=True, summary=False, coverdir=None,
                      *, ignore_missing_files=False):
        """Print the function and caller lists, write a ".cover" file for
        every file with counts, and print a summary table if asked."""
        if self.calledfuncs:
            print()
            print("functions called:")
            for filename, modulename, funcname in sorted(self.calledfuncs):
                print("filename: %s, modulename: %s, funcname: %s"
                      % (filename, modulename, funcname))
        if self.callers:
            print()
            print("calling relationships:")
            last_file = last_caller_file = ""
            for (caller, callee) in sorted(self.callers):
                if caller[0] != last_file:
                    print()
                    print("***", caller[0], "***")
                    last_file = caller[0]
                    last_caller_file = ""
                if callee[0] != caller[0] and callee[0] != last_caller_file:
                    print("  -->", callee[0])
                    last_caller_file = callee[0]
                print("    %s.%s -> %s.%s"
                      % (caller[1], caller[2], callee[1], callee[2]))

        by_file = {}
        for (filename, lineno), n in self.counts.items():
            by_file.setdefault(filename, {})[lineno] = n
        rows = {}
        for filename in sorted(by_file):
            if self._has_no_source(filename):
                continue
            if filename.endswith(".pyc"):
                filename = filename[:-1]
            if ignore_missing_files and not os.path.isfile(filename):
                continue
            if coverdir is None:
                where = os.path.dirname(os.path.abspath(filename))
                modulename = _module_name(filename)
            else:
                where = coverdir
                os.makedirs(where, exist_ok=True)
                modulename = _dotted_name(filename)
            runnable = _runnable_lines(filename) if show_missing else set()
            cover = os.path.join(where, modulename + ".cover")
            covered, total = self._write_listing(
                cover, _read_lines(filename), runnable, by_file[filename])
            if summary and total:
                rows[modulename] = (total, int(100 * covered / total),
                                    modulename, filename)
        if summary and rows:
            print("lines   cov%   module   (path)")
            for name in sorted(rows):
                print("%5d   %3d%%   %s   (%s)" % rows[name])

        if self.outfile:
            try:
                import pickle
                with open(self.outfile, "wb") as f:
                    pickle.dump((self.counts, self.calledfuncs, self.callers),
                                f, 1)
            except OSError as err:
                print("Can't save counts files because %s" % err,
                      file=sys.stderr)

    def _write_listing(self, path, lines, lnotab, lines_hit, encoding=None):
        """Write one annotated listing; return (lines run, lines that could
        run), both counted among the runnable lines."""
        try:
            out = open(path, "w", encoding=encoding or "utf-8")
        except OSError as err:
            print("trace: Could not open %r for writing: %s - skipping"
                  % (path, err), file=sys.stderr)
            return 0, 0
        covered = total = 0
        with out:
            for number, line in enumerate(lines, 1):
                n = lines_hit.get(number)
                if n is not None:
                    out.write("%5d: " % n)
                    covered += 1
                    total += 1
                elif number in lnotab:
                    out.write(">>>>>> ")
                    total += 1
                else:
                    out.write("       ")
                out.write(line.expandtabs(8))
        return covered, total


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
        self.infile = infile
        self.outfile = outfile
        self._ignore = _Ignore(ignoremods, ignoredirs)
        self._counts = {}
        self._funcs = {}
        self._callers = {}
        self._followed = {}
        self._start_time = None
        if timing:
            import time
            self._start_time = time.time()
        self._count = bool(count)
        self._show = bool(trace)
        self._countfuncs = bool(countfuncs)
        self._countcallers = bool(countcallers)
        if count and trace:
            self._local = self._tally_echo
        elif count:
            self._local = self._tally
        elif trace:
            self._local = self._echo
        else:
            self._local = None
        # Set _idle when there is nothing to record at all.
        self._idle = not (count or trace or countfuncs or countcallers)

    # --- running ---------------------------------------------------------------

    def _install(self):
        if self._idle:
            return False
        _threading_settrace(self._enter)
        sys.settrace(self._enter)
        return True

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
        armed = self._install()
        try:
            exec(cmd, globals, locals)
        finally:
            if armed:
                sys.settrace(None)
                _threading_settrace(None)

    def runfunc(self, func, /, *args, **kw):
        """Call func(*args, **kw) under tracing and return its result."""
        armed = self._install()
        try:
            return func(*args, **kw)
        finally:
            if armed:
                sys.settrace(None)
                _threading_settrace(None)

    # --- trace functions ---------------------------------------------------------

    def _where(self, frame):
        code = frame.f_code
        filename = code.co_filename
        if filename:
            modulename = _module_name(filename)
        else:
            modulename = None
        return filename, modulename, code.co_qualname

    def _enter(self, frame, why, arg):
        if why != "call":
            return None
        if self._countfuncs:
            self._funcs[self._where(frame)] = 1
        if self._countcallers:
            back = frame.f_back
            if back is not None:
                self._callers[(self._where(back), self._where(frame))] = 1
        if self._local is None:
            return None
        code = frame.f_code
        followed = self._followed.get(code)
        if followed is None:
            filename = code.co_filename
            modulename = _module_name(filename) if filename else None
            followed = bool(filename) and not self._ignore.names(
                filename, modulename)
            self._followed[code] = followed
        return self._local if followed else None

    def _tally(self, frame, why, arg):
        if why == "line":
            key = (frame.f_code.co_filename, frame.f_lineno)
            self._counts[key] = self._counts.get(key, 0) + 1
        return self._tally

    def _say(self, frame):
        import linecache
        filename = frame.f_code.co_filename
        lineno = frame.f_lineno
        prefix = ""
        if self._start_time is not None:
            import time
            prefix = "%.2f " % (time.time() - self._start_time)
        text = linecache.getline(filename, lineno)
        print("%s%s(%d): %s" % (prefix, os.path.basename(filename), lineno,
                                text), end="")

    def _echo(self, frame, why, arg):
        if why == "line":
            self._say(frame)
        return self._echo

    def _tally_echo(self, frame, why, arg):
        if why == "line":
            key = (frame.f_code.co_filename, frame.f_lineno)
            self._counts[key] = self._counts.get(key, 0) + 1
            self._say(frame)
        return self._tally_echo

    # --- results -----------------------------------------------------------------

    def results(self):
        """A CoverageResults with everything recorded so far."""
        return CoverageResults(self._counts, infile=self.infile,
                               outfile=self.outfile,
                               calledfuncs=self._funcs,
                               callers=self._callers)


def main():
    """The command line: python -m trace [options] file|-m module [args]."""
    import argparse
    parser = argparse.ArgumentParser(prog="trace")
    parser.add_argument("--version", action="version", version="trace 2.0")
    grp = parser.add_argument_group("Main options",
                                    "One of these (or --report) must be given")
    grp.add_argument("-c", "--count", action="store_true",
                     help="Count the number of times each line is executed and "
                          "write the counts to <module>.cover for each module "
                          "executed, in the module's directory. See also "
                          "--coverdir, --file, --no-report below.")
    grp.add_argument("-t", "--trace", action="store_true",
                     help="Print each line to sys.stdout before it is executed")
    grp.add_argument("-l", "--listfuncs", action="store_true",
                     help="Keep track of which functions are executed at least "
                          "once and write the results to sys.stdout after the "
                          "program exits. Cannot be specified alongside --trace "
                          "or --count.")
    grp.add_argument("-T", "--trackcalls", action="store_true",
                     help="Keep track of caller/called pairs and write the "
                          "results to sys.stdout after the program exits.")
    grp = parser.add_argument_group("Modifiers")
    x = grp.add_mutually_exclusive_group()
    x.add_argument("-r", "--report", action="store_true",
                   help="Generate a report from a counts file; does not execute "
                        "any code. --file must specify the results file to read, "
                        "which must have been created in a previous run with "
                        "--count --file=FILE")
    x.add_argument("-R", "--no-report", action="store_true",
                   help="Do not generate the coverage report files. Useful if "
                        "you want to accumulate over several runs.")
    grp.add_argument("-f", "--file",
                     help="File to accumulate counts over several runs")
    grp.add_argument("-C", "--coverdir",
                     help="Directory where the report files go. The coverage "
                          "report for <package>.<module> will be written to file "
                          "<dir>/<package>/<module>.cover")
    grp.add_argument("-m", "--missing", action="store_true",
                     help="Annotate executable lines that were not executed with "
                          '">>>>>> "')
    grp.add_argument("-s", "--summary", action="store_true",
                     help='Write a brief summary for each file to sys.stdout. '
                          'Can only be used with --count or --report')
    grp.add_argument("-g", "--timing", action="store_true",
                     help="Prefix each line with the time since the program "
                          "started. Only used while tracing")
    grp = parser.add_argument_group("Filters", "Can be specified multiple times")
    grp.add_argument("--ignore-module", action="append", default=[],
                     help="Ignore the given module(s) and its submodules (if it "
                          "is a package). Accepts comma separated list of module "
                          "names.")
    grp.add_argument("--ignore-dir", action="append", default=[],
                     help="Ignore files in the given directory (multiple "
                          "directories can be joined by os.pathsep).")
    parser.add_argument("--module", action="store_true", default=False,
                        help="Trace a module. ")
    parser.add_argument("progname", nargs="?", help="file to run as main program")
    parser.add_argument("arguments", nargs=argparse.REMAINDER,
                        help="arguments to the program")
    opts = parser.parse_args()

    modules = []
    for item in opts.ignore_module:
        modules.extend(name.strip() for name in item.split(",") if name.strip())
    dirs = []
    for item in opts.ignore_dir:
        for d in item.split(os.pathsep):
            d = os.path.expandvars(d)
            d = d.replace("$prefix", sys.prefix)
            d = d.replace("$exec_prefix", sys.exec_prefix)
            dirs.append(os.path.normpath(d))

    if opts.report:
        if not opts.file:
            parser.error("-r/--report requires -f/--file")
        results = CoverageResults(infile=opts.file, outfile=opts.file)
        results.write_results(opts.missing, opts.summary, opts.coverdir)
        return
    if not (opts.trace or opts.count or opts.listfuncs or opts.trackcalls):
        parser.error("must specify one of --trace, --count, --report, "
                     "--listfuncs, or --trackcalls")
    if opts.listfuncs and (opts.count or opts.trace):
        parser.error("cannot specify both --listfuncs and (--trace or --count)")
    if opts.summary and not opts.count:
        parser.error("--summary can only be used with --count or --report")
    if opts.progname is None:
        parser.error("progname is missing: required with the main options")

    tracer = Trace(opts.count, opts.trace, countfuncs=opts.listfuncs,
                   countcallers=opts.trackcalls, ignoremods=modules,
                   ignoredirs=dirs, infile=opts.file, outfile=opts.file,
                   timing=opts.timing)
    try:
        if opts.module:
            import importlib.util
            sys.argv = [opts.progname, *opts.arguments]
            found = importlib.util.find_spec(opts.progname)
            if found is None or found.loader is None:
                sys.exit("No module named %s" % opts.progname)
            code = found.loader.get_code(opts.progname)
            namespace = {"__name__": "__main__", "__package__": found.parent,
                         "__file__": found.origin, "__spec__": found,
                         "__loader__": found.loader, "__cached__": None}
            tracer.runctx(code, namespace, namespace)
        else:
            sys.argv = [opts.progname, *opts.arguments]
            sys.path[0] = os.path.dirname(opts.progname)
            with open(opts.progname, "rb") as f:
                code = compile(f.read(), opts.progname, "exec")
            namespace = {"__file__": opts.progname, "__name__": "__main__",
                         "__package__": None, "__cached__": None}
            tracer.runctx(code, namespace, namespace)
    except OSError as err:
        sys.exit("Cannot run file %r because: %s" % (sys.argv[0], err))
    except SystemExit:
        pass
    results = tracer.results()
    if not opts.no_report:
        results.write_results(opts.missing, opts.summary, opts.coverdir)


if __name__ == "__main__":
    main()
