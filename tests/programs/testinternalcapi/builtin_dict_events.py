# Stores into the builtins namespace are counted as rare events; deleting a
# name and storing into other dicts are not.
import builtins
import _testinternalcapi as t

t.reset_rare_event_counters()
print(t.get_rare_event_counters()["builtin_dict"])
builtins.__dict__["probe_name"] = 1
builtins.probe_name = 2
print(t.get_rare_event_counters()["builtin_dict"])
del builtins.__dict__["probe_name"]
{}["probe_name"] = 1
globals()["probe_name"] = 1
print(t.get_rare_event_counters()["builtin_dict"])
t.reset_rare_event_counters()
print(t.get_rare_event_counters()["builtin_dict"])
