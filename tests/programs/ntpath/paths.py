# ntpath: Windows path syntax on any host, for str and bytes: drives, UNC
# shares and device paths, joining, splitting, normalising, relative and
# common paths, reserved names and variable expansion.
import os
import ntpath

print(ntpath.sep, ntpath.altsep, ntpath.pathsep, ntpath.curdir, ntpath.pardir,
      ntpath.extsep, ntpath.devnull, ntpath.defpath, ntpath.supports_unicode_filenames)

print("-- splitroot / splitdrive --")
for p in ["C:\\Users\\Sam", "C:/Users/Sam", "C:Users", "C:", "\\Windows", "/x",
          "Windows", "", "\\\\server\\share\\dir\\f", "//server/share/", "//server/share",
          "\\\\server", "\\\\?\\C:\\x", "\\\\.\\pipe\\name", "\\\\?\\UNC\\srv\\sh\\x",
          "//?/unc/srv/sh", "\\\\\\x\\y", "a:b:c"]:
    print(repr(p), ntpath.splitroot(p), ntpath.splitdrive(p))

print("-- isabs --")
print([(p, ntpath.isabs(p)) for p in ["C:\\x", "C:/", "C:x", "\\x", "/x", "\\\\srv\\sh",
                                     "//srv", "x", ""]])

print("-- join --")
for parts in [("C:\\a", "b", "c"), ("C:\\a\\", "b"), ("C:\\a", "\\b"), ("C:\\a", "D:b"),
              ("C:\\a", "c:b"), ("C:a", "C:b"), ("C:", "b"), ("a", "C:\\b", "c"),
              ("\\\\srv\\sh", "x"), ("\\\\srv\\sh\\", "x"), ("a", "/b"), ("", "a"),
              ("a", ""), ("C:\\a", "//srv/sh/x"), ("\\\\srv\\sh", "\\x"), ("a/", "b")]:
    print(parts, repr(ntpath.join(*parts)))

print("-- split, basename, dirname, splitext --")
for p in ["C:\\a\\b", "C:\\a\\", "C:\\", "C:b", "\\\\srv\\sh\\f", "\\\\srv\\sh",
          "a/b\\c", "a\\\\\\b", "f.tar.gz", ".hidden", "a.b\\c", "..x", "a\\b.", "C:.x"]:
    print(repr(p), ntpath.split(p), repr(ntpath.basename(p)), repr(ntpath.dirname(p)),
          ntpath.splitext(p))

print("-- normpath, normcase --")
for p in ["A//B", "A/./B", "A/foo/../B", "C:\\..\\x", "C:..\\x", "..\\..\\a", "a\\..\\..",
          "", ".", "\\\\srv\\sh\\..\\x", "C:/Program Files/./App/", "\\..\\a", "a/b/../../c/."]:
    print(repr(p), repr(ntpath.normpath(p)))
print(ntpath.normcase("C:/Users/SAM/File.TXT"), ntpath.normcase(b"A/B"))

print("-- commonpath, commonprefix --")
for paths in [["C:\\a\\b\\c", "c:/a/B/d"], ["C:\\a", "C:\\a\\b"], ["a\\b", "a\\c"],
              ["\\\\srv\\sh\\x", "\\\\SRV\\SH\\y"], ["C:\\a\\.\\b", "C:\\a\\b\\c"]]:
    print(paths, repr(ntpath.commonpath(paths)))
for paths in [[], ["C:\\a", "a"], ["C:\\a", "D:\\a"], ["C:\\a", b"C:\\a"]]:
    try:
        ntpath.commonpath(paths)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
print(repr(ntpath.commonprefix(["C:\\abc", "C:\\abd"])))

print("-- relpath --")
for path, start in [("C:\\a\\b\\c", "C:\\a"), ("C:\\a", "C:\\a\\b\\c"), ("c:\\A\\x", "C:\\a\\y"),
                    ("C:\\a", "C:\\a"), ("\\\\srv\\sh\\x", "\\\\srv\\sh\\y\\z")]:
    print(path, start, repr(ntpath.relpath(path, start)))
for path, start in [("C:\\a", "D:\\a"), ("", "C:\\")]:
    try:
        ntpath.relpath(path, start)
    except ValueError as e:
        print("ValueError", e)

print("-- isreserved --")
print([(p, ntpath.isreserved(p)) for p in
       ["NUL", "nul.txt", "Con", "COM1", "COM10", "LPT\u00b9", "CONIN$", "a\\aux\\b", "name.",
        "name ", "..", ".", "x\\a:b", "a*b", "x\ty", "C:\\ok\\file.txt", "nul .txt", "",
        "C:\\", "\\\\srv\\sh\\con"]])

print("-- bytes --")
print(ntpath.splitroot(b"\\\\srv\\sh\\x"), ntpath.join(b"C:\\a", b"b"), ntpath.split(b"C:\\a\\b"),
      ntpath.normpath(b"a/./b/.."), ntpath.splitext(b"f.txt"), ntpath.isabs(b"C:\\"),
      ntpath.commonpath([b"C:\\a\\b", b"C:\\a\\c"]), ntpath.isreserved(b"nul"))
for call in (lambda: ntpath.join("a", b"b"), lambda: ntpath.join(b"a", "b"),
             lambda: ntpath.join(1, "b"), lambda: ntpath.split(None)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)


class Place:
    def __fspath__(self):
        return "C:\\from\\fspath"


print(ntpath.split(Place()), ntpath.join(Place(), "x"), ntpath.normcase(Place()))

print("-- expandvars, expanduser --")
os.environ.update({"NTP_A": "alpha", "NTP_B": "b\\c"})
os.environ.pop("NTP_MISSING", None)
for p in ["$NTP_A\\x", "${NTP_A}x", "%NTP_A%\\%NTP_B%", "%NTP_MISSING%", "$NTP_MISSING",
          "'$NTP_A' $NTP_A", "100%%", "$$NTP_A", "%NTP_A", "${NTP_A", "a$", "$-x"]:
    print(repr(p), repr(ntpath.expandvars(p)))
print(ntpath.expandvars(b"%NTP_A%\\$NTP_B"))
for name in ("USERPROFILE", "HOMEDRIVE", "HOMEPATH", "USERNAME"):
    os.environ.pop(name, None)
print(ntpath.expanduser("~\\x"))
os.environ["HOMEDRIVE"], os.environ["HOMEPATH"] = "D:", "\\Users\\sam"
print(ntpath.expanduser("~\\x"), ntpath.expanduser("x~"))
os.environ["USERPROFILE"] = "C:\\Users\\sam"
os.environ["USERNAME"] = "sam"
print(ntpath.expanduser("~"), ntpath.expanduser("~/docs"), ntpath.expanduser("~ann\\x"),
      ntpath.expanduser(b"~\\y"))
os.environ["USERNAME"] = "someone"
print(ntpath.expanduser("~ann\\x"))

print("-- against the host --")
print(ntpath.abspath("C:\\a\\..\\b"), ntpath.abspath("\\\\srv\\sh\\x\\."),
      ntpath.realpath("C:/x/./y"))
print(ntpath.abspath("rel") == ntpath.normpath(ntpath.join(os.getcwd(), "rel")))
print([ntpath.ismount(p) for p in ("C:\\", "C:\\x", "\\\\srv\\sh", "\\\\srv\\sh\\", "\\\\srv\\sh\\x")])
print(ntpath.isdevdrive("C:\\"), ntpath.isjunction("C:\\"), ntpath.exists("."), ntpath.isdir("."),
      ntpath.lexists("/no/such/file/here"))

print("-- more drives, joins and names --")
print([ntpath.isabs(p) for p in ["\\\\?\\C:\\x", "\\\\", "C:", b"\\x", b"//srv/sh"]])
for parts in [("\\\\srv\\sh", "a", "b"), ("C:\\a", "x", "\\y", "z"), ("C:", "D:", "e"),
              ("c:\\A", "C:\\b"), ("C:/a/", "/", "b")]:
    print(parts, repr(ntpath.join(*parts)))
print(ntpath.split("C:\\a/b"), ntpath.split("\\\\srv\\sh\\"), ntpath.split("a//b"))
print(repr(ntpath.commonpath(["C:\\a\\b\\c", "C:\\A\\b", "c:/a/x"])),
      repr(ntpath.commonpath(["a", "a\\b", "A\\c"])))
for paths in [["C:\\a", "D:\\a", "a"], ["C:\\a", "C:a"]]:
    try:
        ntpath.commonpath(paths)
    except ValueError as e:
        print("ValueError", e)
print(ntpath.relpath("C:\\a\\b", "C:\\a\\c\\d"), ntpath.relpath("C:\\x", "C:\\"),
      ntpath.relpath(b"C:\\a\\b", b"C:\\a"))
print([ntpath.isreserved(p) for p in ["COM\u00b2", "LPT0", "COM1.txt", "prn.x.y", "ab|c",
                                      "CONOUT$.log", "comx", "a\\b\\c"]])
# Names that only start like a device, separators of both kinds, the drive
# left out of the check, and bytes read as the file system encodes them.
print([ntpath.isreserved(p) for p in ["CONIN", "conout$ .txt", "AUXX", "CON$", "COM1x",
                                      "COM\u00b9\u00b9", "CO", "aux ..x", "a/PRN/b", "x\\...",
                                      "\\\\?\\UNC\\srv\\sh\\lpt3", "\\\\srv\\con", "C:con",
                                      "a\\\\b", "a\x7fb", b"a/nul.txt", b"COM\xc2\xb9", b"COM\xb9",
                                      b"x\\ok"]])
os.environ["USERNAME"] = "someone"
print(ntpath.expanduser(b"~ann\\x"), ntpath.expanduser("~someone/f"))
