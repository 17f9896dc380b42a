# How METADATA text is read into PackageMetadata: continuation lines,
# repeated and case-blind fields, the body, line endings.
from importlib.metadata import Distribution


class TextDist(Distribution):
    def __init__(self, text):
        self.text = text

    def read_text(self, filename):
        return self.text if filename == 'METADATA' else None

    def locate_file(self, path):
        return path


def fields(text):
    return TextDist(text).metadata


print('-- continuation lines and repeats')
md = fields('Name: folded\n'
            'Summary: one\n'
            '        two\n'
            '          three\n'
            'CLASSIFIER: A\n'
            'classifier: B\n'
            'Classifier: C\n'
            'Empty:\n'
            'Spaced   : no field, so the body starts here\n')
print(repr(md['summary']))
print(md.get_all('Classifier'), md['classifier'])
print(repr(md['Empty']), 'Spaced' in md, repr(md['Description']))
print(list(md))
print(md.items()[4], md.keys() == list(md), len(md.values()))
print(md.json['classifier'], md.json['empty'])

print('-- folded values: the shared indentation is folding, the rest is text')
for text, key in [
        ('Summary: one\n            two\n', 'Summary'),
        ('License: MIT\n\tline two\n\t  deeper\n', 'License'),
        ('License:\n  A\n    B\nVersion: 1\n', 'License'),
        ('License: x\n\ta\n  b\n', 'License'),
        ('Summary: s\n       |t\n', 'Summary'),
        ('Description: First line\n        |second line\n        |\n'
         '        |    indented\n        |\n', 'Description'),
        ('description: d\n   |x\n\t|  y\n', 'Description'),
        ('Description: a\n       |b\n        c\n', 'Description')]:
    print(repr(fields(text)[key]))
md = fields('Description: Title\n       |\n       |  code\nVersion: 2\n\nbody\n')
print(md.get_all('description'), md['Version'], repr(md.json['description']))

print('-- body')
for text in ['Name: a\n\nBody line 1\nBody line 2\n',
             'Name: a\n\n\nAfter two blank lines\n',
             'Name: a\n',
             'Name: a\r\nVersion: 1\r\n',
             'Name: a\nthis line is no field\nmore\n']:
    md = fields(text)
    print(repr(text), '->', list(md), repr(md.get('Description')))

print('-- a Description field and a body')
md = fields('Name: both\nDescription: from the field\n\nfrom the body\n')
print(md.get_all('Description'))
print(md.json['description'])

print('-- json')
md = fields('Metadata-Version: 2.3\nName: j\nVersion: 1\nKeywords: web  http\tclient\n'
            'Requires-Dist: x\nProject-URL: Docs, https://d.example\nLicense-File: LICENSE\n'
            'Supported-Platform: any\nAuthor-email: a@example.org\n')
print(md.json)

print('-- empty metadata')
md = TextDist(None).metadata
print(len(md), list(md), md.json, 'Name' in md)
try:
    TextDist('Version: 1\n').name
except KeyError as exc:
    print('KeyError', exc)
