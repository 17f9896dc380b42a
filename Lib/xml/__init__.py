"""XML processing.

Subpackages:
  dom      the Document Object Model: minidom builds a tree, pulldom hands
           out DOM nodes as a stream of events
  etree    ElementTree, a light tree of elements
  parsers  access to the expat parser
  sax      SAX 2, event-driven parsing through handler objects
"""

__all__ = ["dom", "parsers", "sax", "etree"]
