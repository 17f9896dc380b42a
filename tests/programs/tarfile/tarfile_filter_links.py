# The data and tar filters judge where a member lands by the path the
# system will follow when it is written: links planted by earlier members
# are followed, and a path the system cannot follow (too long once its
# links are expanded, or a loop) is refused with a FilterError instead of
# being judged by its spelling.
import io, os, shutil, tarfile

base = os.path.realpath("/tmp") + "/dz_tar_filter_links_%d" % os.getpid()
os.makedirs(base)

DIR, SYM, REG = tarfile.DIRTYPE, tarfile.SYMTYPE, tarfile.REGTYPE


def archive(*specs):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as w:
        for name, kind, extra in specs:
            ti = tarfile.TarInfo(name)
            ti.type = kind
            ti.mode = 0o755
            if kind == REG:
                ti.size = len(extra)
                w.addfile(ti, io.BytesIO(extra))
            else:
                ti.linkname = extra
                w.addfile(ti)
    buf.seek(0)
    return tarfile.open(fileobj=buf)


def extract(specs, dest, how):
    """Extract everything, reporting the refusal (or other error) that
    stopped it."""
    os.makedirs(dest)
    with archive(*specs) as t:
        try:
            t.extractall(dest, filter=how)
        except tarfile.FilterError as e:
            return "%s on %s" % (type(e).__name__, e.tarinfo.name[-12:])
        except OSError as e:
            return "OSError %s" % type(e).__name__
    return "extracted"


# A chain of sixteen long directories, each reached through a one-letter
# link, expands to a path just under the system's limit.  A link "up"
# with a long name at its bottom climbs back sixteen levels, so
# "escape" -> "<chain>/up/../.." leads two levels above the destination,
# while the spelled-out path of "up" is too long for the system to look
# at.
try:
    limit = os.pathconf(base, "PC_PATH_MAX")
except (OSError, ValueError, AttributeError):
    limit = 4096
letters = "abcdefghijklmnop"
up_name = "u" * 240


def chain_archive(dest):
    size = min((limit - len(dest) - 2) // len(letters) - 1, 250)
    long_dir = "d" * size
    specs = []
    for i, letter in enumerate(letters):
        above = "/".join(letters[:i])
        here = above + "/" if above else ""
        specs.append((here + long_dir, DIR, ""))
        specs.append((here + letter, SYM, long_dir))
    chain = "/".join(letters)
    specs.append((chain + "/" + up_name, SYM, "/".join([".."] * len(letters))))
    specs.append(("escape", SYM, chain + "/" + up_name + "/../.."))
    specs.append(("escape/pwned", REG, b"outside"))
    return specs


for how in ("data", "tar"):
    top = base + "/" + how
    dest = top + "/box/dest"
    print(how, extract(chain_archive(dest), dest, how))
    print(" above:", sorted(os.listdir(top)), os.listdir(top + "/box"))

# A link planted by an earlier member is followed when a later member is
# written through it: the tar filter lets a link point anywhere, but not a
# file go through it to outside.
outside = base + "/outside"
os.makedirs(outside)
print(extract([("s", SYM, outside), ("s/planted", REG, b"x")],
              base + "/planted", "tar"))
print(" outside:", os.listdir(outside))

# A link judged inside when it was made can lead outside later, once a
# link it goes through is replaced: the path is judged again for each
# member, on what is on disk then.
specs = [("p/q", DIR, ""), ("x", SYM, "p/q"), ("a", SYM, "x/../.."),
         ("x", SYM, "."), ("a/pwned", REG, b"x")]
print(extract(specs, base + "/swap/dest", "data"))
print(" above:", os.listdir(base + "/swap"))

# A path that loops is refused, not handed to the system.
for how in ("data", "tar"):
    print(how, extract([("loop", SYM, "loop"), ("loop/f", REG, b"x")],
                       base + "/loop_" + how, how))

# Names that resolve in the ordinary way are still extracted.
print(extract([("real", DIR, ""), ("link", SYM, "real"),
               ("link/inner", REG, b"in"), ("real/../top", REG, b"t")],
              base + "/fine", "data"))
print(" ", sorted(os.listdir(base + "/fine")), os.listdir(base + "/fine/real"))

shutil.rmtree(base)
