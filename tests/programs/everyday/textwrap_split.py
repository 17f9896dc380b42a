# textwrap splits text with its regular expressions: wordsep_re (breaking
# after hyphens), wordsep_simple_re, and sentence_end_re for
# fix_sentence_endings. Subclasses may replace them.
import re
import textwrap

w = textwrap.TextWrapper()
print(w._split("Hello there -- you goof-ball, use the -b option!"))
print(w._split("a--b --c e- x-y ab-cd ab--cd 12-34"))
print(isinstance(w.wordsep_re, re.Pattern), isinstance(w.wordsep_simple_re, re.Pattern))
w.break_on_hyphens = False
print(w._split("Hello there -- you goof-ball"))

print(textwrap.wrap("this-is-a-useful-feature-for-reformatting-posts-from-tim", 10))
print(textwrap.wrap("this-is-a-useful-feature-for-reformatting-posts-from-tim", 10,
                    break_on_hyphens=False))

text = 'This is a sentence. "And so is this!" Stop. A B. Mr. Smith? yes'
print(textwrap.fill(text, 80, fix_sentence_endings=True))
chunks = ['ok.', ' ', 'Fine!"', ' ', 'no', ' ', 'A.', ' ', 'x']
textwrap.TextWrapper()._fix_sentence_endings(chunks)
print(chunks)

class CommaWrapper(textwrap.TextWrapper):
    wordsep_re = re.compile(r'(\s+|(?<=,)(?=\w))')

print(CommaWrapper(width=8).wrap('one,two,three four'))
