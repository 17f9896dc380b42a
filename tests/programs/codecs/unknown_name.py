# An unknown encoding is reported under the name the program gave, not the
# normalised form the registry looks up.
import codecs
for name in ["../gbk", "No Such-Codec", "utf 8 x"]:
    for attempt in (lambda: codecs.lookup(name), lambda: "a".encode(name),
                    lambda: b"a".decode(name),
                    lambda: open("/dev/null", encoding=name)):
        try:
            attempt()
        except LookupError as e:
            print(e)
