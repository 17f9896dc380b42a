# Growing a list until the address space runs out: the append that finds no
# memory raises MemoryError, the list keeps every item, and the program
# prints, drops the list and ends normally.
l = []
try:
    while True:
        l.append(1)
except MemoryError:
    print("MemoryError caught")
print(len(l) > 1_000_000, l[-1], sum(l[:1000]))
del l
print("end")
