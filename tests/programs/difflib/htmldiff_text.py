# HtmlDiff cell text.  Every character keeps its width on the page, at the
# end of a line too: spaces, tab fill and other ASCII blanks become &nbsp;
# and nothing is trimmed.  Tab stops count from the start of the line (a
# '\r' takes one column like any character); the line end ('\n', '\r\n'
# or '\r') is neither shown nor compared; & < > are escaped around
# changes; a tab in a column title is one &nbsp;.  A line without a
# partner, an empty one too, carries its class on the whole text cell.
import difflib
import re

old = ['a\t\n', 'b  \n', 'c\r\n', 'x\r\ty\r\tz\n', 'p\tq <&>\n', 'gone\t\n',
       's1\n', 'the end\n', 's2\n', '\n', 's3\n', 'crlf\r\n']
new = ['a\t\n', 'b  \n', 'c\r\n', 'x\r\ty\r\tz\n', 'p\tQ <&>>\n',
       's1\n', 'the end \t\n', 's2\n', 's3\n', 'crlf\n', '\n']
table = difflib.HtmlDiff(tabsize=4).make_table(old, new, 'old\tfile', 'new')
cells = re.findall(r'<td class="(diff_text[^"]*)">(.*?)</td>', table)
for k in range(0, len(cells), 2):
    print(cells[k], cells[k + 1])
print('old&nbsp;file' in table, '\t' in table)

# Wrapping counts the columns of widened tabs; each piece of a wrapped
# added line keeps the line's class, across from blank cells.
wrapped = difflib.HtmlDiff(tabsize=4, wrapcolumn=3).make_table(
    ['\tab\n'], ['\tab\n', 'abcdefg\n'])
for line in wrapped.splitlines():
    if '<td class="diff_next">' in line:
        print(re.findall(r'<td class="(diff_(?:header|text)[^"]*)"'
                         r'(?: id="[^"]*")?>(.*?)</td>', line))
