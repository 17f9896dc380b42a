"""Tools for the Web Server Gateway Interface (WSGI): header and environ
helpers, server-side handlers, a small reference server and a checker that
sits between a server and an application.

util -- environ helpers (URLs, path shifting, test defaults, FileWrapper)
headers -- Headers, a mapping view over a list of response headers
handlers -- base classes that run an application for a server or CGI
simple_server -- a WSGI server on top of http.server
validate -- validator(), which checks both sides keep to the protocol
types -- typing protocols for static checking
"""
