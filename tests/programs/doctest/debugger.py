# pdb.set_trace() inside an example: the debugger stops on the set_trace line
# itself (as breakpoint() does since 3.13), talks to the real standard
# output, lists the example's own source, and the example still passes.
import doctest, io, sys
sys.stdin = io.StringIO("p n * 10\ncontinue\n")
text = '''
>>> def f(n):
...     import pdb; pdb.set_trace()
...     return n + 1
>>> f(4)
5
'''
t = doctest.DocTestParser().get_doctest(text, {}, "dbg", None, 0)
print(doctest.DocTestRunner(verbose=False).run(t))
