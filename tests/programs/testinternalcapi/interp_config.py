# Configuration probes and code run in a fresh sub-interpreter.
import _testinternalcapi as t

print(t.get_configs())
s = t.get_interp_settings()
print(s, t.get_interp_settings(7) == s, t.get_interp_settings(-2**31) == s)
try:
    t.get_interp_settings("1")
except TypeError:
    print("TypeError")

# Each call runs in a new interpreter: the variable never survives.
fresh = "assert 'x' not in globals(); x = 1"
print(t.run_in_subinterp_with_config(fresh, None), t.run_in_subinterp_with_config(fresh, "isolated"))
print(t.run_in_subinterp_with_config("raise ValueError('inside')", None))
print(t.run_in_subinterp_with_config("def broken(:", None))
for args in [("x", 5, True), ("x", 5), ("\udc80", None), (5, None)]:
    try:
        t.run_in_subinterp_with_config(*args)
    except (RuntimeError, TypeError, ValueError) as e:
        print(type(e).__name__, e)

interp_id = t.create_interpreter(None, 0)
print(type(interp_id).__name__, interp_id > 0)
