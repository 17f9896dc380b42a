# platform: the answers must agree with os.uname(), sys.version and
# sys.implementation, name this implementation, and report the 32-bit target
# for the interpreter itself; file-reading queries are checked on fixtures.
import os, sys, platform, tempfile

u = platform.uname()
osu = os.uname()
print(type(u).__name__, len(u), u._fields)
print(tuple(u)[:5] == (osu.sysname, osu.nodename, osu.release, osu.version, osu.machine))
print([platform.system(), platform.node(), platform.release(), platform.version(), platform.machine()] == list(u)[:5])
print(u.processor == u[5] == u[-1] == platform.processor(), isinstance(u.processor, str))
print(platform.uname() == u, repr(u).startswith("uname_result(system='Linux', node="), u._asdict()["machine"] == osu.machine)

terse = platform.platform(terse=True)
full = platform.platform()
print(terse.startswith("Linux-"), full.startswith(terse + "-" + osu.machine.replace("_", "_")), "-with-glibc" in full or "-with-musl" in full)
print(" " not in full, "--" not in full, platform.platform(aliased=True) == full)

print(platform.python_implementation(), platform.python_implementation() == sys.implementation.name)
print(platform.python_version() == "%d.%d.%d" % sys.version_info[:3],
      platform.python_version_tuple() == tuple(str(n) for n in sys.version_info[:3]))
b = platform.python_build()
print(type(b).__name__, len(b), all(isinstance(s, str) and s for s in b))
print(platform.python_compiler() in sys.version, platform.python_compiler() != "")
print(isinstance(platform.python_branch(), str), isinstance(platform.python_revision(), str))

# The interpreter is a 32-bit program on every build; other files by their ELF header.
print(platform.architecture())
d = tempfile.mkdtemp()
def fixture(name, data):
    path = os.path.join(d, name)
    with open(path, "wb") as f:
        f.write(data)
    return path
elf32 = fixture("elf32", b"\x7fELF\x01\x01\x01" + b"\0" * 57 + b"..GLIBC_2.4\0GLIBC_2.17\0GLIBC_PRIVATE\0GLIBC_2.34\0GLIBC_2.3.4\0")
elf64 = fixture("elf64", b"\x7fELF\x02\x01\x01" + b"\0" * 57 + b"/lib/ld-musl-armhf.so.1\0")
static = fixture("static", b"\x7fELF\x01\x01\x01" + b"\0" * 57 + b"GLIBC_PRIVATE\0GLIBC_TUNABLES\0musl\0")
text = fixture("text", b"plain text, no markers\n")
print(platform.architecture(elf32), platform.architecture(elf64), platform.architecture(text))
print(platform.libc_ver(elf32), platform.libc_ver(elf64), platform.libc_ver(text), platform.libc_ver(text, "lib", "1.0"))
print(platform.libc_ver(os.path.join(d, "missing"), "x", "y"), platform.libc_ver(elf32, "glibc", "2.99"), platform.libc_ver(static))
lib, ver = platform.libc_ver()
print(lib in ("glibc", "musl"), all(p.isdigit() for p in ver.split(".")) if ver else True)

# os-release: quoting undone, defaults kept, comments and bad lines skipped, cached.
release = fixture("os-release",
                  b"# comment\nNAME=\"Test \\\"OS\\\"\"\nID=testos\nVERSION_ID='1.0'\n"
                  b"PRETTY_NAME=\"Test OS \\$HOME \\\\ 1\"\nEMPTY=\nbad line\n  \nLOGO=a\\ b\n")
platform._OS_RELEASE_PATHS = (os.path.join(d, "none"), release)
platform.invalidate_caches()
info = platform.freedesktop_os_release()
print(sorted(info.items()))
info["ID"] = "changed"
print(platform.freedesktop_os_release()["ID"])
platform._OS_RELEASE_PATHS = (os.path.join(d, "none"), os.path.join(d, "none2"))
print(platform.freedesktop_os_release()["ID"])
platform.invalidate_caches()
try:
    platform.freedesktop_os_release()
except OSError as e:
    print(type(e).__name__, e.errno)
platform._OS_RELEASE_PATHS = (fixture("minimal", b"VERSION=1\n"),)
platform.invalidate_caches()
print(platform.freedesktop_os_release())

# Aliases and the other systems' queries.
print(platform.system_alias("SunOS", "5.11", "v"), platform.system_alias("Linux", "6.1", "v"), platform.system_alias("win32", "10", "v"))
print(platform.win32_ver(), platform.win32_edition(), platform.win32_is_iot(), platform.mac_ver())
print(platform.android_ver().api_level, platform.ios_ver())

import shutil
shutil.rmtree(d)
