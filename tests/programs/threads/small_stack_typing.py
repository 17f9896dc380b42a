# Deeply nested generic aliases, unions, parameter-spec views and nested
# containers compared by the comparison instruction, handled on a thread with
# a small native stack: each ends in RecursionError, not in a crash, and the
# thread goes on afterwards.
import _thread
import operator
from typing import ParamSpec, ParamSpecArgs, TypeVar

_thread.stack_size(256 * 1024)
T = TypeVar("T")
P = ParamSpec("P")
results = []


def work():
    depth = 30000
    alias = T
    in_union = T
    in_tuple = T
    in_list = T
    va, vb = P.args, P.args
    x, y = [], []
    for i in range(depth):
        alias = list[alias]
        in_union = list[in_union | None]
        in_tuple = (in_tuple,)
        in_list = [in_list]
        va, vb = ParamSpecArgs(va), ParamSpecArgs(vb)
        x, y = [x], [y]
    steps = (
        ("subscript", lambda: alias[int]),
        ("repr", lambda: repr(alias)),
        ("union repr", lambda: repr(in_union)),
        ("union subscript", lambda: in_union[int]),
        ("alias eq", lambda: alias == list[alias]),
        ("alias hash", lambda: hash(alias)),
        ("tuple argument", lambda: dict[in_tuple, int]),
        ("list argument", lambda: dict[in_list, int]),
        ("view eq", lambda: va == vb),
        ("view eq by operator.eq", lambda: operator.eq(va, vb)),
        ("view eq in lists", lambda: [va] == [vb]),
        ("compare", lambda: x == y),
        ("compare lt", lambda: x < y),
    )
    for name, step in steps:
        try:
            step()
            results.append((name, "no error"))
        except RecursionError as e:
            results.append((name, "RecursionError", str(e).startswith("maximum recursion depth exceeded")))
    results.append(("afterwards", repr(list[T | None][int]), ParamSpecArgs(P) == P.args, [[1]] == [[1]]))


_thread.start_joinable_thread(work).join()
for r in results:
    print(*r)
