# With no BROWSER and no browser program on PATH there is nothing to run.
import os
import tempfile

os.environ["PATH"] = tempfile.mkdtemp()
for name in ("BROWSER", "DISPLAY", "WAYLAND_DISPLAY"):
    os.environ.pop(name, None)

import webbrowser

try:
    webbrowser.get()
except webbrowser.Error as err:
    print("Error:", err)
print(webbrowser.open("http://example.org/"), webbrowser.open_new("x"),
      webbrowser.open_new_tab("y"))
print(issubclass(webbrowser.Error, Exception))
