# html.parser.HTMLParser.getpos(): the (line, offset) of each piece of markup
# is the same however the text is split into feed() calls, including lines
# that end in text already dropped from the buffer, raw text in <script>,
# and newlines inside comments. get_starttag_text() for a tag that arrives
# in pieces.
from html.parser import HTMLParser

TEXT = 'ab\n<p id=1>\n\n  <script>x\n</script><!-- c\nd --><br/>\r\nz</p>'

class Where(HTMLParser):
    def __init__(self):
        super().__init__()
        self.seen = []
    def handle_starttag(self, tag, attrs): self.seen.append(("start", tag, self.getpos()))
    def handle_endtag(self, tag): self.seen.append(("end", tag, self.getpos()))
    def handle_comment(self, data): self.seen.append(("comment", self.getpos()))

def run(size):
    p = Where()
    for k in range(0, len(TEXT), size):
        p.feed(TEXT[k:k + size])
    p.close()
    return p.seen, p.getpos()

whole = run(len(TEXT))
print(whole)
for size in (1, 2, 3, 7):
    if run(size) != whole:
        print("pieces of", size, run(size))

# getpos() asked only after several feeds; reset() starts again at (1, 0).
p = HTMLParser()
p.feed('a\nb')
p.feed('c\n\nd')
print(p.getpos())
p.feed('<')
print(p.getpos())
p.reset()
print(p.getpos(), p.get_starttag_text())

# A start tag split across feeds, with a newline inside it.
p.feed('x<a hr')
p.feed('ef="1"\n>y')
print(p.get_starttag_text() == '<a href="1"\n>', p.getpos())
