"""Show web documents to the user: open(url) hands the URL to a web browser
found on this system, or to the command the BROWSER environment variable
names.

    python -m webbrowser [-n | -t] url
"""

# The registry maps a lower-case browser name to a pair (factory,
# controller): a controller made ahead of time, or a factory called with
# no arguments when one is needed.  `_preference` lists the names open()
# tries, best first.  Nothing is looked for until the first call that
# needs the registry; `_fill_registry` then registers the programs found
# on PATH and the commands of BROWSER (which go first).  One lock guards
# that first filling.
#
# A controller runs a command line: GenericBrowser waits for the program
# and reports its exit status, BackgroundBrowser leaves it running.
# _FlaggedBrowser adds the options a graphical browser takes for a new
# window or tab.

import os
import shlex
import shutil
import subprocess
import sys
import threading

__all__ = ["Error", "open", "open_new", "open_new_tab", "get", "register"]


class Error(Exception):
    """Raised when no browser can be found or run."""


_registry = {}
_preference = []
_filled = False
_fill_lock = threading.RLock()


def register(name, klass, instance=None, *, preferred=False):
    """Make a browser known under name: klass is called (without
    arguments) to make its controller when instance is None.  A preferred
    browser is tried before the others."""
    with _fill_lock:
        if not _filled:
            _fill_registry()
        _record(name, klass, instance, preferred)


def _record(name, klass, instance, preferred):
    _registry[name.lower()] = (klass, instance)
    if name in _preference:
        _preference.remove(name)
    if preferred:
        _preference.insert(0, name)
    else:
        _preference.append(name)


def get(using=None):
    """A controller for the browser using, or for the first usable browser
    when using is None.  using may also be a command line holding %s,
    which stands for the URL.  Raises Error when there is none."""
    with _fill_lock:
        if not _filled:
            _fill_registry()
        names = list(_preference) if using is None else [using]
    for name in names:
        if "%s" in name:
            return _from_command_line(name)
        entry = _registry.get(name.lower())
        if entry is None:
            continue
        klass, instance = entry
        if instance is not None:
            return instance
        if klass is not None:
            return klass()
    raise Error("could not locate runnable browser")


def open(url, new=0, autoraise=True):
    """Show url in a browser: new is 0 for the same window, 1 for a new
    window and 2 for a new tab, where the browser can tell them apart.
    Returns True when a browser took the URL, else False."""
    sys.audit("webbrowser.open", url)
    with _fill_lock:
        if not _filled:
            _fill_registry()
        names = list(_preference)
    for name in names:
        try:
            browser = get(name)
        except Error:
            continue
        if browser.open(url, new, autoraise):
            return True
    return False


def open_new(url):
    """Show url in a new browser window if possible."""
    return open(url, 1)


def open_new_tab(url):
    """Show url in a new tab of the browser if possible."""
    return open(url, 2)


# ---- controllers

class BaseBrowser:
    """The interface of a browser controller."""

    args = ["%s"]

    def __init__(self, name=""):
        self.name = name
        self.basename = name

    def open(self, url, new=0, autoraise=True):
        raise NotImplementedError

    def open_new(self, url):
        return self.open(url, 1)

    def open_new_tab(self, url):
        return self.open(url, 2)


class GenericBrowser(BaseBrowser):
    """Runs a browser program and waits for it: open() is true when the
    program exits with status 0.  name is the program, or a list of the
    program and its arguments, where %s stands for the URL (the URL is
    the only argument when there are none)."""

    def __init__(self, name):
        if isinstance(name, str):
            self.name = name
            self.args = ["%s"]
        else:
            self.name = name[0]
            self.args = list(name[1:]) or ["%s"]
        self.basename = os.path.basename(self.name)

    def _command(self, url, extra=()):
        return [self.name, *extra, *(arg.replace("%s", url) for arg in self.args)]

    def open(self, url, new=0, autoraise=True):
        sys.audit("webbrowser.open", url)
        try:
            child = subprocess.Popen(self._command(url), close_fds=True,
                                     start_new_session=True)
        except OSError:
            return False
        return child.wait() == 0


class BackgroundBrowser(GenericBrowser):
    """Starts a browser program and leaves it running: open() is true when
    the program could be started."""

    def _start(self, command):
        try:
            subprocess.Popen(command, close_fds=True, start_new_session=True,
                             stdin=subprocess.DEVNULL)
        except OSError:
            return False
        return True

    def open(self, url, new=0, autoraise=True):
        sys.audit("webbrowser.open", url)
        return self._start(self._command(url))


class _FlaggedBrowser(BackgroundBrowser):
    # A graphical browser with options asking for a new window or tab.

    def __init__(self, name, window_flag, tab_flag):
        super().__init__(name)
        self._flags = {0: (), 1: (window_flag,) if window_flag else (),
                       2: (tab_flag,) if tab_flag else ()}

    def open(self, url, new=0, autoraise=True):
        sys.audit("webbrowser.open", url)
        if new not in self._flags:
            raise Error("Bad 'new' parameter to open(); expected 0, 1, or 2, got %s"
                        % new)
        return self._start(self._command(url, self._flags[new]))


def _from_command_line(text):
    # A controller for a command line from BROWSER or get(); a final '&'
    # asks for it to run in the background.
    words = shlex.split(text)
    if words and words[-1] == "&":
        return BackgroundBrowser(words[:-1])
    return GenericBrowser(words)


# ---- finding the browsers of this system

# Graphical browsers, tried when a display is available: program name,
# option for a new window, option for a new tab.  The desktop's own
# openers come first, as they follow the user's choice of browser.
_GRAPHICAL = (
    ("xdg-open", None, None),
    ("x-www-browser", None, None),
    ("firefox", "-new-window", "-new-tab"),
    ("chromium", "--new-window", None),
    ("chromium-browser", "--new-window", None),
    ("google-chrome", "--new-window", None),
    ("epiphany", "--new-window", "--new-tab"),
    ("konqueror", None, None),
    ("opera", "--new-window", None),
)

# Text browsers; they take over the terminal, so open() waits for them.
_CONSOLE = ("www-browser", "links", "elinks", "lynx", "w3m")


def _fill_registry():
    global _filled
    _filled = True
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        for program, window_flag, tab_flag in _GRAPHICAL:
            if shutil.which(program):
                controller = _FlaggedBrowser(program, window_flag, tab_flag)
                _record(program, None, controller, False)
    for program in _CONSOLE:
        if shutil.which(program):
            _record(program, None, GenericBrowser(program), False)
    # The user's choices, separated by os.pathsep, go first and keep
    # their order.
    chosen = [text for text in os.environ.get("BROWSER", "").split(os.pathsep) if text]
    for text in reversed(chosen):
        known = _registry.get(text.lower())
        if "%s" in text or known is None:
            if "%s" not in text:
                _record(text, None, GenericBrowser(text), True)
            else:
                _record(text, None, None, True)
        else:
            _record(text, known[0], known[1], True)


# ---- command line

def _main(argv=None):
    import argparse
    parser = argparse.ArgumentParser(
        description="Open a URL in a web browser.")
    parser.add_argument("url", help="the URL to open")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-n", "--new-window", action="store_const", const=1,
                       dest="new", default=0, help="open in a new window")
    where.add_argument("-t", "--new-tab", action="store_const", const=2,
                       dest="new", help="open in a new tab")
    options = parser.parse_args(argv)
    if not open(options.url, options.new):
        sys.exit("could not open %s: no runnable browser" % options.url)


if __name__ == "__main__":
    _main()
