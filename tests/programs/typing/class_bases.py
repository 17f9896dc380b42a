# What hints stand for among a class statement's bases, and where Generic
# is added: an Annotated entry stands for what it wraps; Generic goes after
# the last alias or Generic[...] entry unless a later base derives from it.
from typing import Annotated, Dict, Generic, Iterable, List, Protocol, TypeVar
import types

T = TypeVar("T")


class Mine(Generic[T]):
    pass


cases = [
    ("Annotated alias", lambda: (Annotated[List[int], "m"],)),
    ("Annotated generic", lambda: (Annotated[Mine[T], "m"], Iterable[T])),
    ("alias then own generic", lambda: (Dict[str, T], Mine[T])),
    ("protocol listing last", lambda: (Protocol, Generic[T])),
    ("class named too", lambda: (list, List[T])),
]
for label, bases in cases:
    try:
        made = types.new_class("C", bases())
        print(label, made.__bases__, made.__parameters__)
    except TypeError as e:
        print(label, "TypeError:", e)
