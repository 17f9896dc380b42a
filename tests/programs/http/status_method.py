from http import HTTPStatus, HTTPMethod

s = HTTPStatus(404)
print(repr(s), str(s), s.value, s.phrase, s.description, s == 404, isinstance(s, int))
print(HTTPStatus.OK.phrase, HTTPStatus['CREATED'].value, HTTPStatus(418).phrase)
# Renamed members stay as aliases of the current name.
print(HTTPStatus.REQUEST_ENTITY_TOO_LARGE is HTTPStatus.CONTENT_TOO_LARGE,
      HTTPStatus.UNPROCESSABLE_ENTITY.name, HTTPStatus(413).name, HTTPStatus(416).name)
for code in (100, 204, 301, 400, 503):
    c = HTTPStatus(code)
    print(code, c.phrase, c.is_informational, c.is_success, c.is_redirection,
          c.is_client_error, c.is_server_error)
try:
    HTTPStatus(299)
except ValueError as e:
    print('ValueError', e)
print([c.value for c in HTTPStatus][:6], HTTPStatus.NETWORK_AUTHENTICATION_REQUIRED.phrase)

m = HTTPMethod.GET
print(repr(m), str(m), m == 'GET', m.value, m.description)
print(HTTPMethod('PATCH').description, [x.name for x in HTTPMethod])
try:
    HTTPMethod('get')
except ValueError as e:
    print('ValueError', e)
