# An unknown encoding is reported under the normalised form the registry
# looked up: lower case, each run of other characters one "_", a run at
# either end dropped, "." kept.
import codecs
for name in ["../gbk", "No Such-Codec", "utf 8 x"]:
    for attempt in (lambda: codecs.lookup(name), lambda: "a".encode(name),
                    lambda: b"a".decode(name),
                    lambda: open("/dev/null", encoding=name)):
        try:
            attempt()
        except LookupError as e:
            print(e)
