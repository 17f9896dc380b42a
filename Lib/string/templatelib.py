"""The classes that template-string literals (t"...") produce, and convert()."""

# Template and Interpolation are native classes with no importable home of
# their own: they are named here by evaluating one literal and reading the
# types of its parts.  convert() applies the conversion letter an
# Interpolation carries.  _template_unpickle is what Template.__reduce__
# points pickle and copy at: it receives the strings tuple and the
# interpolations tuple and weaves them back into constructor arguments.

__all__ = ["Template", "Interpolation", "convert"]


def _literal_classes():
    probe = t"{None}"
    (field,) = probe.interpolations
    return type(probe), type(field)


Template, Interpolation = _literal_classes()
del _literal_classes


def convert(obj, /, conversion):
    """Apply a conversion letter ('s', 'r', 'a' or None) to obj."""
    if conversion is None:
        return obj
    if conversion == "s":
        return str(obj)
    if conversion == "r":
        return repr(obj)
    if conversion == "a":
        return ascii(obj)
    raise ValueError(f"invalid conversion specifier: {conversion}")


def _template_unpickle(strings, interpolations):
    # A Template holds one more string than interpolations; alternating
    # them gives back exactly the original sequence of parts.
    parts = [strings[0]] if strings else []
    for index, field in enumerate(interpolations):
        parts.append(field)
        if index + 1 < len(strings):
            parts.append(strings[index + 1])
    return Template(*parts)
