"""WeakSet: a set whose members are held through weak references (imported
early and by several modules, so it stands apart from weakref)."""

# How this module is built
# ------------------------
# A WeakSet keeps one builtin set, `_members`, of weak references to its
# items. A weak reference hashes like its referent and compares equal to a
# reference to an equal object, so membership, removal and the set algebra
# are plain set operations on references; a throwaway reference without a
# callback serves as the probe for lookups (_probes builds a set of them).
#
# Every reference stored carries the set's `_reaper` callback, made by
# owner_callback: when an item dies, its reference is discarded from the
# set. The callback reaches the WeakSet through a weak reference of its own,
# so the stored references never keep their container alive and no cycle
# forms. weakref's dictionaries use owner_callback the same way.
#
# There is no global interpreter lock: each operation is a single call on
# the builtin set (which has its own lock), and iteration walks a copy of
# the set of references (set.copy) taken at the start, so items dying or
# being added meanwhile (from another thread or a collection) never
# disturb it.

from _weakref import ref

_GenericAlias = type(list[int])


def owner_callback(owner, action):
    """Return a weak-reference callback that runs action(owner, dead_ref)
    while owner is alive and does nothing once owner is gone; owner itself
    is only referred to weakly."""
    owner_ref = ref(owner)

    def on_death(dead_ref):
        target = owner_ref()
        if target is not None:
            action(target, dead_ref)

    return on_death


def _discard_member(wset, dead_ref):
    wset._members.discard(dead_ref)


def _probes(items):
    # Callback-free references for comparing against a WeakSet's members.
    return {ref(item) for item in items}


def _comparable(other):
    # The items of other as a set, for an ordering comparison; None when
    # other is not a set of one of the accepted kinds.
    if isinstance(other, WeakSet):
        return set(other)
    if isinstance(other, (set, frozenset)):
        return other
    return None


class WeakSet:
    """A set of objects held through weak references: an object leaves the
    set by itself when nothing else keeps it alive."""

    __slots__ = ("_members", "_reaper", "__dict__", "__weakref__")

    def __init__(self, data=None):
        self._members = set()
        self._reaper = owner_callback(self, _discard_member)
        if data is not None:
            self.update(data)

    # -- reading --------------------------------------------------------

    def __iter__(self):
        for member in self._members.copy():
            item = member()
            if item is not None:
                yield item

    def __len__(self):
        return len(self._members)

    def __contains__(self, item):
        try:
            probe = ref(item)
        except TypeError:
            # Objects that cannot be weakly referenced are never members.
            return False
        return probe in self._members

    def __repr__(self):
        # Shown as the set of weak references it holds.
        return repr(self._members)

    def __reduce__(self):
        # Copies and pickles rebuild the set from its live items; only the
        # instance dictionary (attributes of subclasses) is state.
        return (type(self), (list(self),), self.__dict__ or None)

    __class_getitem__ = classmethod(_GenericAlias)

    # -- changing -------------------------------------------------------

    def add(self, item):
        self._members.add(ref(item, self._reaper))

    def discard(self, item):
        self._members.discard(ref(item))

    def remove(self, item):
        self._members.remove(ref(item))

    def pop(self):
        members = self._members
        while members:
            try:
                member = members.pop()
            except KeyError:
                break
            item = member()
            if item is not None:
                return item
        raise KeyError("pop from empty WeakSet")

    def clear(self):
        self._members.clear()

    def update(self, other):
        # `keep` holds the items strongly until their references are in the
        # set: an item that died in between would leave a dead entry behind.
        keep = list(other)
        reaper = self._reaper
        self._members.update([ref(item, reaper) for item in keep])

    def difference_update(self, other):
        self._members.difference_update(_probes(other))

    def intersection_update(self, other):
        self._members.intersection_update(_probes(other))

    def symmetric_difference_update(self, other):
        keep = list(other)
        reaper = self._reaper
        self._members.symmetric_difference_update(
            {ref(item, reaper) for item in keep})

    # -- new sets -------------------------------------------------------

    def copy(self):
        return type(self)(self)

    def union(self, other):
        result = self.copy()
        result.update(other)
        return result

    def difference(self, other):
        result = self.copy()
        result.difference_update(other)
        return result

    def intersection(self, other):
        return type(self)(item for item in other if item in self)

    def symmetric_difference(self, other):
        result = self.copy()
        result.symmetric_difference_update(other)
        return result

    # -- comparisons ----------------------------------------------------

    def issubset(self, other):
        return self._members <= _probes(other)

    def issuperset(self, other):
        return self._members >= _probes(other)

    def isdisjoint(self, other):
        for item in other:
            if item in self:
                return False
        return True

    def __eq__(self, other):
        if not isinstance(other, type(self)):
            return NotImplemented
        return self._members == other._members

    # The four ordering comparisons take, as those of set do, only sets:
    # another WeakSet, a set or a frozenset. They compare the live items.
    def __le__(self, other):
        theirs = _comparable(other)
        if theirs is None:
            return NotImplemented
        return set(self) <= theirs

    def __lt__(self, other):
        theirs = _comparable(other)
        if theirs is None:
            return NotImplemented
        return set(self) < theirs

    def __ge__(self, other):
        theirs = _comparable(other)
        if theirs is None:
            return NotImplemented
        return set(self) >= theirs

    def __gt__(self, other):
        theirs = _comparable(other)
        if theirs is None:
            return NotImplemented
        return set(self) > theirs

    __hash__ = None

    # -- operator spellings of the methods above -------------------------
    # Like the named methods they accept any iterable on the right.

    __or__ = union
    __sub__ = difference
    __and__ = intersection
    __xor__ = symmetric_difference

    def __ior__(self, other):
        self.update(other)
        return self

    def __isub__(self, other):
        self.difference_update(other)
        return self

    def __iand__(self, other):
        self.intersection_update(other)
        return self

    def __ixor__(self, other):
        self.symmetric_difference_update(other)
        return self
