# A subclass whose format() only defers to the base class must lay out
# everything exactly as the base class does, at every width: the base
# class measures single-line texts its own quicker way.
import collections
import pprint


class Deferring(pprint.PrettyPrinter):
    def format(self, obj, context, maxlevels, level):
        return super().format(obj, context, maxlevels, level)


loop = [1, 2]
loop.append(loop)
fixture = {
    'numbers': list(range(25)),
    'nested': [[1, [2, [3, [4, [5]]]]], (6, (7,)), {'k': {'j': {'i': 1}}}],
    'text': 'some words that will need to be split across lines ' * 2,
    'mixed': {1: 'a', 'x': (None, 2.5), (1, 2): [b'bytes' * 3]},
    'loop': loop,
    'counter': collections.Counter('mississippi'),
    'big': 10 ** 20,
}
mismatches = []
for width in range(1, 100, 3):
    for opts in [{}, {'compact': True}, {'depth': 3}, {'indent': 3},
                 {'sort_dicts': False}, {'underscore_numbers': True}]:
        a = pprint.PrettyPrinter(width=width, **opts).pformat(fixture)
        b = Deferring(width=width, **opts).pformat(fixture)
        if a != b:
            mismatches.append((width, opts))
print(mismatches)
