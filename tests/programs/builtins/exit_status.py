# exit() raises SystemExit; the uncaught one sets the exit status from its
# code (an int beyond 32 bits counts as -1, and the system keeps the low 8 bits).
for args in ((), (0,), (5,), ("text",), (None,)):
    try:
        exit(*args)
    except SystemExit as e:
        print(repr(e.code), e.args)
try:
    exit(1, 2)
except TypeError as e:
    print("TypeError:", e)
print("leaving")
exit(2**40)
print("not reached")
