# Option flags given to the runner and as "# doctest:" directives, and the
# parser's errors for malformed examples and directives.
import doctest

parser = doctest.DocTestParser()


def run(text, flags=0, name="t"):
    test = parser.get_doctest(text, {}, name, None, 0)
    runner = doctest.DocTestRunner(verbose=False, optionflags=flags)
    print(name, runner.run(test))


text1 = '''
>>> list(range(12))  # doctest: +ELLIPSIS
[0, 1, ..., 11]
>>> print('x' * 5)  # doctest: +ELLIPSIS
x...x...x
>>> list(range(3))
[0,   1,
 2]
>>> print("a  b\\tc")  # doctest: +NORMALIZE_WHITESPACE
a b c
>>> print("one\\n\\ntwo")
one
<BLANKLINE>
two
>>> True
1
>>> print("skipped?")  # doctest: +SKIP
no
'''

run(text1)
run(text1, doctest.NORMALIZE_WHITESPACE, "normalized")
run(text1, doctest.DONT_ACCEPT_TRUE_FOR_1 | doctest.DONT_ACCEPT_BLANKLINE |
    doctest.NORMALIZE_WHITESPACE, "strict")

text2 = '''
>>> print("abc")  # doctest: -ELLIPSIS
a...
>>> print("abc")
a...
>>> print("aaa")
aa...aa
'''
run(text2, doctest.ELLIPSIS, "minus")

for bad in [">>> 1  # doctest: +NOPE\n1\n",
            ">>> 1  # doctest: ELLIPSIS\n1\n",
            ">>> # doctest: +ELLIPSIS\n",
            ">>> # doctest: +NOPE\n",
            ">>>1\n",
            "    >>> print(1)\n  1\n",
            "  >>> if 1:\n ...     pass\n"]:
    try:
        parser.get_examples(bad, "bad")
    except ValueError as e:
        print("ValueError:", e)

print(doctest.OPTIONFLAGS_BY_NAME["ELLIPSIS"] == doctest.ELLIPSIS,
      doctest.register_optionflag("ELLIPSIS") == doctest.ELLIPSIS)
mine = doctest.register_optionflag("MY_FLAG")
print(mine & doctest.COMPARISON_FLAGS, mine & doctest.REPORTING_FLAGS, mine > doctest.FAIL_FAST)

# Which directives an example carries: the last word for a flag wins,
# directives on "..." rows count, a "# doctest:" inside a string does not;
# a prompt holding nothing or only a comment is no example at all.
E, W = doctest.ELLIPSIS, doctest.NORMALIZE_WHITESPACE
for text in [">>> f()  # doctest: +ELLIPSIS, -ELLIPSIS +NORMALIZE_WHITESPACE\n",
             ">>> f(1,\n...   2)  # doctest: +ELLIPSIS\n",
             ">>> f('# doctest: +ELLIPSIS')\n",
             ">>> f()  #doctest:-ELLIPSIS\n",
             ">>>\n>>>   # a remark\n>>> f()\n"]:
    examples = parser.get_examples(text)
    print(len(examples), [{"E" if k == E else "W" if k == W else k: v
                          for k, v in ex.options.items()} for ex in examples])
