# _locale in the C and C.UTF-8 locales: queries and switches, localeconv's
# keys and values, collation, the encoding, the constants and the errors.
import _locale as L

print(L.setlocale(L.LC_ALL), L.setlocale(L.LC_NUMERIC, None), L.setlocale(category=L.LC_CTYPE))
conv = L.localeconv()
print(list(conv))
print(conv["grouping"], conv["mon_grouping"], repr(conv["decimal_point"]), repr(conv["thousands_sep"]))
print(sorted(k for k, v in conv.items() if v == 255))
print(sorted(k for k, v in conv.items() if v == ""))
print(L.getencoding())

print(L.setlocale(L.LC_ALL, "C.UTF-8"), L.setlocale(L.LC_CTYPE), L.getencoding())
print(L.localeconv() == conv)
print(L.setlocale(L.LC_NUMERIC, locale="C"), L.setlocale(L.LC_ALL).count("C") >= 1)
print(L.setlocale(L.LC_ALL, "C"), L.getencoding())

print(L.strcoll("abc", "abc"), L.strcoll("a", "b") < 0, L.strcoll("b", "a") > 0)
print(repr(L.strxfrm("")), L.strxfrm("hello \u00e9"))

def attempt(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except L.Error as e:
        print("locale.Error", e.args)
    except Exception as e:
        print(type(e).__name__, e)

attempt(L.setlocale, 99)
attempt(L.setlocale, -1, "C")
attempt(L.setlocale, L.LC_ALL, "no_such_locale.for-sure")
attempt(L.setlocale, L.LC_ALL, "C\0")
attempt(L.setlocale, L.LC_ALL, b"C")
attempt(L.setlocale, L.LC_ALL, "\udc80")
attempt(L.setlocale, "0")
attempt(L.setlocale)
attempt(L.setlocale, 0, "C", 1)
attempt(L.setlocale, 0, other=1)
attempt(L.strcoll, "a", 1)
attempt(L.strcoll, 1, "a")
attempt(L.strcoll, "a\0", "b")
attempt(L.strxfrm, "a\0")
attempt(L.localeconv, 1)
attempt(L.getencoding, 1)
print(L.setlocale(L.LC_ALL))

print(L.Error.__module__, L.Error.__name__, L.Error.__bases__ == (Exception,), L.__doc__)
print(L.CHAR_MAX, L.CODESET, L.RADIXCHAR, L.THOUSEP, L.ABDAY_1, L.DAY_1, L.MON_12, L.ERA_D_FMT, L.CRNCYSTR, L.YESEXPR)
print(L.LC_CTYPE, L.LC_NUMERIC, L.LC_TIME, L.LC_COLLATE, L.LC_MONETARY, L.LC_MESSAGES, L.LC_ALL)
print(hasattr(L, "nl_langinfo"), len([n for n, v in vars(L).items() if type(v) is int]))
