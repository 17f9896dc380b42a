# Configuration values and their name tables.
import posix

print(posix.sysconf("SC_PAGESIZE") == posix.sysconf("SC_PAGE_SIZE") == posix.sysconf(30) > 0)
print(posix.sysconf(True) == posix.sysconf("SC_CHILD_MAX"))
print(len(posix.sysconf_names), len(posix.pathconf_names), "SC_PAGESIZE" in posix.sysconf_names)
print(posix.sysconf_names["SC_2_CHAR_TERM"], posix.sysconf_names["SC_ARG_MAX"], posix.pathconf_names["PC_LINK_MAX"])
print(list(posix.pathconf_names)[:3], list(posix.sysconf_names)[-1])
for args in [("sc_pagesize",), (3.0,), (2 ** 40,), (100000,)]:
    try:
        posix.sysconf(*args)
    except Exception as e:
        print(type(e).__name__, getattr(e, "errno", None) if isinstance(e, OSError) else e if not isinstance(e, OverflowError) else "")
fd = posix.open("/", posix.O_RDONLY)
print(type(posix.fpathconf(fd, "PC_NAME_MAX")).__name__, posix.pathconf("/", "PC_NAME_MAX") == posix.fpathconf(fd, "PC_NAME_MAX"))
print(posix.pathconf(fd, 3) == posix.fpathconf(fd, 3))
posix.close(fd)
try:
    posix.pathconf(b"/nonexistent-dz", "PC_NAME_MAX")
except FileNotFoundError as e:
    print(e.filename)
try:
    posix.fpathconf(-1, 3)
except OSError as e:
    print(e.errno, e.filename)
print(posix.pathconf.__text_signature__, posix.sysconf.__text_signature__)
print(posix.pathconf in posix.supports_fd, posix.chmod in posix.supports_follow_symlinks)
# pathconf's doc has no signature line; its body keeps its line breaks.
print(posix.pathconf.__doc__.splitlines()[3:])
