# pyclbr outlines of real modules in a temporary directory: classes,
# functions, nesting, methods, line spans, base classes resolved across
# modules and packages, and the errors.
import os
import pyclbr
import shutil
import tempfile

root = tempfile.mkdtemp()


def write(rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    return path


shapes = write('shapes.py', '''\
"""Shapes."""
import os.path
from base import Root as R, Helper


class Shape(R):
    def area(self):
        pass

    async def fetch(self):
        def inner():
            class Local:
                pass
        return inner

    @property
    def size(self):
        return 1


class Square(Shape, Helper, Mixin, os.path.Thing, object, dict[str, int]):
    side = 1


def tool(x,
         y):
    return x


async def atool():
    pass

if True:
    class Conditional:
        pass
''')
write('base.py', 'class Root:\n    pass\n\n\nclass Helper(Root):\n    pass\n')
write('pkg/__init__.py', 'from .mod import Thing\n\n\nclass PkgClass(Thing):\n    pass\n')
write('pkg/mod.py', 'from . import other\n\n\nclass Thing:\n    pass\n\n\n'
                    'class Other(Thing, other.Far):\n    pass\n')
write('pkg/other.py', 'class Far:\n    pass\n')


def base_text(b):
    if isinstance(b, pyclbr.Class):
        return f'Class {b.module}.{b.name}'
    return repr(b)


def show(item, indent=''):
    kind = type(item).__name__
    extra = ''
    if isinstance(item, pyclbr.Class):
        extra = f' super={[base_text(b) for b in item.super]} methods={item.methods}'
    else:
        extra = f' async={item.is_async}'
    parent = item.parent.name if item.parent else None
    print(f'{indent}{kind} {item.name} {item.module} lines {item.lineno}-{item.end_lineno}'
          f' parent={parent}{extra}')
    for child in item.children.values():
        show(child, indent + '  ')


tree = pyclbr.readmodule_ex('shapes', [root])
print(list(tree))
for item in tree.values():
    show(item)
print('file:', tree['Shape'].file == shapes)
print('helper super:', [base_text(b) for b in tree['Square'].super[1].super])
print('readmodule:', list(pyclbr.readmodule('shapes', [root])))

pkg = pyclbr.readmodule_ex('pkg', [root])
print('package:', sorted(pkg), pkg['__path__'] == [os.path.join(root, 'pkg')])
show(pkg['PkgClass'])
mod = pyclbr.readmodule_ex('pkg.mod', [root])
show(mod['Other'])
print('same object:', mod['Other'].super[0] is mod['Thing'])

print('built-in:', pyclbr.readmodule_ex('sys'))
for name in ('no_such_module', 'shapes.sub', 'pkg.nothing'):
    try:
        pyclbr.readmodule_ex(name, [root])
    except ImportError as e:
        print(name, '->', type(e).__name__)

# Objects made directly join their parent.
cls = pyclbr.Class('m', 'C', [], 'm.py', 1, end_lineno=5)
fn = pyclbr.Function('m', 'meth', 'm.py', 2, cls, end_lineno=3)
print(cls.children == {'meth': fn}, cls.methods, fn.parent is cls, fn.is_async)
# A nested class is a child, not a method; a module-level function's
# parent stays None.
nested = pyclbr.Class('m', 'Inner', None, 'm.py', 4, cls)
print(sorted(cls.children), cls.methods, nested.super, pyclbr.Function('m', 'f', 'm.py', 9).parent)

shutil.rmtree(root)
