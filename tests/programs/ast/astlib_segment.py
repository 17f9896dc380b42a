# ast.get_source_segment: UTF-8 byte columns, CRLF and lone CR line ends,
# padding of the first line, and nodes without positions.
import ast

src = "x = '\u00e9' + y\r\nif a:\r\n    z = (1,\r\n         2)\n"

def node(line, col, end_line, end_col):
    return ast.Name("n", lineno=line, col_offset=col, end_lineno=end_line, end_col_offset=end_col)

cases = [
    (src, node(1, 11, 1, 12), False),      # after a two-byte character
    (src, node(1, 4, 1, 8), False),        # the character itself
    (src, node(3, 4, 4, 11), False),
    (src, node(3, 4, 4, 11), True),
    (src, node(3, 8, 4, 11), True),
    ("\tf(a,\n b)", node(1, 1, 2, 3), True),
    ("a\fb\nc", node(1, 0, 1, 3), False),  # a form feed ends no line
    ("a\rb", node(2, 0, 2, 1), False),     # a lone CR does
    (src, node(9, 0, 9, 1), False),        # past the last line
    (src, node(2, 0, 1, 5), False),        # ends before it starts
]
for source, n, padded in cases:
    print(repr(ast.get_source_segment(source, n, padded=padded)))

print(ast.get_source_segment(src, ast.Name("n", lineno=1, col_offset=0)))
print(ast.get_source_segment(src, ast.Name("n")))
print(ast.get_source_segment(src, ast.Module([], [])))
