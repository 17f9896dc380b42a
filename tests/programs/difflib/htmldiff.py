# HtmlDiff: the table's marks for changed, deleted and added text,
# escaping, tabs, context mode and the full document.  A line without a
# partner on the other side carries its class on the whole text cell.
import difflib

h = difflib.HtmlDiff()
old = ['one\n', 'two <b>\n', 'three\n', 'gone\n', 'last\n']
new = ['one\n', 'tWo <b>\n', 'three\n', 'new & x\n']
table = h.make_table(old, new, 'old.txt', 'new.txt')
checks = [
    '<table class="diff"',
    'colspan="2">old.txt</th>',
    'colspan="2">new.txt</th>',
    't<span class="diff_chg">w</span>o&nbsp;&lt;b&gt;',
    't<span class="diff_chg">W</span>o&nbsp;&lt;b&gt;',
    '<td class="diff_text diff_sub">gone</td>',
    '<td class="diff_text diff_add">new&nbsp;&amp;&nbsp;x</td>',
    '<td class="diff_text diff_sub">last</td>',
    '<b>',
]
for text in checks:
    print(text in table, text)
print(table.rstrip().endswith('</table>'))

# A tab is one character to the comparison (as in ndiff) and is widened
# only on the page: these lines are too unalike to pair up.
tabs = difflib.HtmlDiff(tabsize=4).make_table(['a\tb\n'], ['a\tc\n'])
print('<td class="diff_text diff_sub">a&nbsp;&nbsp;&nbsp;b</td>' in tabs,
      '<td class="diff_text diff_add">a&nbsp;&nbsp;&nbsp;c</td>' in tabs)

lines = ['line %d\n' % i for i in range(1, 21)]
changed = lines[:]
changed[9] = 'LINE 10\n'
ctx = h.make_table(lines, changed, context=True, numlines=1)
# Line number cells carry an id made of the side, the table number and
# the line number: id="from2_9">9<.
print([('_%d">%d<' % (n, n)) in ctx for n in (8, 9, 10, 11, 12)])
full = h.make_table(lines, changed)
print([('_%d">%d<' % (n, n)) in full for n in (1, 8, 20)])
# Without context the whole file is shown even when nothing changed; only
# context mode reports that there is nothing to show.
same = h.make_table(lines, lines)
print('No Differences Found' in same, '_20">20<' in same,
      'No Differences Found' in h.make_table(lines, lines, context=True),
      'No Differences Found' in full)

page = h.make_file(old, new, 'a', 'b', charset='latin-1')
print(page.startswith('<!DOCTYPE html'), 'charset=latin-1' in page,
      'class="diff_legend"' in page, page.count('<table class="diff"'),
      page.endswith('</html>\n'))
