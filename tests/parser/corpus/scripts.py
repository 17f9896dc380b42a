#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Command-line style script: argument handling, loops, exceptions."""
import os, sys
from os.path import (
    join,
    exists as path_exists,
)
from . import sibling
from ..parent import thing as other_thing
from .... import deep


def parse_args(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    options = {"verbose": 0, "output": None, "files": []}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-v", "--verbose"):
            options["verbose"] += 1
        elif arg.startswith("--output="):
            _, _, options["output"] = arg.partition("=")
        elif arg == "--":
            options["files"].extend(argv[i + 1:])
            break
        elif arg.startswith("-"):
            print(f"unknown option {arg}", file=sys.stderr)
            return None
        else:
            options["files"].append(arg)
        i += 1
    else:
        pass
    return options


def walk(top):
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            if name.endswith((".py", ".pyi")):
                yield join(root, name)


def count_lines(path):
    total = blank = comments = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            total += 1
            stripped = line.strip()
            if not stripped:
                blank += 1
                continue
            if stripped.startswith("#"):
                comments += 1
    return total, blank, comments


def main(argv=None) -> int:
    options = parse_args(argv)
    if options is None:
        return 2
    grand = [0, 0, 0]
    for top in options["files"] or ["."]:
        if not path_exists(top):
            continue
        for path in walk(top):
            try:
                counts = count_lines(path)
            except (OSError, UnicodeDecodeError) as e:
                if options["verbose"]:
                    print("skip", path, e, sep="\t")
                continue
            for k in range(3):
                grand[k] += counts[k]
            if options["verbose"] > 1:
                print(path, *counts)
    total, blank, comments = grand
    print(f"{total=} {blank=} {comments=}")
    assert total >= blank + comments
    return 0


class Registry(dict):
    def register(self, name=None):
        def deco(fn, /):
            self[name or fn.__name__] = fn
            return fn
        return deco


registry = Registry()


@registry.register()
def hello(*, name="world"):
    return "hello " + name


@registry.register("bye")
def goodbye(): return "bye"


x = y = z = 0
x += 1; y -= 1; z *= 2
a, (b, c), *d = 1, (2, 3), 4, 5
[e, f] = "ef"
matrix_result = registry @ registry if False else None
value: int
other: "list[int]" = []
obj = type("Obj", (), {})()
obj.attr: int = 3
print(not x, -y, +z, ~x, x ** -y, x // 2, x % 3, x / 1)
if __name__ == "__main__":
    sys.exit(main())
