# Every documented alias of the code pages finds its codec; names are found
# by codec identifier and alias only.
import codecs

names = {
    "cp037": ["IBM037", "IBM039"],
    "cp273": ["273", "IBM273", "csIBM273"],
    "cp424": ["EBCDIC-CP-HE", "IBM424"],
    "cp500": ["EBCDIC-CP-BE", "EBCDIC-CP-CH", "IBM500"],
    "cp720": [],
    "cp737": [],
    "cp775": ["IBM775"],
    "cp850": ["850", "IBM850"],
    "cp852": ["852", "IBM852"],
    "cp855": ["855", "IBM855"],
    "cp856": [],
    "cp857": ["857", "IBM857"],
    "cp858": ["858", "IBM858"],
    "cp860": ["860", "IBM860"],
    "cp861": ["861", "CP-IS", "IBM861"],
    "cp862": ["862", "IBM862"],
    "cp863": ["863", "IBM863"],
    "cp864": ["864", "IBM864"],
    "cp865": ["865", "IBM865"],
    "cp866": ["866", "IBM866"],
    "cp869": ["869", "CP-GR", "IBM869"],
    "cp874": [],
    "cp875": [],
    "cp1006": [],
    "cp1026": ["ibm1026"],
    "cp1125": ["1125", "ibm1125", "cp866u", "ruscii"],
    "cp1140": ["ibm1140"],
    "cp1250": ["windows-1250"],
    "cp1251": ["windows-1251"],
    "cp1253": ["windows-1253"],
    "cp1254": ["windows-1254"],
    "cp1255": ["windows-1255"],
    "cp1256": ["windows-1256"],
    "cp1257": ["windows-1257"],
    "cp1258": ["windows-1258"],
    "iso8859_2": ["iso-8859-2", "latin2", "L2"],
    "iso8859_3": ["iso-8859-3", "latin3", "L3"],
    "iso8859_4": ["iso-8859-4", "latin4", "L4"],
    "iso8859_5": ["iso-8859-5", "cyrillic"],
    "iso8859_6": ["iso-8859-6", "arabic"],
    "iso8859_7": ["iso-8859-7", "greek", "greek8"],
    "iso8859_8": ["iso-8859-8", "hebrew"],
    "iso8859_9": ["iso-8859-9", "latin5", "L5"],
    "iso8859_10": ["iso-8859-10", "latin6", "L6"],
    "iso8859_11": ["iso-8859-11", "thai"],
    "iso8859_13": ["iso-8859-13", "latin7", "L7"],
    "iso8859_14": ["iso-8859-14", "latin8", "L8"],
    "iso8859_16": ["iso-8859-16", "latin10", "L10"],
    "koi8_r": [],
    "koi8_t": [],
    "koi8_u": [],
    "kz1048": ["kz_1048", "strk1048_2002", "rk1048"],
    "mac_cyrillic": ["maccyrillic"],
    "mac_greek": ["macgreek"],
    "mac_iceland": ["maciceland"],
    "mac_latin2": ["maclatin2", "maccentraleurope", "mac_centeuro"],
    "mac_roman": ["macroman", "macintosh"],
    "mac_turkish": ["macturkish"],
    "ptcp154": ["csptcp154", "pt154", "cp154", "cyrillic-asian"],
    "tis_620": ["tis620", "tis-620", "tis-620-0", "tis-620-2529-0",
                "tis-620-2529-1", "iso-ir-166"],
    "hp_roman8": ["roman8", "r8", "csHPRoman8", "cp1051", "ibm1051"],
}
for module, aliases in names.items():
    info = codecs.lookup(module)
    wrong = [a for a in aliases if codecs.lookup(a).name != info.name]
    print(info.name, "wrong: %s" % wrong if wrong else len(aliases))

# Spelling variants normalise to the same codec; anything that is not a
# codec identifier or an alias finds nothing.
print(codecs.lookup("ISO_8859-2").name, codecs.lookup(" Mac Roman ").name,
      codecs.lookup("KOI8-R").name)
for name in ("encodings.cp1251", "cp1251.py", "iso8859.2",
             "aliases", "cp1251/../cp1252", "latin-2-x"):
    try:
        codecs.lookup(name)
    except LookupError as e:
        print("LookupError:", e)
    else:
        print("found", name)
