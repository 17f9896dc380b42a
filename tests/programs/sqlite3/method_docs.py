# Blob and Row methods carry only their signature lines.
import _sqlite3
for cls, names in ((_sqlite3.Blob, ("read", "write", "seek", "tell", "close", "__enter__", "__exit__")),
                   (_sqlite3.Row, ("keys",))):
    for name in names:
        method = getattr(cls, name)
        print(cls.__name__, name, method.__text_signature__, repr(method.__doc__))
print("complete_statement", _sqlite3.complete_statement.__text_signature__)
