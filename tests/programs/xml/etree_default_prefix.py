# register_namespace("", uri) makes uri the default namespace of written
# documents: its elements go out unprefixed under xmlns="uri", whenever
# that is possible.  The default_namespace option keeps working beside it.
import io
import xml.etree.ElementTree as ET


def u(e, **kw):
    return ET.tostring(e, encoding="unicode", **kw)


def show(f):
    try:
        print("ok", f())
    except Exception as e:
        print(type(e).__name__, e)


ET.register_namespace("", "urn:main")
doc = ET.fromstring('<r xmlns="urn:main"><c a="1">t</c><c/></r>')
print(u(doc))
out = io.BytesIO()
ET.ElementTree(doc).write(out)
print(out.getvalue())
again = ET.fromstring(u(doc))
print([e.tag for e in again.iter()], again[0].attrib)

# The default_namespace option names its own default; the registered URI
# then takes a generated prefix.
x = ET.Element("{urn:d}x")
ET.SubElement(x, "{urn:main}y")
print(u(x, default_namespace="urn:d"))
print(u(ET.Element("{urn:main}z"), default_namespace="urn:main"))
# Tags without a namespace still refuse a default namespace option.
show(lambda: u(ET.fromstring("<plain><p/></plain>"), default_namespace="urn:d"))

# A tag without a namespace must stay out of any default namespace, so the
# registered URI is written with a prefix then.
mixed = ET.Element("{urn:main}r")
ET.SubElement(mixed, "plain")
print(u(mixed))
print([e.tag for e in ET.fromstring(u(mixed)).iter()])

# Registering "" again moves the default to the new URI.
ET.register_namespace("", "urn:second")
print(u(ET.fromstring('<s xmlns="urn:second"><t xmlns="urn:main"/></s>')))
