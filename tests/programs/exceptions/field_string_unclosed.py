# A string left open inside a replacement field is reported as such, whether
# or not the source ends with a line break.
from builtins import compile

for source in ["f\"{'a}\"", "f\"{'a}\"\n", "x = t'{\"b + 1}'"]:
    try:
        compile(source, "<field>", "exec")
        print(repr(source), "compiled")
    except SyntaxError as e:
        print(repr(source), "|", e.msg, "|", e.lineno, e.offset, e.end_lineno, e.end_offset)
