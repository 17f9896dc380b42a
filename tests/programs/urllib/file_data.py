# file: URLs of real files in a temporary directory and data: URLs, through
# urlopen and urlretrieve.
import os
import tempfile
import urllib.error
import urllib.request
from urllib.request import urlopen, pathname2url

tmp = tempfile.TemporaryDirectory()
text = os.path.join(tmp.name, "notes one.txt")
with open(text, "wb") as f:
    f.write(b"line 1\nline 2\n")
os.utime(text, (1700000000, 1700000000))
page = os.path.join(tmp.name, "page.html")
with open(page, "wb") as f:
    f.write(b"<p>x</p>")
odd = os.path.join(tmp.name, "blob.zzqq")
with open(odd, "wb") as f:
    f.write(b"")

url = pathname2url(text, add_scheme=True)
print(url == "file://" + tmp.name.replace(" ", "%20") + "/notes%20one.txt")
with urlopen(url) as resp:
    print(resp.readline(), resp.read())
    print(resp.info().items())
    print(resp.url == url, resp.geturl() == url, resp.status, resp.getcode())
for path in (page, odd):
    with urlopen(pathname2url(path, add_scheme=True)) as resp:
        print(resp.headers["Content-type"], resp.headers["Content-length"], resp.read())
with urlopen("file://localhost" + pathname2url(page)[2:] + "?ignored=1#too") as resp:
    print(resp.read())

for bad in (pathname2url(os.path.join(tmp.name, "absent"), add_scheme=True),
            pathname2url(tmp.name, add_scheme=True)):
    try:
        urlopen(bad)
    except urllib.error.URLError as e:
        print("URLError", type(e.reason).__name__)
try:
    urlopen("file://192.0.2.1" + pathname2url(text)[2:])
except urllib.error.URLError as e:
    print("URLError for a remote host")

# urlretrieve hands back a local file itself unless told where to copy it.
name, headers = urllib.request.urlretrieve(url)
print(name == text, headers["Content-length"])
copy = os.path.join(tmp.name, "copy.txt")
calls = []
name, headers = urllib.request.urlretrieve(url, copy, lambda *a: calls.append(a))
with open(copy, "rb") as f:
    print(name == copy, f.read(), calls)

# -- data: --
for data_url in ["data:,A%20brief%20note",
                 "data:text/html;charset=utf-8;base64,PGI+aGk8L2I+",
                 "data:;base64,SGVs\n bG8g d29y\tbGQ=",
                 "data:application/octet-stream,%00%FF"]:
    with urlopen(data_url) as resp:
        print(resp.read(), resp.info()["Content-type"], resp.info()["Content-length"],
              resp.info().get_content_type(), resp.url == data_url)
for data_url in ["data:;base64,SGVsbG8", "data:text/plain"]:
    try:
        urlopen(data_url)
    except ValueError:
        print("ValueError", data_url)
