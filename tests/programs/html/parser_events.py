# html.parser.HTMLParser: the events for well-formed and malformed markup,
# the same whether the text comes in one piece or one character at a time,
# truncated input closed by close(), positions, the start tag text, and
# references reported rather than converted.
from html.parser import HTMLParser

class Recorder(HTMLParser):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.events = []
    def add(self, *ev):
        if ev[0] == "data" and self.events and self.events[-1][0] == "data":
            self.events[-1] = ("data", self.events[-1][1] + ev[1])
        else:
            self.events.append(ev)
    def handle_starttag(self, tag, attrs): self.add("start", tag, attrs)
    def handle_startendtag(self, tag, attrs): self.add("startend", tag, attrs)
    def handle_endtag(self, tag): self.add("end", tag)
    def handle_data(self, data): self.add("data", data)
    def handle_comment(self, data): self.add("comment", data)
    def handle_decl(self, decl): self.add("decl", decl)
    def handle_pi(self, data): self.add("pi", data)
    def unknown_decl(self, data): self.add("unknown", data)
    def handle_entityref(self, name): self.add("entityref", name)
    def handle_charref(self, name): self.add("charref", name)

def parse(text, pieces=False, **kw):
    p = Recorder(**kw)
    if pieces:
        for ch in text:
            p.feed(ch)
    else:
        p.feed(text)
    p.close()
    return p.events

cases = [
    '<p><a class=link href=#main>tag soup</p ></a>',
    '<!DOCTYPE html><HTML Lang="en"><br/><img src="x.png" alt=\'A &amp; B\' hidden>',
    '<!-- a comment --><!--[if IE 9]>IE-specific content<![endif]-->',
    '<script>if (a < b && c > d) document.write("</p>");</script>x',
    '<STYLE>p{} </STYLEX> &amp;</style >after',
    'a < b &lt; c &amp;amp; &#x41;&#66 &copy2026 &notit;',
    '<?xml version="1.0"?><![CDATA[x<y]]><![if !IE]><!ELEMENT br EMPTY></>',
    '<a title=">" data-x = \'1\' /b>t</a x="y">',
    '</ x><!--><!---><!--a--!><!----><p/ >',
    '<<<<!!--><//>',
    # Cut off by the end of the input.
    '<div class="x',
    'text<',
    'a<!-- unterminated',
    '<!DOCTYPE html',
    '<script>never closed </scr',
    '<?pi',
    '<![CDATA[abc',
    'x</',
    '<a href="x">&amp',
    '</p',
]
for text in cases:
    whole = parse(text)
    print(repr(text))
    print("  ", whole)
    if parse(text, pieces=True) != whole:
        print("   fed one character at a time:", parse(text, pieces=True))

# References reported one by one instead of converted.
print(parse('x &amp; &#62;&#x3E; &bogus y &<p title="&lt;&#33;">', convert_charrefs=False))
print(parse('x &amp; &#62;&#x3E; &bogus y &<p title="&lt;&#33;">', pieces=True, convert_charrefs=False)[:4])

# Positions and the text of the last start tag.
class Where(HTMLParser):
    def handle_starttag(self, tag, attrs):
        print("start", tag, self.getpos(), repr(self.get_starttag_text()))
    def handle_endtag(self, tag):
        print("end", tag, self.getpos())
    def handle_comment(self, data):
        print("comment", self.getpos())
w = Where()
w.feed('line1\n  <b>x</B>\n<!--\n-->\n<A HREF="x"\n  >')
w.close()
print(w.getpos(), w.get_starttag_text() == '<A HREF="x"\n  >')

# reset() forgets buffered input.
r = Recorder()
r.feed('text <a href="unfinished')
r.reset()
r.feed('<b>bold</b>')
r.close()
print(r.events)
print(HTMLParser.CDATA_CONTENT_ELEMENTS, HTMLParser().convert_charrefs)

# Text is reported without waiting for close(), except a trailing '&...'
# that may still become a reference.
e = Recorder()
e.feed('Hello <b>world</b> tail &am')
print(e.events)
e.feed('p; end')
print(e.events[-1])

# Converted references come out the same wherever the input is cut in two,
# and fed one character at a time: numeric references longer than any
# name, the longest name, names that begin other names, and a name too long
# for the table.
text = ('x &#' + '0' * 40 + '65; &#x' + '0' * 40 + '2b1 &CounterClockwiseContourIntegral;'
        ' &notin; &notit; &amp&lt; &' + 'a' * 40 + '; &#00000001234a')
whole = parse(text)
print(ascii(whole))


def cut_in_two(text, k):
    p = Recorder()
    p.feed(text[:k])
    p.feed(text[k:])
    p.close()
    return p.events


print([k for k in range(len(text) + 1) if cut_in_two(text, k) != whole],
      parse(text, pieces=True) == whole)
