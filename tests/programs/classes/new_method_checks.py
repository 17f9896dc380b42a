# X.__new__(S) refuses an S whose native base builds its instances with a
# different constructor than X's, and classes that cannot be instantiated.
class K(int):
    pass


class Plain:
    pass


class D(dict):
    pass


cases = [
    (object, int), (object, list), (object, K), (object, ValueError),
    (int, bool), (int, str), (object, type(iter([]))),
    (object, Plain), (dict, D), (Exception, ValueError), (int, K),
]
for x, s in cases:
    try:
        made = x.__new__(s)
    except TypeError as e:
        print(x.__name__, s.__name__, "TypeError:", e)
    else:
        print(x.__name__, s.__name__, "made", type(made).__name__)
