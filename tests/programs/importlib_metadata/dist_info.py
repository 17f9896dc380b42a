# The documented queries over a wheel-style .dist-info directory laid out
# in a temporary directory on sys.path.
import os
import sys
import tempfile
from importlib import metadata

METADATA = """\
Metadata-Version: 2.1
Name: Sample_Pkg
Version: 2.4.1
Summary: A sample distribution
Keywords: alpha beta  gamma
Classifier: Programming Language :: Python :: 3
Classifier: License :: OSI Approved :: MIT License
Requires-Dist: attrs (>=20)
Requires-Dist: pytest ; extra == "test"
Requires-Dist: colorama ; sys_platform == "win32"
Provides-Extra: test
Project-URL: Home, https://example.org/sample

Sample Package
==============

The long description, with a blank line:

  indented text stays as written.
"""

ENTRY_POINTS = """\
[console_scripts]
sample = sample_pkg.cli:main
sample-admin = sample_pkg.cli:admin [test, docs]

[sample.plugins]
first = sample_pkg.plugins:First
second=sample_pkg.plugins
"""

RECORD = """\
sample_pkg/__init__.py,sha256=AbCdEf0123,27
sample_pkg/cli.py,sha256=ZZYYxx_-9,80
Sample_Pkg-2.4.1.dist-info/METADATA,sha256=meta000,400
Sample_Pkg-2.4.1.dist-info/RECORD,,
../../../bin/sample,sha256=bin111,12
"""

DIRECT_URL = '{"url": "https://example.org/sample.tar.gz", "archive_info": {"hashes": {"sha256": "feed"}}}'


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


with tempfile.TemporaryDirectory() as site:
    info = os.path.join(site, 'Sample_Pkg-2.4.1.dist-info')
    write(os.path.join(info, 'METADATA'), METADATA)
    write(os.path.join(info, 'entry_points.txt'), ENTRY_POINTS)
    write(os.path.join(info, 'RECORD'), RECORD)
    write(os.path.join(info, 'direct_url.json'), DIRECT_URL)
    os.makedirs(os.path.join(info, 'licenses'))
    # Files only: the import names come from the RECORD paths.
    ext = os.path.join(site, 'ext_only-1.0.dist-info')
    write(os.path.join(ext, 'METADATA'), 'Metadata-Version: 2.1\nName: ext-only\nVersion: 1.0\n')
    write(os.path.join(ext, 'RECORD'), 'fastmod.x86_64-linux-gnu.so,,\nhelper.py,,\n'
          'share-data/readme.txt,,\nREADME,,\next_only-1.0.dist-info/METADATA,,\n')
    write(os.path.join(site, 'sample_pkg', '__init__.py'), 'VALUE = "from the package"\n')
    write(os.path.join(site, 'sample_pkg', 'cli.py'), 'def main():\n    return "main ran"\n\n\ndef admin():\n    return "admin"\n')
    write(os.path.join(site, 'sample_pkg', 'plugins.py'), 'class First:\n    pass\n')
    sys.path.insert(0, site)

    print('-- version and metadata')
    print(metadata.version('sample-pkg'))
    md = metadata.metadata('Sample_Pkg')
    print(md['Name'], md['version'], md['SUMMARY'])
    print(md.get_all('Classifier'))
    print(md.get_all('Requires-Dist'))
    print(md.get_all('Obsoletes-Dist'), md.get_all('Obsoletes-Dist', []))
    print('Summary' in md, 'summary' in md, 'License' in md)
    print(md.get('License'), md.get('License', 'n/a'))
    try:
        md['License']
    except KeyError as exc:
        print('KeyError', exc)
    print(list(md)[:3], len(md))
    print(repr(md['Description']))

    print('-- json')
    js = md.json
    for key in ('metadata_version', 'name', 'keywords', 'classifier',
                'requires_dist', 'provides_extra', 'project_url'):
        print(key, js[key])
    print(js['description'].splitlines()[:2])

    print('-- Distribution')
    dist = metadata.distribution('SAMPLE.PKG')
    print(type(dist).__name__, dist.name, dist.version)
    print(dist.requires)
    print(metadata.requires('sample_pkg') == dist.requires)
    print(dist.read_text('direct_url.json') == DIRECT_URL, dist.read_text('missing.txt'), dist.read_text('licenses'))
    origin = dist.origin
    print(origin.url, origin.archive_info.hashes.sha256)
    print(os.path.samefile(dist.locate_file(''), site))

    print('-- entry points')
    eps = dist.entry_points
    print(sorted(eps.groups))
    print(sorted(eps.select(group='console_scripts').names))
    admin = eps['sample-admin']
    print(admin.group, admin.module, admin.attr, admin.extras)
    print(admin.dist.name)
    second = eps['second']
    print(second.value, second.module, second.attr, second.extras)
    print(eps['sample'].load()())
    print(eps['first'].load().__name__, second.load().__name__)
    scripts = metadata.entry_points(group='console_scripts', name='sample')
    print(scripts)
    print(metadata.entry_points(group='sample.plugins').names == {'first', 'second'})

    print('-- files')
    found = metadata.files('sample-pkg')
    print([str(p) for p in found])
    init = found[0]
    print(type(init).__name__, repr(init))
    print(init.hash, init.hash.mode, init.hash.value, init.size)
    print(found[3].hash, found[3].size)
    print(init.dist.name, init.read_text())
    print(os.path.samefile(init.locate(), os.path.join(site, 'sample_pkg', '__init__.py')))
    print(found[1].read_binary()[:12])
    print(found[4].parts[:3], found[4].name)

    print('-- packages_distributions')
    mapping = metadata.packages_distributions()
    print(mapping['sample_pkg'])
    print('bin' in mapping, '..' in mapping)
    print(sorted(top for top, owners in mapping.items() if owners == ['ext-only']))
    sys.path.remove(site)
