# html.unescape at the edges of references: the end of the text, runs of
# '&', no second pass over decoded text, ASCII-only digits and names, the
# characters that end a name, long names and numbers at range boundaries.
from html import unescape

cases = [
    "& &# &#x &#X; &amp &&amp; x&&&lt",
    "&ampamp; &amp;lt; &#38;#38;",
    "&#\u0661\u0662; &#x\uff21; &#65\u0662;",
    "&amp-x &amp\r &copy\xe9 &lt< &lt&gt &\xe9;",
    "&#x41;; &#65x &#x4Ag &#xaB; &#-1; &#+1;",
    "[&#x1F;&#x20;&#x7E;&#x7F;&#xA0;]",
    "&#xD7FF;&#xE000;&#xFDCF;&#xFDEF;&#xFDF0;",
    "&#x2FFFE;&#x10FFFD;&#1114111;&#1114112;",
    "&CounterClockwiseContourIntegral; &CounterClockwiseContourIntegralx;",
]
for s in cases:
    print(ascii(unescape(s)))

long_name = "&" + "a" * 40 + ";"
print(unescape(long_name) == long_name,
      unescape("&amp" + "x" * 40) == "&" + "x" * 40,
      unescape("&lt" * 3 + "&#60" * 3) == "<" * 6)
