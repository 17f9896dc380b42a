# The struct sequences of sys: values, fields, construction and refusal,
# __replace__, repr.
import sys

h = sys.hash_info
print(h.width, h.modulus == 2**61 - 1, h.inf, h.nan, h.imag, h.algorithm, h.hash_bits, h.seed_bits, h.cutoff)
print(repr(h)[:40])
f = sys.float_info
print(f.max, f.max_exp, f.max_10_exp, f.min, f.min_exp, f.min_10_exp)
print(f.dig, f.mant_dig, f.epsilon, f.radix, f.rounds)
print(type(f).__match_args__)
print(sys.int_info)
print(sys.thread_info)

fl = sys.flags
print(len(fl), fl.utf8_mode, fl.hash_randomization, fl.dev_mode, type(fl.dev_mode).__name__,
      fl.int_max_str_digits, fl.safe_path, fl.optimize, fl.no_site)
print(fl.thread_inherit_context, fl.context_aware_warnings)
print([n for n in dir(type(fl)) if not n.startswith("_") and n not in ("count", "index", "n_fields",
                                                                     "n_sequence_fields", "n_unnamed_fields")] [:3])

for cls in (type(sys.version_info), type(sys.flags)):
    try:
        cls((1, 2, 3, 4, 5))
    except TypeError as e:
        print("TypeError:", e)

hi = type(sys.hash_info)(range(9))
print(type(hi) is type(sys.hash_info), hi.cutoff)
try:
    type(sys.hash_info)(range(3))
except TypeError as e:
    print("TypeError:", e)

v2 = sys.version_info.__replace__(minor=99)
print(v2, type(v2) is type(sys.version_info))
for bad in (lambda: sys.version_info.__replace__(patch=1), lambda: sys.version_info.__replace__(1)):
    try:
        bad()
    except TypeError as e:
        print("TypeError:", e)

hooks = sys.asyncgen_hooks(("a", "b"))
print(hooks, hooks.firstiter)
print([cls.n_unnamed_fields for cls in (type(sys.hash_info), type(sys.float_info), type(sys.flags))])
