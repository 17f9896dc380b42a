# exit() raises SystemExit; the uncaught one sets the exit status from its
# code (the low 8 bits of an int).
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
exit(256 + 7)
print("not reached")
