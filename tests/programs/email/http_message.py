# http.client's header object is an email.message.Message.
import email.message
import http.client
import io

raw = (b"Content-Type: text/html; charset=\"ISO-8859-1\"; level=1\r\n"
       b"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
       b"Content-Disposition: attachment; filename=\"r.txt\"\r\n\r\nbody not read")
fp = io.BytesIO(raw)
msg = http.client.parse_headers(fp)
print(isinstance(msg, email.message.Message), type(msg).__name__)
print(msg.get_all("set-cookie"), msg["missing"])
print(msg.get_content_type(), msg.get_content_maintype(), msg.get_content_subtype(), msg.get_content_charset())
print(msg.get_params(), msg.get_param("level"))
print(msg.get_filename(), msg.get_content_disposition())
print(msg.getallmatchingheaders("Set-Cookie"))
print(msg.keys())
print(str(msg).splitlines()[:2])
print(fp.read())

empty = http.client.HTTPMessage()
print(empty.get_content_type(), len(empty), empty.get("a", "none"))
empty["X"] = "1"
empty.add_header("Link", "</a>", rel="next")
print(empty.items())
