# _sre.SRE_Template has no constructor: templates come only from
# _sre.template (which re uses for replacement strings).
import _sre
import re

def err(f):
    try:
        return f()
    except TypeError as e:
        return f"TypeError: {e}"

T = _sre.SRE_Template
for call in (lambda: T(), lambda: T("x"), lambda: T.__call__()):
    print(err(call))
print(err(lambda: type("Sub", (T,), {})))
print(T.__module__, T.__flags__ & 0x580, T.__doc__)
t = _sre.template(re.compile("(a)"), ["<", 1, ">"])
print(type(t) is T, re.sub("(a)", r"<\1>", "xax"), re.compile("(a)").search("xa").expand(r"[\1]"))
