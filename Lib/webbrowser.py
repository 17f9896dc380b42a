"""Show web documents to the user: open(url) hands the URL to a web browser
found on this system, or to the command the BROWSER environment variable
names.

    python -m webbrowser [-n | -t] url
"""

# Known browsers live in one _Catalog: for each lower-case name a _Choice,
# which holds the name as spelled, either a ready controller or a factory
# called with no arguments, and a rank.  open() and get() try the choices
# in rank order.  A rank is a pair (tier, sequence): browsers registered
# as preferred come first, newest first; then the entries of BROWSER in the
# order given; then everything else, oldest first.  Registering a name
# again gives it a new rank.
#
# The catalog is filled from this system (PATH, DISPLAY, BROWSER) the
# first time anything asks for it.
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


_TIER_PREFERRED, _TIER_FROM_ENVIRONMENT, _TIER_OTHER = range(3)


class _Choice:
    __slots__ = ("spelling", "factory", "controller", "rank")

    def __init__(self, spelling, factory, controller, rank):
        self.spelling = spelling
        self.factory = factory
        self.controller = controller
        self.rank = rank

    def make(self):
        # The controller, or None when this choice cannot give one.
        if "%s" in self.spelling:
            return _from_command_line(self.spelling)
        if self.controller is not None:
            return self.controller
        if self.factory is not None:
            return self.factory()
        return None


class _Catalog:
    def __init__(self):
        self._choices = {}
        self._counter = 0
        self._lock = threading.Lock()
        self._filled = False

    def ready(self):
        with self._lock:
            if not self._filled:
                self._filled = True
                _scan_system(self)
        return self

    def add(self, name, factory, controller, tier):
        self._counter += 1
        sequence = -self._counter if tier == _TIER_PREFERRED else self._counter
        self._choices[name.lower()] = _Choice(name, factory, controller,
                                              (tier, sequence))

    def find(self, name):
        return self._choices.get(name.lower())

    def in_order(self):
        with self._lock:
            return sorted(self._choices.values(), key=lambda choice: choice.rank)


_catalog = _Catalog()


def register(name, klass, instance=None, *, preferred=False):
    """Make a browser known under name: klass is called (without
    arguments) to make its controller when instance is None.  A preferred
    browser is tried before the others."""
    catalog = _catalog.ready()
    with catalog._lock:
        catalog.add(name, klass, instance,
                    _TIER_PREFERRED if preferred else _TIER_OTHER)


def get(using=None):
    """A controller for the browser using, or for the first usable browser
    when using is None.  using may also be a command line holding %s,
    which stands for the URL.  Raises Error when there is none."""
    catalog = _catalog.ready()
    if using is None:
        candidates = catalog.in_order()
    elif "%s" in using:
        return _from_command_line(using)
    else:
        candidates = [catalog.find(using)]
    for choice in candidates:
        controller = choice.make() if choice is not None else None
        if controller is not None:
            return controller
    raise Error("could not locate runnable browser")


def open(url, new=0, autoraise=True):
    """Show url in a browser: new is 0 for the same window, 1 for a new
    window and 2 for a new tab, where the browser can tell them apart.
    Returns True when a browser took the URL, else False."""
    sys.audit("webbrowser.open", url)
    for choice in _catalog.ready().in_order():
        controller = choice.make()
        if controller is not None and controller.open(url, new, autoraise):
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
    """The interface of a browser controller.  name is how the browser is
    known; basename defaults to the last component of name."""

    def __init__(self, name=""):
        self.name = name

    @property
    def basename(self):
        own = self.__dict__.get("_basename")
        return os.path.basename(self.name) if own is None else own

    @basename.setter
    def basename(self, value):
        self._basename = value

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
        words = [name] if isinstance(name, str) else list(name)
        super().__init__(words[0])
        self.args = words[1:] or ["%s"]

    def _command(self, url, extra=()):
        filled = [url.join(word.split("%s")) for word in self.args]
        return [self.name, *extra, *filled]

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
    # A controller for a command line holding %s.  A lone '&' as the last
    # word asks, as in a shell, for the browser to be left running.
    words = shlex.split(text)
    detached = words[-1:] == ["&"]
    if detached:
        return BackgroundBrowser(words[:-1])
    return GenericBrowser(words)


# ---- finding the browsers of this system

# Graphical browsers, tried when a display is available: program name,
# option for a new window, option for a new tab.  xdg-open hands the URL
# to the desktop's chosen browser, so it is tried first.
_GRAPHICAL = (
    ("xdg-open", None, None),
    ("firefox", "-new-window", "-new-tab"),
    ("google-chrome", "--new-window", None),
    ("chromium", "--new-window", None),
    ("chromium-browser", "--new-window", None),
    ("epiphany", "--new-window", "--new-tab"),
    ("opera", "--new-window", None),
    ("konqueror", None, None),
    ("x-www-browser", None, None),
)

# Text browsers; they take over the terminal, so open() waits for them.
_CONSOLE = ("w3m", "lynx", "elinks", "links", "www-browser")


def _scan_system(catalog):
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        for program, window_flag, tab_flag in _GRAPHICAL:
            if shutil.which(program):
                catalog.add(program, None,
                            _FlaggedBrowser(program, window_flag, tab_flag),
                            _TIER_OTHER)
    for program in _CONSOLE:
        if shutil.which(program):
            catalog.add(program, None, GenericBrowser(program), _TIER_OTHER)
    # The user's choices, separated by os.pathsep, come before all of these
    # and keep their order.  A known name keeps its controller; another
    # name is taken as a program; a command line is built when used.
    for text in os.environ.get("BROWSER", "").split(os.pathsep):
        if not text:
            continue
        known = catalog.find(text)
        if "%s" in text:
            catalog.add(text, None, None, _TIER_FROM_ENVIRONMENT)
        elif known is not None:
            catalog.add(text, known.factory, known.controller, _TIER_FROM_ENVIRONMENT)
        else:
            catalog.add(text, None, GenericBrowser(text), _TIER_FROM_ENVIRONMENT)


# ---- command line

def _main(argv=None):
    import argparse
    parser = argparse.ArgumentParser(
        description="Hand a URL to one of the web browsers of this system.")
    parser.add_argument("url", help="the address of the page to show")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-n", "--new-window", action="store_const", const=1,
                       dest="new", default=0,
                       help="ask the browser for a new window")
    where.add_argument("-t", "--new-tab", action="store_const", const=2,
                       dest="new", help="ask the browser for a new tab")
    options = parser.parse_args(argv)
    if not open(options.url, options.new):
        sys.exit("could not open %s: no runnable browser" % options.url)


if __name__ == "__main__":
    _main()
