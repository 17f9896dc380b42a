# The methods of the exception classes' method tables: each shows its
# signature and has no further doc.
tables = {
    BaseException: ["__str__", "with_traceback", "add_note", "__reduce__", "__setstate__"],
    BaseExceptionGroup: ["__class_getitem__", "derive", "subgroup", "split", "__str__"],
    AttributeError: ["__getstate__", "__reduce__"],
    ImportError: ["__reduce__"],
    OSError: ["__reduce__"],
}
for cls, names in tables.items():
    for name in names:
        value = cls.__dict__[name]
        print(cls.__name__, name, type(value).__name__, value.__text_signature__, value.__doc__)
