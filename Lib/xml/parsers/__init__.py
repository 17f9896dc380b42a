"""Bindings to XML parsers; the one available is expat
(xml.parsers.expat)."""
