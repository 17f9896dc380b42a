# The CPU-bound work every mode splits. Each kernel's result depends only on
# its round count n.
#   work   local integer arithmetic that reads one module global per round
#   calls  a loop calling a module-level function that reads a global
#   local  all-local arithmetic with `%` and `>>` (the int forms of
#          BINARY_OP_EXTEND), nothing shared but the code
#   attrs  a loop calling a module attribute (`math.gcd`)
import math

SCALE = 7


def work(n):
    acc = 0
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        acc += (x >> 3) % SCALE
    return acc


def step(x):
    return (x * SCALE + 1) & 0xFFFF


def calls(n):
    acc = 0
    for i in range(n):
        acc += step(i)
    return acc


def local(n):
    acc = 0
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) % 65521
        acc += x >> 3
    return acc


def attrs(n):
    acc = 0
    for i in range(n):
        acc += math.gcd(i, 12)
    return acc
