# How textwrap cuts text into words: after a hyphen joining two words, around
# a dash of two or more hyphens between words, and nowhere else.  With width 1
# and long words kept whole, every word lands on a line of its own.
import textwrap

def words(text, **kwargs):
    return textwrap.wrap(text, 1, break_long_words=False, **kwargs)

print(words("Hello there -- you goof-ball, use the -b option!"))
print(words("a--b --c e- x-y ab-cd ab--cd 12-34"))
print(words("Hello there -- you goof-ball", break_on_hyphens=False))
# A compound breaks only with two letters on each side of its hyphen; a dash
# only with something other than hyphens on both sides.
print(words("x-ray one-a-day \u00fcber-gro\u00df so-- --all ab-12 a--(b) Ab-Cd"))

print(textwrap.wrap("this-is-a-useful-feature-for-reformatting-posts-from-tim", 10))
print(textwrap.wrap("this-is-a-useful-feature-for-reformatting-posts-from-tim", 10,
                    break_on_hyphens=False))

text = 'This is a sentence. "And so is this!" Stop. A B. Mr. Smith? yes'
print(textwrap.fill(text, 80, fix_sentence_endings=True))
print(repr(textwrap.fill('ok. Fine!" no A. x', fix_sentence_endings=True)))
print(repr(textwrap.fill("Why? it's 'done.' end.  two", fix_sentence_endings=True)))
