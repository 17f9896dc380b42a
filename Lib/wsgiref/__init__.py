"""Tools for serving and testing applications written to the Web Server
Gateway Interface (WSGI): handler classes that run an application for a
server or a CGI script, a small development server, helpers for environ
dictionaries and response headers, a checker that watches an application
and its server for protocol mistakes, and typing protocols."""
