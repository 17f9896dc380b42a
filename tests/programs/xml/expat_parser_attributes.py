# The handler and option attributes of an expat parser: any object is stored
# in a handler attribute (and in `intern`), the options store their truth
# value, none of them can be deleted, and the class lists the three position
# attributes right after `intern`.
import pyexpat

p = pyexpat.ParserCreate()
p.CommentHandler = 5
print(p.CommentHandler)
marker = {}
p.intern = marker
print(p.intern is marker)
p.buffer_text = []
print(p.buffer_text)
p.buffer_text = "x"
print(p.buffer_text)

for name in ("buffer_text", "StartElementHandler", "intern"):
    try:
        delattr(p, name)
    except TypeError as e:
        print(name, "TypeError", e)

order = [n for n in type(p).__dict__ if n.endswith(("Handler", "Expand")) or n in (
    "buffer_text", "namespace_prefixes", "ordered_attributes", "specified_attributes",
    "intern", "CurrentLineNumber", "CurrentColumnNumber", "CurrentByteIndex")]
print(order[order.index("intern"):order.index("intern") + 5])
print(len(order))
