# The encodings search function over codec modules of every shape: entries
# that are plain tuples or lists, wrong entries (CodecRegistryError),
# extra names from getaliases(), and a codec module that fails to import.
import codecs
import encodings
import os

tmp = "/tmp/dz_lib_enc_%d" % os.getpid()
os.mkdir(tmp)
modules = {
    "dz_plain": "def getregentry():\n    return (lambda s, e='strict': (s.encode('ascii'), len(s)),\n"
                "            lambda b, e='strict': (str(b, 'ascii'), len(b)), None, None)\n"
                "def getaliases():\n    return ('dz_other_name',)\n",
    "dz_seven": "def getregentry():\n    return [len, len, None, None, None, None, None]\n",
    "dz_short": "def getregentry():\n    return (1, 2, 3)\n",
    "dz_uncallable": "def getregentry():\n    return (len, 5, None, None)\n",
    "dz_text": "def getregentry():\n    return 'utf-8'\n",
    "dz_eight": "def getregentry():\n    return (len,) * 8\n",
    "dz_broken": "import dz_no_such_dependency\n",
}
for name, text in modules.items():
    with open(os.path.join(tmp, name + ".py"), "w") as f:
        f.write(text)
encodings.__path__.append(tmp)

info = codecs.lookup("DZ-Plain")
print(type(info).__name__, info.name, info.encode("ab"), info.decode(b"cd"), info.incrementalencoder)
print(codecs.lookup("dz_other_name").name, codecs.lookup("dz_other_name").encode("x"))
seven = codecs.lookup("dz-seven")
print(seven.name, len(seven), seven.encode is len, seven.incrementaldecoder)
for name in ["dz_short", "dz_uncallable", "dz_text", "dz_eight"]:
    try:
        codecs.lookup(name)
    except encodings.CodecRegistryError as e:
        print(type(e).__name__, isinstance(e, LookupError), isinstance(e, SystemError),
              str(e).replace(tmp, "TMP"))
try:
    codecs.lookup("dz_broken")
except ImportError as e:
    print(type(e).__name__, e.name)
# Alias names are looked up as normalised, dots included: the table holds
# the dotted names it knows.
print(codecs.lookup("ANSI_X3.4-1968").name, codecs.lookup("iso_646.irv:1991").name,
      encodings.search_function("iso8859.1"))
# A name that is not a plain module name finds nothing, even where a file
# of that shape could exist.
print(encodings.search_function("dz_plain.x"), encodings.search_function("../" + os.path.basename(tmp) + "/dz_plain"))

for root, dirs, files in os.walk(tmp, topdown=False):
    for name in files:
        os.remove(os.path.join(root, name))
    os.rmdir(root)
