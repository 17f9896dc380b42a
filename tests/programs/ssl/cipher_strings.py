# The cipher-string language: which TLS 1.2 suites each string selects, in
# which order, and the strings refused with "No cipher can be selected.".
import ssl

def tls12(ctx):
    return [c["name"] for c in ctx.get_ciphers() if c["protocol"] == "TLSv1.2"]

rows = [
    "DEFAULT",
    "ECDHE+AESGCM",
    "ECDHE+AESGCM:!RSA",
    "ECDHE+AESGCM:!aRSA",
    "DEFAULT:@STRENGTH",
    "ALL:-CHACHA20",
    "ALL:+aRSA",
    "HIGH:!eAES",
    "eAES+aECDSA",
    "ECDHE-RSA-AES128-GCM-SHA256,TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
    "ALL @SECLEVEL=+4",
    "ALL:@SECLEVEL=3",
    "ALL:@SECLEVEL=5",
    "TLSv1.2+AESGCM",
    "SUITEB128",
    "SUITEB128ONLY:ALL:whatever",
    "SUITEB192",
    # refused
    ":,: ",
    "HIGH:!DEFAULT",
    "TLS_AES_128_GCM_SHA256",
    "@SECLEVEL=6",
    "@SECLEVEL=x",
    "eSHA256",
    "MEDIUM:LOW",
    "CBC",
    "PROFILE=SYSTEM",
    "ALL:a",
    "HIGH:!e",
    "AES$",
    "NOTHING-REAL",
    "SUITEB128ONLY:!!",
]
for text in rows:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    try:
        ctx.set_ciphers(text)
    except ssl.SSLError as e:
        print(repr(text), "->", e)
        continue
    tls13 = [c["name"] for c in ctx.get_ciphers() if c["protocol"] == "TLSv1.3"]
    print(repr(text), "->", tls12(ctx), len(tls13))
