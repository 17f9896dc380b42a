# The order open() tries browsers in: preferred registrations (newest
# first), then the BROWSER entries in their given order, then the other
# registrations (oldest first).  Registering a name again moves it.
import os
import stat
import tempfile

work = tempfile.mkdtemp()
log = os.path.join(work, "log")
for name in ("env-one", "env-two"):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write('#!/bin/sh\necho %s >> "%s"\nexit 1\n' % (name, log))
    os.chmod(path, stat.S_IRWXU)
os.environ["PATH"] = work
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    os.environ.pop(name, None)
os.environ["BROWSER"] = os.pathsep.join(["env-one", "env-two"])

import webbrowser


class Refuses(webbrowser.BaseBrowser):
    def open(self, url, new=0, autoraise=True):
        with open(log, "a") as f:
            f.write(self.name + "\n")
        return False


def attempt():
    print(webbrowser.open("u"), end=" ")
    with open(log) as f:
        print(f.read().split())
    os.remove(log)


attempt()
for name, preferred in (("late", False), ("pref-a", True), ("pref-b", True)):
    webbrowser.register(name, None, Refuses(name), preferred=preferred)
attempt()
# Moved: pref-a to the end, env-two (now a class) to the front.
webbrowser.register("pref-a", None, Refuses("pref-a"))
webbrowser.register("ENV-TWO", lambda: Refuses("made"), preferred=True)
attempt()
print(webbrowser.get("Late").name, webbrowser.get().name)
