"""WSGI (Web Server Gateway Interface) support.

The submodules:
    handlers -- BaseHandler and its subclasses, which drive an application
                for a server or from a CGI script
    simple_server -- WSGIServer, a development server built on http.server
    headers -- Headers, edits a response's header list in place
    util -- environ helpers: URL rebuilding, path shifting, test defaults,
            and FileWrapper
    validate -- validator(), wraps an application so that each call is
                checked for protocol errors made by it or by its server
    types -- typing protocols and aliases for type checkers
"""
