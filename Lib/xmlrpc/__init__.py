"""XML-RPC: a client (xmlrpc.client) and servers (xmlrpc.server) for remote
procedure calls encoded in XML and carried by HTTP."""
