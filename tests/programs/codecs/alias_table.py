# Encoding names that only the alias table maps to a codec module, looked up
# before anything else touched the table; then the table itself, reached as
# an attribute of the package and by a from-import.
import codecs
import encodings

print(b"\xe9".decode("L1"), "\u20ac".encode("windows-1252"), "\u00e9".encode("u8"))
print(codecs.lookup("cp819").decode(b"\xff")[0] == "\u00ff", codecs.lookup("646").name)
print(encodings.aliases.aliases["latin1"], encodings.aliases.aliases["utf8"])
from encodings import aliases
print(aliases is encodings.aliases, "l1" in aliases.aliases)
try:
    encodings.no_such_name
except AttributeError as e:
    print(e)
