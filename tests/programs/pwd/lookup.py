# The user database: root by id and by name, the not-found texts, argument
# errors, and the struct_passwd class.
import pwd

root = pwd.getpwuid(0)
print(type(root).__name__, len(root), root.pw_name, root.pw_uid, root.pw_gid, root.pw_dir)
print(root == pwd.getpwnam("root"), root[0] is root.pw_name or root[0] == root.pw_name)
print([type(x).__name__ for x in root])
print(any(e.pw_uid == 0 and e.pw_name == "root" for e in pwd.getpwall()))
print(type(pwd.getpwall()).__name__)

for uid in (-1, 4294967296, 2**70, 4294967295):
    try:
        pwd.getpwuid(uid)
        print("found", uid)
    except KeyError as e:
        print(e.args)
for name in ("", "no such user here"):
    try:
        pwd.getpwnam(name)
    except KeyError as e:
        print(e.args)

for call, arg in ((pwd.getpwuid, 0.0), (pwd.getpwuid, "0"), (pwd.getpwnam, b"root"), (pwd.getpwnam, 0)):
    try:
        call(arg)
    except TypeError:
        print("TypeError", call.__name__, type(arg).__name__)
try:
    pwd.getpwnam("ro\0ot")
except ValueError as e:
    print("ValueError", e)
try:
    pwd.getpwnam("\udc80")
except UnicodeEncodeError as e:
    print("UnicodeEncodeError", e.reason)
for bad in (lambda: pwd.getpwuid(), lambda: pwd.getpwuid(0, 1), lambda: pwd.getpwuid(uid=0), lambda: pwd.getpwall(1)):
    try:
        bad()
    except TypeError:
        print("TypeError")

# The class: fields, pattern matching, construction, replace.
S = pwd.struct_passwd
print(S.__module__, S.n_fields, S.n_sequence_fields, S.n_unnamed_fields)
print(S.__match_args__)
s = S(("a", "b", 1, 2, "c", "d", "e"))
print(s)
print(s.__replace__(pw_uid=7))
match s:
    case S(name, _, uid):
        print("matched", name, uid)
try:
    S(("a",))
except TypeError as e:
    print(e)
print(pwd.getpwuid.__doc__.splitlines()[0])
