# The names a class's string hints are evaluated against: the class body's
# own names before the module's, except the annotated fields, whose values
# are defaults (date: "date" = None still means the module's date).  Each
# class of the MRO is read in its own scope.
from datetime import date
from typing import get_type_hints

Number = str


class Sheet:
    Number = int
    date: "date" = None
    total: "Number"

    class Cell:
        pass

    first: "Cell"


class Ledger(Sheet):
    Number = float
    more: "Number"


print(get_type_hints(Sheet))
print(get_type_hints(Ledger))
print(get_type_hints(Sheet, localns={"Number": bytes, "Cell": None, "date": None}))
