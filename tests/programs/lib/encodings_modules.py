# The encodings search function over codec modules of every shape: a module
# whose getregentry() gives a CodecInfo (with extra names from getaliases()),
# modules giving anything else (a TypeError naming the module), and a codec
# module that fails to import.
import codecs
import encodings
import os

tmp = "/tmp/dz_lib_enc_%d" % os.getpid()
os.mkdir(tmp)
modules = {
    "dz_plain": "import codecs\n"
                "def getregentry():\n    return codecs.CodecInfo(\n"
                "        lambda s, e='strict': (s.encode('ascii'), len(s)),\n"
                "        lambda b, e='strict': (str(b, 'ascii'), len(b)), name='dz_plain')\n"
                "def getaliases():\n    return ('dz_other_name',)\n",
    # The positional arguments of a CodecInfo are not a CodecInfo.
    "dz_tuple": "def getregentry():\n    return (len, len, None, None)\n",
    "dz_list": "def getregentry():\n    return [len, len, None, None, None, None, 'dz_list']\n",
    "dz_text": "def getregentry():\n    return 'utf-8'\n",
    "dz_none": "def getregentry():\n    return None\n",
    "dz_broken": "import dz_no_such_dependency\n",
}
for name, text in modules.items():
    with open(os.path.join(tmp, name + ".py"), "w") as f:
        f.write(text)
encodings.__path__.append(tmp)

info = codecs.lookup("DZ-Plain")
print(type(info).__name__, info.name, info.encode("ab"), info.decode(b"cd"), info.incrementalencoder)
print(codecs.lookup("dz_other_name").name, codecs.lookup("dz_other_name").encode("x"))
for name in ["dz_tuple", "dz_list", "dz_text", "dz_none"]:
    # Asked twice: a refused module is not remembered as "no such codec".
    for attempt in range(2):
        try:
            codecs.lookup(name)
        except TypeError as e:
            print(type(e).__name__, str(e))
try:
    codecs.lookup("dz_broken")
except ImportError as e:
    print(type(e).__name__, e.name)
# The class stays importable for outside code that catches it.
print(issubclass(encodings.CodecRegistryError, LookupError))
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
