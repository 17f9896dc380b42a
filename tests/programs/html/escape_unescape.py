# html.escape / html.unescape and the entity tables: named references with
# and without semicolons, longest-prefix matching, the numeric reference
# rules (Windows-1252 remapping, surrogates, out-of-range, controls and
# noncharacters) and multi-character entities.
import html
from html.entities import html5, name2codepoint, codepoint2name, entitydefs

print(html.escape("<a href=\"x\">Tom & 'Jerry'</a>"))
print(html.escape("<a href=\"x\">Tom & 'Jerry'</a>", quote=False))
print(html.escape(""), html.escape("&amp;"))

cases = [
    "no references at all",
    "&lt;p&gt; &amp;amp; &quot;&apos;",
    "&LT;&GT;&AMP;&QUOT;&COPY;&REG;",          # upper-case legacy names
    "&lt &gt; &amp&copy 2026 &eacutex",          # legacy names without ';'
    "&notit; &notin; &not &noti",                # longest known prefix
    "&apos &hellip &bogus; &; & x &#; &#x; &#xZ;",   # not references, left alone
    "&#65;&#x42;&#X43;&#0068;&#x000045;",
    "&#65&#x42 and &#x4a;",                      # numeric without ';'
    "&#0; &#x0; &#13; &#128; &#x80; &#x81; &#150; &#x9F;",
    "&#xD800;&#xDFFF;&#x110000;&#99999999999999999999999;&#x10FFFF;",
    "[&#1;&#x8;&#11;&#x7F;&#xFDD0;&#xFFFE;&#x1FFFF;&#x10FFFE;]",
    "[&#9;&#10;&#12;&#32;&#xA0;&#xFFFD;]",
    "&nvlt;&bne;&fjlig;&ThickSpace;&NotEqualTilde;",
    "&Afr;&Cfr;&zopf;&Zopf;&escr;&Escr;&DownBreve;&jmath;&lang;&rang;",
    "&Acy;&yacy;&IOcy;&iocy;&Ubrcy;&dzcy;",
    # numbers of any length: leading zeros count for nothing, too many
    # digits are past U+10FFFF
    "&#" + "0" * 5000 + "65;&#x" + "0" * 5000 + "42;&#" + "9" * 5000 + ";&#x" + "f" * 9 + ";",
]
for s in cases:
    print(ascii(html.unescape(s)))

print(html5["gt;"], html5["gt"], "apos;" in html5, "apos" in html5, html5["amp;"] is html5["amp"] or html5["amp;"] == html5["amp"])
print(len(html5), sum(1 for k in html5 if not k.endswith(";")), all(k.endswith(";") or k + ";" in html5 for k in html5))
print(len(name2codepoint), name2codepoint["lang"] == 0x2329, ascii(html5["lang;"]), name2codepoint["euro"], "apos" in name2codepoint)
print(codepoint2name[0x3c], codepoint2name[0xe9], entitydefs["eacute"], ascii(entitydefs["hellip"]))
print(all(html5[n + ";"] == chr(c) for n, c in name2codepoint.items() if n not in ("lang", "rang")))
