"""Completion of Python names and attribute chains, in the form readline's
completer function expects (it works without readline too).

    >>> c = Completer({"value": 1})
    >>> c.complete("val", 0)
    'value'
"""

# Design
# ------
# complete(text, state) works out the whole list of candidates for a text
# once, when state is 0, and keeps it in `_found`; later states index into
# that list.  A text without a dot is matched against keywords, the
# namespace and builtins (`global_matches`); "expr.attr" evaluates the
# dotted prefix in the namespace and matches the attribute part against
# dir() of the value and the dictionaries of its class and bases
# (`attr_matches`).  `_decorate` adds what the candidate is usually
# followed by: "(" for callables, " " or ":" for keywords.  Before an
# attribute is read, its entry in those class dictionaries is checked: a
# property is offered without calling its getter, so a completion cannot
# start code with side effects.

import builtins
import keyword

__all__ = ["Completer"]

# Keywords that a statement ends with: completing them adds ":".
_COLON_WORDS = frozenset({"else", "finally", "try"})
# Keywords that stand alone: completing them adds nothing.
_BARE_WORDS = frozenset({"False", "None", "True", "break", "continue",
                         "pass"})


class Completer:
    """Completes names from a namespace (by default __main__'s, read at
    each completion), builtins and keywords."""

    def __init__(self, namespace=None):
        if namespace is not None and not isinstance(namespace, dict):
            raise TypeError("namespace must be a dictionary")
        self._namespace = namespace
        self._found = []

    def _names(self):
        if self._namespace is not None:
            return self._namespace
        import __main__
        return __main__.__dict__

    def complete(self, text, state):
        """Return the state-th completion of text, or None past the last."""
        if state == 0:
            if not text.strip():
                # An empty text: insert a real tab instead of listing
                # everything.
                self._found = ["\t"]
            elif "." in text:
                self._found = self.attr_matches(text)
            else:
                self._found = self.global_matches(text)
        if 0 <= state < len(self._found):
            return self._found[state]
        return None

    def _decorate(self, word, value):
        if callable(value):
            return word + "("
        return word

    def global_matches(self, text):
        """Keywords and names of the namespace and of builtins that begin
        with text."""
        seen = set()
        result = []
        for word in keyword.kwlist:
            if word.startswith(text) and word not in seen:
                seen.add(word)
                if word in _COLON_WORDS:
                    result.append(word + ":")
                elif word in _BARE_WORDS:
                    result.append(word)
                else:
                    result.append(word + " ")
        for table in (self._names(), builtins.__dict__):
            for word, value in table.items():
                if word.startswith(text) and word not in seen:
                    seen.add(word)
                    result.append(self._decorate(word, value))
        result.sort()
        return result

    def attr_matches(self, text):
        """Completions of "expr.start": attributes of the value of expr
        that begin with start.  Names with one underscore are offered only
        when start begins with "_", with two only when it begins with
        "__"."""
        head, _, start = text.rpartition(".")
        if not head or not _is_dotted_path(head):
            return []
        try:
            value = eval(head, self._names())
        except Exception:
            return []
        return sorted(self._attribute_word(head + "." + name, value, name)
                      for name in _attribute_names(value)
                      if _offered(name, start))

    def _attribute_word(self, full, value, name):
        if isinstance(_defined_on_class(type(value), name), property):
            # Reading it would run the getter: offer the bare name.
            return full
        try:
            attr = getattr(value, name)
        except Exception:
            return full
        return self._decorate(full, attr)


def _is_dotted_path(text):
    return all(part.isidentifier() for part in text.split("."))


def _attribute_names(value):
    # What dir() lists, together with everything the value's class and its
    # bases define (a dir() of the value may leave some of those out).
    names = set(dir(value))
    for klass in type(value).__mro__:
        names.update(vars(klass))
    return names


def _offered(name, start):
    # Whether attribute name completes start.  A module's __builtins__ is
    # an implementation detail and never offered.
    if not name.startswith(start) or name == "__builtins__":
        return False
    if start.startswith("__"):
        return True
    if start.startswith("_"):
        return not name.startswith("__")
    return not name.startswith("_")


def _defined_on_class(klass, name):
    # The class attribute name as stored in the class dictionaries (no
    # descriptor is run), or None.
    for base in klass.__mro__:
        found = vars(base).get(name, _MISSING)
        if found is not _MISSING:
            return found
    return None


_MISSING = object()
