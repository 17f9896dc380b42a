# input() reads lines from standard input; here descriptor 0 becomes a pipe
# the program fills itself.
import posix

r, w = posix.pipe()
posix.write(w, "first line\nsecond ünïcode\nno line end".encode())
posix.close(w)
posix.dup2(r, 0)
posix.close(r)

print(repr(input()))
print("before the prompt", end="|")
print(repr(input("prompt> ")))
print(repr(input()))
try:
    input("last> ")
except EOFError as e:
    print("EOFError:", e)
try:
    input(5)
except TypeError:
    print("TypeError")
try:
    input("a", "b")
except TypeError:
    print("TypeError")
