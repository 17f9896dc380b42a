# webbrowser with BROWSER naming small shell scripts that record their
# arguments; the rest of PATH holds no browser.
import os
import stat
import tempfile

work = tempfile.mkdtemp()
log = os.path.join(work, "log")


def script(name, status):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\necho "%s:$*" >> "%s"\nexit %d\n' % (name, log, status))
    os.chmod(path, stat.S_IRWXU)
    return path


good = script("good", 0)
bad = script("bad", 1)
os.environ["PATH"] = work
os.environ.pop("DISPLAY", None)
os.environ.pop("WAYLAND_DISPLAY", None)
# The failing one is first: open() goes on to the next.
os.environ["BROWSER"] = os.pathsep.join([bad, good + " --flag %s --end"])

import webbrowser


def show_log():
    with open(log) as f:
        lines = f.read().splitlines()
    os.remove(log)
    print(lines)


print(webbrowser.open("http://example.org/a?b=c&d"))
show_log()
print(webbrowser.open_new("http://example.org/new"), webbrowser.open_new_tab("tab"))
show_log()

# get(): the first choice, a named one, a command line.
first = webbrowser.get()
print(type(first).__name__, first.name == bad, first.basename)
print(first.open("direct"), webbrowser.get(good + " %s").open("line"))
show_log()
print(type(webbrowser.get(good + " %s &")).__name__)
for name in ("no-such-browser", "lynx"):
    try:
        webbrowser.get(name)
    except webbrowser.Error as err:
        print("Error:", err)

# A controller given as an instance; preferred ones go first.
class Recorder(webbrowser.BaseBrowser):
    def open(self, url, new=0, autoraise=True):
        print("recorder", url, new, autoraise)
        return True


webbrowser.register("recorder", None, Recorder("recorder"))
print(webbrowser.open("url-1"))
show_log()
webbrowser.register("recorder", None, Recorder("recorder"), preferred=True)
print(webbrowser.open("url-2", new=2, autoraise=False))
print(webbrowser.get("RECORDER").name)

# A class registered without an instance is made when needed.
webbrowser.register("made", lambda: webbrowser.GenericBrowser([good, "made:%s"]))
print(type(webbrowser.get("made")).__name__, webbrowser.get("made").open("x"))
show_log()

# GenericBrowser of a program that is not there.
print(webbrowser.GenericBrowser(os.path.join(work, "absent")).open("u"))
print(webbrowser.BackgroundBrowser(os.path.join(work, "absent")).open("u"))
