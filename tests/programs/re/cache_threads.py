# The cache of compiled patterns is shared by threads: many threads compile
# and use more patterns than it holds, so entries are added and dropped
# concurrently; every call still gets the pattern it asked for.
import re
import threading

errors = []

def work(k):
    try:
        for i in range(700):
            word = 'w%d_%d' % (k, i)
            m = re.search(r'(\d+)-' + word, 'xx 42-' + word)
            if m is None or m.group(1) != '42' or m.re.pattern != r'(\d+)-' + word:
                errors.append((k, i))
            if re.compile('x%d' % (i % 50)).pattern != 'x%d' % (i % 50):
                errors.append((k, i, 'shared'))
    except Exception as e:
        errors.append(repr(e))

threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(errors)

# The cache is bounded: a pattern compiled long ago and no longer used is
# let go (its weak reference dies) once many others came after it.
import gc, weakref
old = weakref.ref(re.compile('long ago'))
for i in range(3000):
    re.compile('later%d' % i)
gc.collect()
print(old() is None)
# purge() forgets the cached patterns: the next compile makes a new one.
kept = re.compile('kept')
print(re.compile('kept') is kept)
re.purge()
print(re.compile('kept') is kept, re.compile('kept') == kept)
