# html.parser on long runs of malformed or truncated markup: every input
# ends, whole or fed in small pieces, with the same events (summarised here
# as the kind and the length of each).
from html.parser import HTMLParser

class Summary(HTMLParser):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.events = []
    def add(self, kind, payload):
        if kind == "data" and self.events and self.events[-1][0] == "data":
            self.events[-1] = ("data", self.events[-1][1] + len(payload))
        else:
            self.events.append((kind, payload if kind == "start" else len(payload)))
    def handle_starttag(self, tag, attrs): self.add("start", tag)
    def handle_endtag(self, tag): self.add("end", tag)
    def handle_data(self, data): self.add("data", data)
    def handle_comment(self, data): self.add("comment", data)
    def handle_decl(self, data): self.add("decl", data)
    def handle_pi(self, data): self.add("pi", data)
    def unknown_decl(self, data): self.add("unknown", data)

def run(text, chunk, **kw):
    p = Summary(**kw)
    for k in range(0, len(text), chunk):
        p.feed(text[k:k + chunk])
    p.close()
    return p.events

cases = [
    ("<" * 5000, {}),
    ("</" * 3000, {}),
    ("<a " * 2000, {}),
    ("<!--" * 2000, {}),
    ("&" * 5000, {}),
    ("<script>" + "x</scr" * 2000, {}),
    ("<a b='" * 2000, {}),
    ("&#" * 3000, {"convert_charrefs": False}),
    ("<!DOCTYPE" + " x" * 3000, {}),
    ("<![CDATA[" + "]" * 3000, {}),
    ("<?" + "?" * 3000, {}),
]
for text, kw in cases:
    whole = run(text, len(text), **kw)
    print(repr(text[:10]), len(text), whole, run(text, 7, **kw) == whole, run(text, 1, **kw) == whole)
