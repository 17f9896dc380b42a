# str subjects that are not ASCII: positions, bounds and spans count
# characters, texts are cut at characters, lone surrogates are characters.
import re

s = "héllo wörld ☃ 𝄞!"
m = re.compile("o").search(s)
print(m.span(), m.group(), [m.span() for m in re.compile("ö|☃|𝄞").finditer(s)])
print(re.compile(r"\w+").findall(s), re.compile(" ").split(s))
print(re.compile("[☃𝄞]").sub("<>", s), re.compile("").subn("·", "é𝄞"))
print(re.compile("l+").search(s, 3).span(), re.compile("l+").search(s, 4, 12), re.compile(".").match(s, 13).group())
print(re.compile("(.)(.)").match("é𝄞").regs, re.compile(".$").search("aé").span())
m = re.compile("(?P<c>ö)").search(s)
print(m.groupdict(), m.start("c"), m.end(), m.pos, m.endpos, repr(m))
print(re.compile("é").fullmatch("é").span(), re.compile(".").findall("é") == ["é"])
print([len(x) for x in re.compile("x").split("áxbbxccc")])

# Lone surrogates are characters of their own.
t = "a\ud800b"
print(re.compile("\ud800").search(t).span(), re.compile(".").findall(t) == ["a", "\ud800", "b"])
print(re.compile(r"\w").findall(t))
# A pattern character above 255 never matches a bytes subject, nor an ASCII str.
print(re.compile("é").search("e"), re.compile("a.c").search("xxa☃c").span())
