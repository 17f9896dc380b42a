# Locale names taken apart into (language code, encoding), as
# getdefaultlocale() does for a variable of the environment and getlocale()
# for the process; normalize's encoding spellings; the pair argument of
# setlocale() and its error; getlocale(LC_ALL) while the categories differ;
# locale.str() with a decimal point other than '.'.
import os
import warnings
import locale

VAR = "DIDUZAD_TEST_LOCALE"

def default_for(value, var=VAR):
    os.environ[var] = value
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            return locale.getdefaultlocale((var,))
    finally:
        del os.environ[var]

for name in ("de_DE.utf8", "en_US.ISO-8859-15@euro", "sr_RS@latin", "fr_FR",
             "POSIX", "C", "C.UTF-8", "UTF-8"):
    print(name, default_for(name))
print(default_for("fr_CA:en_GB", "LANGUAGE"))
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    print(locale.getdefaultlocale(("DIDUZAD_UNSET_1", "DIDUZAD_UNSET_2")))

print([locale.normalize(n) for n in ("en_US.Latin_1", "ja_JP.UTF8", "C.utf_8", "pt_BR.iso8859_15@x")])

print(locale.setlocale(locale.LC_CTYPE, iter(["C", "UTF-8"])), locale.setlocale(locale.LC_CTYPE, ("C", None)))
for bad in (("C", "UTF-8", "x"), ["C"], None.__class__):
    try:
        locale.setlocale(locale.LC_CTYPE, bad)
    except TypeError as e:
        print("TypeError", e)

locale.setlocale(locale.LC_NUMERIC, "C.UTF-8")
print(locale.getlocale(locale.LC_NUMERIC), locale.getlocale(locale.LC_CTYPE))
try:
    locale.getlocale(locale.LC_ALL)
except TypeError as e:
    print("TypeError", e)
locale.setlocale(locale.LC_ALL, "C")
print(locale.getlocale(locale.LC_ALL))

# locale.str is str() of the float with the locale's decimal point.
real = locale.localeconv
def comma_point():
    conv = dict(real())
    conv.update(decimal_point=",", thousands_sep=".", grouping=[3, 0])
    return conv
locale.localeconv = comma_point
print([locale.str(x) for x in (1234.5, 0.1 + 0.2, -2.0, 1e16, 1.5e-7, float("inf"))])
locale.localeconv = real
