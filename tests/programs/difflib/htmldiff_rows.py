# HtmlDiff rows: lines without a partner padded across from each other,
# the anchors and links of each change, context blocks and their breaks,
# wrapped lines, the table numbers and characters the charset cannot hold.
import difflib

# Removed and added lines share rows; an empty cell fills the short side.
old = ['same\n', 'gone one\n', 'gone two\n', 'keep\n']
new = ['same\n', 'added\n', 'keep\n', 'tail\n']
print(difflib.HtmlDiff().make_table(old, new))

# Context mode: skipped rows before a block leave a tbody break (none at
# the top), and each anchor sits numlines rows above its change.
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
# and reopened, and the rest of a line is numbered '>'.
wrapped = difflib.HtmlDiff(wrapcolumn=5).make_table(['abcdefghij\n'],
                                                    ['abcdXfghijkl\n'])
for line in wrapped.splitlines():
    if '<tr>' in line:
        print(line)

page = difflib.HtmlDiff().make_file(['caf\xe9\n'], ['caf\xe9!\n'],
                                    charset='ascii')
print('caf&#233;<span class="diff_add">!</span>' in page,
      'charset=ascii' in page, 'id="difflib_chg_to3__top"' in page)
