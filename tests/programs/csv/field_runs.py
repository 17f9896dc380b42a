# Fields read in runs: non-ASCII text inside fields, a non-ASCII delimiter
# and quote character, escapes and doubled quotes in the middle of long runs.
import csv

cases = [
    ({}, 'ab,ünï,"q,uo""te",z'),
    ({"delimiter": "§"}, "a,b§cé§'x'"),
    ({"delimiter": "§", "quotechar": "é"}, "éa§bé§cé§d"),
    ({"escapechar": "\\"}, "one\\,two,three"),
    ({"quotechar": "'"}, "'it''s',plain"),
    ({"quoting": csv.QUOTE_NONE}, 'a"b,"c'),
]
for kw, line in cases:
    print(list(csv.reader([line], **kw)))
print(list(csv.reader(['"multi', 'line é",end'])))
print(list(csv.reader(['"multi\n', 'line é",end\n'])))
