def fail(n):
    raise ValueError(n)
errors = []
for i in range(2):
    try:
        fail(i)
    except ValueError as e:
        errors.append(e)
inner = ExceptionGroup("inner", [TypeError("t")])
eg = ExceptionGroup("outer", errors + [inner])
eg.add_note("a note")
raise eg
