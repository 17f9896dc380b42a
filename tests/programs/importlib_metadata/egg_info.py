# .egg-info metadata, as a directory (PKG-INFO, requires.txt with extras and
# markers, installed-files.txt, SOURCES.txt, top_level.txt) and as a file.
import os
import sys
import tempfile
from importlib import metadata

PKG_INFO = """\
Metadata-Version: 1.2
Name: old.style
Version: 0.9
Summary: An egg-info distribution
Description: First line of the description
        |  second line, folded
        third line
Platform: linux
Platform: darwin
"""

REQUIRES = """\
six
requests>=2.0

[:python_version < "3.8"]
importlib-resources

[docs]
sphinx

[tests:sys_platform == "win32"]
pywin32
"""

ENTRY_POINTS = """\
# comment line
[gui_scripts]
old-gui = old_style.gui:run

; another comment
[old.hooks]
early = old_style.hooks:early
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


with tempfile.TemporaryDirectory() as site:
    info = os.path.join(site, 'old.style-0.9-py3.14.egg-info')
    write(os.path.join(info, 'PKG-INFO'), PKG_INFO)
    write(os.path.join(info, 'requires.txt'), REQUIRES)
    write(os.path.join(info, 'entry_points.txt'), ENTRY_POINTS)
    write(os.path.join(info, 'top_level.txt'), 'old_style\nold_helpers\n')
    write(os.path.join(info, 'installed-files.txt'),
          '../old_style/__init__.py\n../old_helpers.py\nPKG-INFO\n')
    write(os.path.join(site, 'old_style', '__init__.py'), '')
    # A second egg-info without installed-files.txt: SOURCES.txt lists the
    # source tree, and only the entries present in the site count.
    src = os.path.join(site, 'src_only.egg-info')
    write(os.path.join(src, 'PKG-INFO'), 'Name: src-only\nVersion: 3\n')
    write(os.path.join(src, 'SOURCES.txt'), 'setup.py\nsrc_only.py\nsrc_only.egg-info/PKG-INFO\n')
    write(os.path.join(site, 'src_only.py'), '')
    # An egg-info file holds the PKG-INFO text itself.
    write(os.path.join(site, 'single_file-1.0.egg-info'), 'Metadata-Version: 1.0\nName: single-file\nVersion: 1.0\n')
    sys.path.insert(0, site)

    print('-- PKG-INFO')
    md = metadata.metadata('Old.Style')
    print(md['Name'], md['Version'], md.get_all('platform'))
    print(md['Description'])
    print(md.json['platform'], md.json['description'] == md['Description'])

    print('-- requires.txt')
    for line in metadata.requires('old-style'):
        print(line)

    print('-- entry points')
    for ep in metadata.distribution('old_style').entry_points:
        print(ep.group, ep.name, ep.module, ep.attr)

    print('-- files')
    print([str(p) for p in metadata.files('old.style')])
    print([p.hash for p in metadata.files('old.style')])
    print([str(p) for p in metadata.files('src-only')])

    print('-- single file')
    print(metadata.version('Single_File'), metadata.files('single-file'), metadata.requires('single-file'))
    single = metadata.distribution('single_file')
    print(single.read_text('entry_points.txt'), list(single.entry_points), single.read_text('METADATA'))

    print('-- top_level.txt')
    mapping = metadata.packages_distributions()
    print(mapping['old_style'], mapping['old_helpers'], mapping['src_only'])
    sys.path.remove(site)
