# HtmlDiff rows: lines without a partner padded across from each other,
# the anchors and links of each change, context blocks and their breaks,
# wrapped lines (blank cells across from their rest), the table numbers
# and characters the charset cannot hold.
import difflib

# Removed and added lines share rows; an empty cell fills the short side.
# With the default numlines of 5 the anchors of both changes fall on the
# first row, side by side; the heading row links to the first change.
old = ['same\n', 'gone one\n', 'gone two\n', 'keep\n']
new = ['same\n', 'added\n', 'keep\n', 'tail\n']
print(difflib.HtmlDiff().make_table(old, new))

# Context mode: each stretch of rows between gaps is a tbody of its own (the
# rows skipped at the top leave none), and each anchor sits numlines rows
# above its change.
lines = ['l%d\n' % i for i in range(1, 13)]
changed = lines[:]
changed[4] = 'x5\n'
changed[9] = 'x10\n'
table = difflib.HtmlDiff().make_table(lines, changed, context=True,
                                      numlines=1)
for line in table.splitlines():
    if '<tr>' in line or 'tbody' in line:
        print(line)

# Wrapping counts only visible characters; a change cut in two is closed
# and reopened, and the rest of a line is numbered '>' (escaped).
wrapped = difflib.HtmlDiff(wrapcolumn=5).make_table(['abcdefghij\n'],
                                                    ['abcdXfghijkl\n'])
for line in wrapped.splitlines():
    if '<tr>' in line:
        print(line)

page = difflib.HtmlDiff().make_file(['caf\xe9\n'], ['caf\xe9!\n'],
                                    charset='ascii')
print('caf&#233;<span class="diff_add">!</span>' in page,
      'charset=ascii' in page, 'id="difflib_t3"' in page)
