"""Serializing Python objects to bytes and back (the pickle format).

Pickler and Unpickler, and the shortcuts dump, dumps, load and loads, are
the native module _pickle under their documented names; copyreg holds the
reduction registry they consult. This module also names the opcodes of the
stream format.
"""

from _pickle import (
    PickleError, PicklingError, UnpicklingError,
    Pickler, Unpickler, PickleBuffer,
    dump, dumps, load, loads,
    HIGHEST_PROTOCOL, DEFAULT_PROTOCOL,
)
from copyreg import dispatch_table


# The opcodes that protocols 0 to 3 brought, as "NAME byte" pairs; each
# opcode is the one-byte bytes object of its character.
_ASCII_OPCODES = {
    0: "MARK (  STOP .  POP 0  DUP 2  FLOAT F  INT I  LONG L  NONE N  "
       "PERSID P  REDUCE R  STRING S  UNICODE V  APPEND a  BUILD b  "
       "GLOBAL c  DICT d  GET g  INST i  LIST l  PUT p  SETITEM s  TUPLE t",
    1: "POP_MARK 1  BINFLOAT G  BININT J  BININT1 K  BININT2 M  BINPERSID Q  "
       "BINSTRING T  SHORT_BINSTRING U  BINUNICODE X  EMPTY_LIST ]  "
       "APPENDS e  BINGET h  LONG_BINGET j  OBJ o  BINPUT q  LONG_BINPUT r  "
       "SETITEMS u  EMPTY_DICT }  EMPTY_TUPLE )",
    3: "BINBYTES B  SHORT_BINBYTES C",
}

# From protocol 2 on, new opcodes take the bytes from 0x80 upward, one
# after another, in this order.
_HIGH_OPCODES = (
    # protocol 2
    "PROTO", "NEWOBJ", "EXT1", "EXT2", "EXT4", "TUPLE1", "TUPLE2", "TUPLE3",
    "NEWTRUE", "NEWFALSE", "LONG1", "LONG4",
    # protocol 4
    "SHORT_BINUNICODE", "BINUNICODE8", "BINBYTES8", "EMPTY_SET", "ADDITEMS",
    "FROZENSET", "NEWOBJ_EX", "STACK_GLOBAL", "MEMOIZE", "FRAME",
    # protocol 5
    "BYTEARRAY8", "NEXT_BUFFER", "READONLY_BUFFER",
)


def _opcode_table():
    table = {}
    for listing in _ASCII_OPCODES.values():
        words = listing.split()
        for name, char in zip(words[0::2], words[1::2]):
            table[name] = char.encode("ascii")
    for code, name in enumerate(_HIGH_OPCODES, 0x80):
        table[name] = bytes((code,))
    # True and False at protocol 0 and 1 are INT records of the text 01/00.
    table["TRUE"] = table["INT"] + b"01\n"
    table["FALSE"] = table["INT"] + b"00\n"
    return table


_opcodes = _opcode_table()
globals().update(_opcodes)

__all__ = ["PickleError", "PicklingError", "UnpicklingError", "Pickler",
           "Unpickler", "dump", "dumps", "load", "loads", "PickleBuffer",
           "HIGHEST_PROTOCOL", "DEFAULT_PROTOCOL"] + sorted(_opcodes)

del _opcode_table, _opcodes
