# Turning source into a tree scans the format specifier of each f-string
# field: every backslash escape that a string literal would refuse warns once,
# on top of whatever the parser itself reports (those carry the parsed file's
# name and are left out here). A nested field's format specifier is scanned on
# its own and again as part of the text around it. t-strings are not scanned.
import ast
import warnings
from builtins import compile


def conversion_warnings(source):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        compile(source, "<fmt>", "exec", ast.PyCF_ONLY_AST)
    return [str(w.message).split('"')[1] for w in caught
            if w.category is SyntaxWarning and w.filename != "<fmt>"]


cases = [
    r"f'{x:\d}'",
    r"f'{x:\d\q}'",
    r"f'{x:\n\x4a\101\N{EM DASH}\\}'",
    r"f'{x:>{y:\z}}'",
    r"t'{x:\d}'",
    r"f'\d{x}'",
]
for src in cases:
    print(src, conversion_warnings(src))

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    warnings.filterwarnings("error", module="__main__")
    tree = compile(r"f'{x:\d}'", "<fmt>", "exec", ast.PyCF_ONLY_AST)
print(type(tree.body[0].value.values[0].format_spec).__name__)

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    compile(r"f'{x:\w}'", "<fmt>", "exec", ast.PyCF_ONLY_AST)
print([str(w.message) for w in caught if w.filename != "<fmt>"])
