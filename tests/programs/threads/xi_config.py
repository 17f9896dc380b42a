# Interpreter configurations: presets, overrides and their errors, and the
# configuration an interpreter reports after it was made from one.
import _interpreters as I

def show(ns):
    return (ns.use_main_obmalloc, ns.allow_fork, ns.allow_exec, ns.allow_threads,
            ns.allow_daemon_threads, ns.check_multi_interp_extensions, ns.gil)

print(type(I.new_config()).__name__)
for name in [None, "isolated", "default", "", "legacy", "empty"]:
    cfg = I.new_config() if name is None else I.new_config(name)
    print(repr(name), show(cfg))
print("legacy own", show(I.new_config("legacy", gil="own")))
print("threads off", show(I.new_config(allow_threads=False)))

errors = [
    lambda: I.new_config("private"),
    lambda: I.new_config("legacy", allow_fork=1),
    lambda: I.new_config(gil="private"),
    lambda: I.new_config(gil=2),
    lambda: I.new_config(spam=True),
    lambda: I.new_config(spam=True, eggs=1),
    lambda: I.new_config(name="legacy"),
    lambda: I.new_config("a", "b"),
    lambda: I.new_config(5),
    lambda: I.create("nope"),
]
for fn in errors:
    try:
        fn()
    except Exception as e:
        print(f"{type(e).__name__}: {e}")

# An interpreter reports the configuration it was made with.
cfg = I.new_config("isolated")
cfg.allow_threads = False
iid = I.create(cfg)
print("made", show(I.get_config(iid)))
print("default", show(I.get_config(I.create())))
print("main", show(I.get_config(None)) == show(I.get_config(0)))
try:
    I.create(I.new_config("empty"))
except Exception as e:
    print(f"{type(e).__name__}: {e}; context {type(e.__context__).__name__}")
for iid, _ in I.list_all()[1:]:
    I.destroy(iid)
print(I.list_all())
