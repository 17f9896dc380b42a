# collections.abc.ByteString is deprecated: reading it from either module,
# isinstance() against it and subclassing it each warn, pointing at the
# caller; issubclass() and checks against Sequence stay quiet.
import warnings

warnings.simplefilter('error')
import collections.abc          # importing warns about nothing
import _collections_abc
import typing

here = (lambda: None).__code__.co_filename


def warned(label, action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        result = action()
    print(label, result, [(w.category.__name__, str(w.message), w.filename == here) for w in caught])


def from_import():
    from collections.abc import ByteString
    return ByteString.__name__


warned('attr', lambda: collections.abc.ByteString)
warned('private module', lambda: _collections_abc.ByteString.__module__)
warned('from-import', from_import)
with warnings.catch_warnings():
    warnings.simplefilter('ignore')
    BS = collections.abc.ByteString
warned('isinstance bytes', lambda: isinstance(b'', BS))
warned('isinstance memoryview', lambda: isinstance(memoryview(b''), BS))
warned('issubclass', lambda: (issubclass(bytearray, BS), issubclass(list, BS), issubclass(BS, collections.abc.Sequence)))
warned('sequence checks', lambda: (isinstance([], collections.abc.Sequence), issubclass(bytes, collections.abc.Sequence)))


def subclass():
    class Octets(BS):
        pass
    return Octets.__mro__[1].__name__


warned('subclass', subclass)
print(typing.ByteString, 'ByteString' in collections.abc.__all__)

for module in (collections.abc, _collections_abc):
    try:
        module.Missing
    except AttributeError as e:
        print('AttributeError:', e)
