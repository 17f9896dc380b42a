# The group database: root by id and by name, True as id 1, the not-found
# texts, argument errors, and the struct_group class.
import grp

root = grp.getgrgid(0)
print(root)
print(root == grp.getgrnam("root"), type(root.gr_mem).__name__)
print(grp.getgrgid(True) == grp.getgrgid(1))
print(any(g.gr_gid == 0 and g.gr_name == "root" for g in grp.getgrall()))

for gid in (-1, 4294967296):
    try:
        grp.getgrgid(gid)
    except KeyError as e:
        print(e.args)
try:
    grp.getgrnam("no such group here")
except KeyError as e:
    print(e.args)
for arg in (1.5, "0", None):
    try:
        grp.getgrgid(arg)
    except TypeError:
        print("TypeError", type(arg).__name__)
try:
    grp.getgrnam("a\0b")
except ValueError as e:
    print(e)

G = grp.struct_group
g = G(("staff", "x", 50, ["ann", "bob"]))
print(len(g), g, G.__match_args__)
print(g.__replace__(gr_gid=51).gr_gid, g.gr_mem)
try:
    g.__replace__("x")
except TypeError as e:
    print(e)
try:
    g.__replace__(a=1, gr_gid=2, b=3)
except TypeError as e:
    print(e)
print(grp.__doc__.splitlines()[0], G.__module__)
