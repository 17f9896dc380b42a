# HtmlDiff cell text: tab stops (counted again from a carriage return),
# spaces and tab fill shown as &nbsp;, other whitespace ending a line
# dropped unless it is inside changed text, escaping around changes, and
# a tab in a column title.
import difflib

old = ['a\t\n', 'b  \n', 'c\r\n', 'x\r\ty\r\tz\n', 'p\tq <&>\n', 'gone\t\n']
new = ['a\t\n', 'b  \n', 'c\r\n', 'x\r\ty\r\tz\n', 'p\tQ <&>>\n']
table = difflib.HtmlDiff(tabsize=4).make_table(old, new, 'old\tfile', 'new')
cells = [part.split('</td>')[0]
         for part in table.split('<td class="diff_text">')[1:]]
for k in range(0, len(cells), 2):
    print(repr(cells[k]), repr(cells[k + 1]))
print('old&nbsp;file' in table, '\t' in table)
