# The text the STRING format gives for expressions over missing names:
# brackets appear exactly where the expression needs them, comparisons
# stringify, and comparing placeholders with == and != still answers truly
# where code relies on it (a Union dropping duplicates, dict keys).
import typing
from annotationlib import Format, ForwardRef, get_annotations, call_evaluate_function

def grouping(
    a: (X + Y) * Z, b: X - (Y - Z), c: X - Y - Z, d: X ** Y ** Z, e: (X ** Y) ** Z,
    f: -X ** 2, g: (-X) ** 2, h: X ** -Y, i: (-1) ** X, j: -(X + 1), k: (X | Y).attr,
    m: (X + 1)[0], n: X.y(z=1)[0].w, o: X[()], p: X[(Y,)], q: X[-1], r: X[:],
    s: tuple[int, *Ts], t: X(*Y), u: Callable[[X, ...], Y], v: X[Y][1:2:3], w: ~-X,
    x: X @ Y % Z, y: X << Y >> Z, z: X ^ Y & Z | W,
):
    pass

for name, text in get_annotations(grouping, format=Format.STRING).items():
    print(name, text)

def compared(a: X < Y, b: X <= 1, c: X > Y + 1, d: X >= Y, e: X == Y, f: X != None,
             g: (X < Y) | Z, h: X | (Y == Z)):
    pass

print(get_annotations(compared, format=Format.STRING))
fwd = get_annotations(compared, format=Format.FORWARDREF)
print([fwd[k].__forward_arg__ for k in "aeh"], fwd["a"].__owner__ is compared)

# Placeholders compared with each other answer by their text.
def unions(a: typing.Union[X, Y, X], b: typing.Optional[X], c: dict[X, Y]):
    pass
fwd = get_annotations(unions, format=Format.FORWARDREF)
print(fwd["a"], fwd["b"])
print(len(fwd["a"].__args__), all(isinstance(arg, ForwardRef) for arg in fwd["a"].__args__))
key, value = fwd["c"].__args__
print({key: 1}.get(key), key in [value], key in [key], bool(key != value), bool(key == value))
print(hash(key) == hash(ForwardRef("X")), bool(key == ForwardRef("X", owner=unions)),
      bool(key == ForwardRef("X")), bool(key != ForwardRef("X")))

# Evaluate functions of type parameters: bound and default.
def generic[T: Missing[int] = Other | None]():
    pass
T, = generic.__type_params__
print(call_evaluate_function(T.evaluate_bound, Format.STRING),
      call_evaluate_function(T.evaluate_default, Format.STRING),
      call_evaluate_function(T.evaluate_bound, Format.FORWARDREF))
