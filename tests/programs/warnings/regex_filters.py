# Filters match the message (ignoring case, from its start) and the module
# (from its start) with regular expressions.
import warnings
import sys

def run(message, category=UserWarning):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        setup()
        warnings.warn(message, category)
    return [str(w.message) for w in caught]

def setup():
    warnings.filterwarnings('ignore', message=r'dep(recat)?ed\b')
    warnings.filterwarnings('error', message=r'.*fatal [0-9]+')

print(run('Deprecated thing'), run('deped here'), run('depot'))
try:
    run('a FATAL 42 error')
except UserWarning as e:
    print('raised', e)
print(run('fatal x'))

def setup():
    warnings.filterwarnings('ignore', module=r'__ma')

print(run('a prefix of the module name is enough'))

def setup():
    warnings.filterwarnings('ignore', module=r'other')

print(run('another module shows'))

def setup():
    warnings.filterwarnings('ignore', message='a.b', append=False)

print(run('a.b'), run('axb'))

def setup():
    warnings.simplefilter('ignore', DeprecationWarning)

print(run('x', DeprecationWarning), run('y'))

# A bad pattern is refused when the filter is added.
try:
    warnings.filterwarnings('ignore', message='(a')
except Exception as e:
    print(type(e).__name__, e)
print('re' in sys.modules)
