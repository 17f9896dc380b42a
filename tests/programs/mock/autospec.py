# create_autospec and patch(autospec=True): attributes limited to the
# spec's, calls checked against signatures, assertions through the
# function stand-in.
from unittest.mock import create_autospec, patch, call, ANY


def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return '%s(%s)' % (type(e).__name__, e)


def add(a, b, *, scale=1):
    return (a + b) * scale


def pos_only(x, /, y=0):
    pass


class Service:
    limit = 10

    def __init__(self, host, port=80):
        self.host = host

    def fetch(self, path, *args, retries=3, **options):
        return path

    @staticmethod
    def helper(value):
        return value

    @classmethod
    def build(cls, spec):
        return cls(spec)


fake = create_autospec(add, return_value=7)
print(fake(1, 2), fake(1, b=2, scale=3), fake.call_count, fake.return_value)
for args, kwargs in [((1,), {}), ((1, 2, 3), {}), ((1, 2), {'c': 1}),
                     ((1,), {'a': 2}), ((1, 2), {'scale': 1, 'a': 0})]:
    print(outcome(lambda: fake(*args, **kwargs)))
print(fake.call_count, fake.mock_calls)
fake.assert_called_with(1, 2, scale=3)
fake.assert_any_call(b=2, a=1)
print(outcome(lambda: fake.assert_called_with(2, 1, scale=3)).split('\n')[1])
fake.side_effect = lambda a, b, scale=1: a * b
print(fake(3, 4), fake.mock.call_count)
fake.reset_mock()
print(fake.called)
print(outcome(lambda: create_autospec(pos_only)(x=1)))
print(outcome(lambda: create_autospec(pos_only, return_value=None)(1, y=2)))

# a class: calling checks __init__, the instance's methods drop self
ServiceMock = create_autospec(Service)
print(outcome(lambda: ServiceMock()))
svc = ServiceMock('h', port=1)
print(svc is ServiceMock.return_value, isinstance(svc, Service))
svc.fetch('/p', 1, 2, retries=0, extra=True)
print(outcome(lambda: svc.fetch()))
print(outcome(lambda: svc.helper(1, other=2)))
print(outcome(lambda: svc.missing))
print(outcome(lambda: svc.helper()), svc.helper(1) is svc.helper.return_value)
print(outcome(lambda: ServiceMock.build()), type(ServiceMock.build('s')).__name__)
print(type(svc.limit).__name__)
print(ServiceMock.mock_calls)
svc.fetch.assert_called_once_with('/p', 1, 2, retries=0, extra=True)
print(outcome(lambda: svc()))
spec_set = create_autospec(Service, spec_set=True)
print(outcome(lambda: setattr(spec_set, 'new', 1)))

# patch with autospec: the class replaced, its instances shaped like it
with patch('__main__.Service', autospec=True) as Patched:
    instance = Service('host')
    instance.fetch('/x')
    print(outcome(lambda: instance.fetch()))
    print(Patched.mock_calls)
print(Service('real').fetch('/y'))

# patch.object on a method with autospec: called through an instance, the
# instance is the first argument recorded
with patch.object(Service, 'fetch', autospec=True) as fetch:
    obj = Service('h')
    obj.fetch('/z')
    fetch.assert_called_once_with(obj, '/z')
    print(fetch.call_args == call(ANY, '/z'), outcome(lambda: obj.fetch()))
with patch('__main__.add', autospec=True, return_value=0) as patched_add:
    print(add(1, 2), outcome(lambda: add(1)), patched_add.mock_calls)
print(add(1, 2))

# static and class methods patched with autospec are called unbound, with
# the class method's first parameter already supplied
with patch.object(Service, 'build', autospec=True) as build, \
        patch.object(Service, 'helper', autospec=True) as helper:
    Service.build('spec')
    Service('h').helper(5)
    print(build.mock_calls, helper.mock_calls)
    print(outcome(lambda: Service.build()), outcome(lambda: Service.helper(1, 2)))
print(type(Service.__dict__['build']).__name__, Service.helper(3))
