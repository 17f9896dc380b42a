# Several threads use the registry at once: lookups, cache drops, search
# functions and error handlers coming and going, conversions with handlers.
import _thread, _codecs

record = (lambda o, e=None: (b'E', 1), lambda o, e=None: ('D', 1), None, None)
def search(name):
    return record if name == 'threaded' else None
def extra(name):
    return None
_codecs.register(search)
_codecs.register_error('tq', lambda e: ('?', e.end))

problems = []
def worker(n):
    try:
        for i in range(300):
            if _codecs.lookup('threaded') is not record:
                problems.append('record')
            if _codecs.lookup('UTF-16').name != 'utf-16':
                problems.append('utf16')
            if 'a\xe9'.encode('ascii', 'tq') != b'a?':
                problems.append('encode')
            if b'a\xff'.decode('utf-16-le', 'tq') != '\uff61':
                problems.append('decode')
            if n == 0:
                _codecs._forget_codec('threaded')
                _codecs.register(extra)
                _codecs.unregister(extra)
            if n == 1:
                _codecs.register_error('tmp', len)
                _codecs._unregister_error('tmp')
    except Exception as e:
        problems.append(repr(e))

threads = [_thread.start_joinable_thread(lambda n=n: worker(n)) for n in range(4)]
for t in threads:
    t.join()
print(problems)
print(_codecs._unregister_error('tmp'), _codecs.lookup('threaded') is record)
