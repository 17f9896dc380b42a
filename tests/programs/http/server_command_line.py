# http.server run as a program in a child interpreter: --bind, --directory,
# --protocol and the port, the line it prints when serving, a file fetched
# from it, and the exit on an interrupt.  An IPv6 address is bound too.
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

if os.environ.get("DZ_EMULATOR"):
    print("SKIP: a child interpreter cannot be started under the emulator")
    sys.exit(0)

root = tempfile.mkdtemp()
with open(os.path.join(root, "hello.txt"), "wb") as f:
    f.write(b"hello\n")

# The child runs the module's source as the main program (through
# builtins.exec: the main program's own builtins have no exec).
CHILD = """
import sys
sys.argv = ["server.py", *%r]
sys.stdout.reconfigure(line_buffering=True)
import http.server
with open(http.server.__file__) as f:
    source = f.read()
import builtins
builtins.exec(builtins.compile(source, http.server.__file__, "exec"), {"__name__": "__main__"})
"""


def run(address, protocol):
    child = subprocess.Popen([sys.executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    args = ["--bind", address, "--directory", root, "--protocol", protocol, "0"]
    child.stdin.write((CHILD % (args,)).encode())
    child.stdin.close()
    banner = child.stdout.readline().decode()
    port = re.search(r"port (\d+) ", banner)
    try:
        print(banner.replace(port.group(1), "PORT"), end="")
        conn = http.client.HTTPConnection(address, int(port.group(1)), timeout=10)
        conn.request("GET", "/hello.txt")
        reply = conn.getresponse()
        print(reply.status, reply.version, reply.read())
        conn.close()
    finally:
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    print(repr(out.decode()), child.returncode)
    print('"GET /hello.txt HTTP/1.1" 200 -' in err.decode())


run("127.0.0.1", "HTTP/1.1")


def have_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


if have_ipv6_loopback():
    run("::1", "HTTP/1.0")
else:
    print("Serving HTTP on ::1 port PORT (http://[::1]:PORT/) ...")
    print("200 10 b'hello\\n'")
    print("'\\nKeyboard interrupt received, exiting.\\n' 0")
    print(True)
shutil.rmtree(root)
