# The locale module over _locale: names, queries and switches in the C and
# C.UTF-8 locales, and number formatting and parsing; grouping and money
# are checked against a stand-in for localeconv, since the C locales have
# neither.
import locale

print(locale.setlocale(locale.LC_ALL), locale.getlocale(), locale.getlocale(locale.LC_NUMERIC))
print(locale.getencoding(), locale.getpreferredencoding(), locale.Error is __import__("_locale").Error)
print(locale.normalize("C"), locale.normalize("POSIX"), locale.normalize("c.utf8"), locale.normalize("en_US.utf8"),
      locale.normalize("de_DE.UTF-8@euro"), locale.normalize("fr_FR"))
print(locale.setlocale(locale.LC_ALL, "C.UTF-8"), locale.getlocale())
print(locale.setlocale(locale.LC_CTYPE, ("C", "UTF-8")), locale.setlocale(locale.LC_CTYPE, [None, None]))
try:
    locale.setlocale(locale.LC_ALL, 42)
except TypeError as e:
    print(e)
try:
    locale.setlocale(locale.LC_ALL, "xx_NOWHERE.UTF-8")
except locale.Error as e:
    print("Error", e)
print(locale.setlocale(locale.LC_ALL, "C"))

print(locale.format_string("%.2f and %d%%", (3.14159, 42)), locale.format_string("%s", "text"))
print(locale.format_string("%(a)s=%(b)05.1f", {"a": "x", "b": 2.25}), locale.format_string("%*d|", (5, 42)))
print(locale.str(1.5), locale.str(0.1 + 0.2), locale.atof("2.5"), locale.atoi("17"), locale.atof("3", int))
print(locale.delocalize("1234.5"), locale.localize("1234.5"), locale.strcoll("a", "a"), locale.strxfrm("ab"))
for bad in (("%d %d", (1,)), ("%d", (1, 2))):
    try:
        locale.format_string(*bad)
    except TypeError as e:
        print(e)
try:
    locale.currency(1)
except ValueError as e:
    print(e)

real = locale.localeconv
def stand_in():
    conv = dict(real())
    conv.update(grouping=[3, 0], thousands_sep=",", decimal_point=".",
                mon_grouping=[3, 2, 0], mon_thousands_sep=" ", mon_decimal_point=",",
                frac_digits=2, int_frac_digits=2, currency_symbol="$", int_curr_symbol="USD ",
                p_cs_precedes=1, p_sep_by_space=0, n_cs_precedes=1, n_sep_by_space=0,
                p_sign_posn=1, n_sign_posn=0, positive_sign="", negative_sign="-")
    return conv
locale.localeconv = stand_in
print(locale.format_string("%d", 1234567, grouping=True), locale.format_string("%d", 123, grouping=True))
print(repr(locale.format_string("%10.2f", 1234.5, grouping=True)), repr(locale.format_string("%12d", -1234567, True)))
print(locale.format_string("%.1f", 1234567.25, grouping=True, monetary=True))
print(locale.currency(1234567.891, grouping=True), locale.currency(-5), locale.currency(5, symbol=False))
print(locale.currency(7, international=True))
print(locale.delocalize("1,234.5"), locale.atoi("1,234"), locale.atof("1,234,567.5"))
print(locale.localize("1234567.25", grouping=True), locale.localize("12", grouping=True))
locale.localeconv = real
