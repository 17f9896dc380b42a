# Argument binding of the _interpreters functions: each call and the
# TypeError (or conversion error) it raises.
import _interpreters as I

cases = [
    ("call no args", lambda: I.call()),
    ("call too many", lambda: I.call(0, len, (), {}, 1, 1, 1)),
    ("destroy two positional", lambda: I.destroy(0, False)),
    ("whence two", lambda: I.whence(0, 1)),
    ("whence keywords only", lambda: I.whence(id=0, x=1)),
    ("name and position", lambda: I.is_running(0, id=0)),
    ("unexpected keyword", lambda: I.is_running(0, spam=1)),
    ("no positional", lambda: I.list_all(True)),
    ("set attrs three positional", lambda: I.set___main___attrs(0, {"a": 1}, True)),
    ("id str", lambda: I.whence("1")),
    ("id negative", lambda: I.whence(-1)),
    ("id too big", lambda: I.whence(2**63)),
    ("id float", lambda: I.is_running(1.0)),
    ("run_string script type", lambda: I.run_string(0, b"x = 1")),
    ("exec shared None", lambda: I.exec(0, "pass", None)),
    ("call args list", lambda: I.call(0, len, [1])),
    ("call kwargs tuple", lambda: I.call(0, len, (), ())),
    ("run_func not a function", lambda: I.run_func(0, "pass")),
]
for label, fn in cases:
    try:
        fn()
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")
    else:
        print(f"{label}: no error")
