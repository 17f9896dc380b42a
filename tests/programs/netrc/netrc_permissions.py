# The user's own ~/.netrc must be private when it holds a password.
import netrc, os, tempfile

home = tempfile.mkdtemp()
os.environ["HOME"] = home
path = os.path.join(home, ".netrc")

def attempt(text, mode, explicit=False):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    try:
        n = netrc.netrc(path if explicit else None)
    except netrc.NetrcParseError as e:
        return "error: " + e.msg
    return n.hosts

secret = "machine h login me password pw\n"
print(attempt(secret, 0o600))
print(attempt(secret, 0o644))
print(attempt(secret, 0o620))
print(attempt(secret, 0o644, explicit=True))
print(attempt("machine h login anonymous password pw\n", 0o644))
print(attempt("machine h login me\n", 0o644))
