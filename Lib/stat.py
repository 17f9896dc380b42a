"""Constants and functions for reading the results of os.stat() and
os.lstat(): file type and permission bits of st_mode, and the index of each
field in the stat tuple."""

# The native _stat module supplies the stat tuple indices, the file type and
# permission constants, the S_IS*() tests, S_IMODE(), S_IFMT(), the st_flags
# constants and filemode(). What it lacks is defined here.

try:
    from _stat import *
except ImportError:
    # Only the additions below, and a filemode() of our own, are left.
    pass


# The one st_flags constant _stat leaves out (BSD: restricted by system
# policy).
SF_RESTRICTED = 0x00080000

# Windows file attributes, named for portability: the name of each bit,
# lowest bit first; bit 3 has no name of its own.
_ATTRIBUTE_BITS = (
    "READONLY", "HIDDEN", "SYSTEM", None,
    "DIRECTORY", "ARCHIVE", "DEVICE", "NORMAL",
    "TEMPORARY", "SPARSE_FILE", "REPARSE_POINT", "COMPRESSED",
    "OFFLINE", "NOT_CONTENT_INDEXED", "ENCRYPTED", "INTEGRITY_STREAM",
    "VIRTUAL", "NO_SCRUB_DATA",
)
for _bit, _name in enumerate(_ATTRIBUTE_BITS):
    if _name is not None:
        globals()["FILE_ATTRIBUTE_" + _name] = 1 << _bit
del _ATTRIBUTE_BITS, _bit, _name


# Characters of filemode(): one for the file type (looked up by the whole
# type field, the mode's bits 0o170000; "?" for a type not listed), then a
# read, write and execute character for owner, group and others. The
# execute place of each class also shows that class's special bit:
# set-user-id, set-group-id, sticky.
_TYPE_LETTER = {0o100000: "-", 0o040000: "d", 0o120000: "l", 0o020000: "c",
                0o060000: "b", 0o010000: "p", 0o140000: "s"}
# (shift to the class's rwx bits, its special bit, the letter shown when the
# special bit is set: lower case with execute permission, upper without)
_PERM_CLASSES = ((6, 0o4000, "s"), (3, 0o2000, "s"), (0, 0o1000, "t"))

if "filemode" not in globals():
    def filemode(mode):
        """The mode as ls -l shows it, such as "-rwxr-xr-x"."""
        chars = [_TYPE_LETTER.get(mode & 0o170000, "?")]
        for shift, special, letter in _PERM_CLASSES:
            rwx = (mode >> shift) & 7
            chars.append("r" if rwx & 4 else "-")
            chars.append("w" if rwx & 2 else "-")
            if mode & special:
                chars.append(letter if rwx & 1 else letter.upper())
            else:
                chars.append("x" if rwx & 1 else "-")
        return "".join(chars)
