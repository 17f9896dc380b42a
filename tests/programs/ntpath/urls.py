# nturl2path: the path part of file: URLs to Windows paths and back.
import warnings

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import nturl2path
print([w.category.__name__ for w in caught])

for url in ["///C|/foo/bar/spam.foo", "///C:/foo/bar/spam.foo", "/C:/x%20y", "C|/x",
            "//localhost/C:/x", "//server/share/f.txt", "/////server/share/f",
            "foo/bar%2Fbaz", "/x/y", "%E2%82%AC", ""]:
    print(repr(url), repr(nturl2path.url2pathname(url)))

for path in ["C:\\foo\\bar\\spam.foo", "C:", "C:foo", "\\\\server\\share\\f x",
             "\\\\?\\C:\\x", "\\\\?\\UNC\\server\\share\\x", "\\x\\y", "a\\b c",
             "C:\\100%", "C:\\\u20ac", "c:/mixed\\seps", ""]:
    url = nturl2path.pathname2url(path)
    print(repr(path), repr(url), nturl2path.url2pathname(url) == path.replace("/", "\\"))
