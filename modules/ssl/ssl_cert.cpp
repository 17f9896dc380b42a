// Certificates: the dict form getpeercert() gives, PEM text, and the
// _ssl.Certificate class.
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "modules/ssl/ssl_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

// Turns OpenSSL certificates into Python values: a dict of fields, PEM text, and a certificate
// object. The object keeps the DER encoding rather than an X509, so get_info and repr parse it
// into a temporary X509 and free that again, while hashing and equality work on the bytes
// themselves and therefore agree with each other. The dict is built by certificate_to_dict, which
// passes names, times and addresses through small text helpers that copy out of OpenSSL's memory.
// The X509 given to these functions stays the caller's to free.
DZ_DEFINE_PAYLOAD(PySSLCertificate, nullptr, nullptr);

std::string certificate_der(X509* x) {
    unsigned char* buf = nullptr;
    // With a null buffer i2d_X509 allocates the output itself, which is why it is released with
    // OPENSSL_free below. A failed encoding gives an empty string.
    int n = i2d_X509(x, &buf);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(buf), size_t(n));
    OPENSSL_free(buf);
    return out;
}

// Base64 by hand: each three bytes form a 24-bit number that is cut into four 6-bit indices, high
// bits first. The bytes 30 82 01 (hex) give the indices 12, 8, 8, 1, so "MIIB". Empty input yields
// just the two marker lines.
std::string der_to_pem_text(std::string_view der) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    size_t n = der.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        for (int k = 18; k >= 0; k -= 6) b64 += kAlphabet[(v >> k) & 63];
    }
    // One byte left: its 8 bits fill two characters, the second padded with four zero bits, so 01
    // becomes "AQ==".
    if (n - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        b64 += kAlphabet[(v >> 18) & 63];
        b64 += kAlphabet[(v >> 12) & 63];
        b64 += "==";
    } else if (n - i == 2) {
        // Two bytes left: 16 bits fill three characters, the last padded with two zero bits, so 01
        // 02 becomes "AQI=".
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        b64 += kAlphabet[(v >> 18) & 63];
        b64 += kAlphabet[(v >> 12) & 63];
        b64 += kAlphabet[(v >> 6) & 63];
        b64 += '=';
    }
    std::string out = "-----BEGIN CERTIFICATE-----\n";
    // PEM lines hold 64 characters. The last may be shorter, as substr stops at the end: 100 bytes
    // make 136 characters, split 64, 64 and 8.
    for (size_t k = 0; k < b64.size(); k += 64) out += b64.substr(k, 64) + "\n";
    out += "-----END CERTIFICATE-----\n";
    return out;
}

namespace {

// The text of a string value: OpenSSL's conversion of its string types to
// UTF-8, or, for a value it cannot convert, the raw bytes with each bad
// sequence replaced by U+FFFD.
std::string asn1_text(const ASN1_STRING* s) {
    unsigned char* utf8 = nullptr;
    // On failure no buffer is handed over, so the fallback branch has nothing to free.
    int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0) {
        std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), size_t(ASN1_STRING_length(s)));
        return utf8_replace_invalid(raw);
    }
    std::string out(reinterpret_cast<char*>(utf8), size_t(n));
    OPENSSL_free(utf8);
    // A BMPString may hold lone surrogates, which the conversion copies.
    return utf8_replace_invalid(out);
}

// The dotted text of an object identifier.
std::string dotted_oid(const ASN1_OBJECT* o) {
    char buf[128];
    // The final 1 asks for digits even when OpenSSL knows a name for the identifier. The return
    // value is the full length needed, which can exceed the buffer, so the next line caps it at
    // the 127 characters that were stored.
    int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
    return n > 0 ? std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1)) : std::string();
}

// Attribute names of distinguished names: the usual few by name, every
// other type by its dotted identifier.
std::string attribute_name(const ASN1_OBJECT* o) {
    switch (OBJ_obj2nid(o)) {
    case NID_commonName: return "commonName";
    case NID_countryName: return "countryName";
    case NID_localityName: return "localityName";
    case NID_stateOrProvinceName: return "stateOrProvinceName";
    case NID_organizationName: return "organizationName";
    case NID_organizationalUnitName: return "organizationalUnitName";
    case NID_pkcs9_emailAddress: return "emailAddress";
    // Identifiers unknown to OpenSSL come back as NID_undef and land here too.
    default: return dotted_oid(o);
    }
}

// ((('countryName', 'XX'),), (('commonName', 'name'),), ...): one 1-tuple
// per attribute, in certificate order, also for the attributes of one
// multi-valued relative distinguished name.
OwnedRef name_tuple(X509_NAME* name) {
    std::vector<OwnedRef> items;
    int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        // The entry, its type and its value remain owned by the name, so nothing here is freed.
        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        std::vector<OwnedRef> one;
        one.push_back(new_tuple_pair(new_str(attribute_name(X509_NAME_ENTRY_get_object(e))),
                                     new_str(asn1_text(X509_NAME_ENTRY_get_data(e)))));
        items.push_back(new_tuple_from_vec(std::move(one)));
    }
    return new_tuple_from_vec(std::move(items));
}

std::string time_text(const ASN1_TIME* t) {
    BIO* b = BIO_new(BIO_s_mem());
    ASN1_TIME_print(b, t);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    // p points into the BIO's own buffer, so the text must be copied before BIO_free.
    std::string out(p, size_t(n > 0 ? n : 0));
    BIO_free(b);
    return out;
}

// The length alone decides the form. Sixteen bytes become eight uppercase hex groups without
// leading zeros and without "::" shortening, so 2001:db8::1 reads "2001:DB8:0:0:0:0:0:1". A length
// other than 4 or 16 gives a placeholder instead of an error.
std::string ip_text(const ASN1_OCTET_STRING* ip) {
    const unsigned char* p = ASN1_STRING_get0_data(ip);
    int n = ASN1_STRING_length(ip);
    char buf[64];
    if (n == 4) {
        snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
        return buf;
    }
    if (n == 16) {
        std::string out;
        for (int i = 0; i < 16; i += 2) {
            snprintf(buf, sizeof buf, "%X", (p[i] << 8) | p[i + 1]);
            if (i) out += ':';
            out += buf;
        }
        return out;
    }
    return "<invalid>";
}

OwnedRef general_names(GENERAL_NAMES* names) {
    std::vector<OwnedRef> items;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        switch (g->type) {
        case GEN_DNS: items.push_back(new_tuple_pair(new_str("DNS"), new_str(asn1_text(g->d.dNSName)))); break;
        case GEN_EMAIL: items.push_back(new_tuple_pair(new_str("email"), new_str(asn1_text(g->d.rfc822Name)))); break;
        case GEN_URI: items.push_back(new_tuple_pair(new_str("URI"), new_str(asn1_text(g->d.uniformResourceIdentifier)))); break;
        case GEN_IPADD: items.push_back(new_tuple_pair(new_str("IP Address"), new_str(ip_text(g->d.iPAddress)))); break;
        case GEN_DIRNAME: items.push_back(new_tuple_pair(new_str("DirName"), name_tuple(g->d.directoryName))); break;
        case GEN_RID: items.push_back(new_tuple_pair(new_str("Registered ID"), new_str(dotted_oid(g->d.registeredID)))); break;
        case GEN_OTHERNAME: items.push_back(new_tuple_pair(new_str("othername"), new_str("<unsupported>"))); break;
        // Name types without a case are dropped, so the tuple can be shorter than the list, or
        // even empty.
        default: break;
        }
    }
    return new_tuple_from_vec(std::move(items));
}

}  // namespace

// Optional keys are left out when they have nothing to show, so callers must not expect them. x is
// only read here and stays with the caller.
ObjResult certificate_to_dict(VirtualMachine& vm, X509* x) {
    OwnedRef dict = new_dict_object();
    auto put = [&](const char* k, OwnedRef v) { return dict_set_item(vm, dict.get(), intern_str(k), v.get()); };
    // Keys in a fixed order: issuer, notAfter, notBefore, serialNumber,
    // subject, version, then the optional OCSP, caIssuers,
    // crlDistributionPoints and subjectAltName.
    DZ_CHECK(put("issuer", name_tuple(X509_get_issuer_name(x))));
    DZ_CHECK(put("notAfter", new_str(time_text(X509_get0_notAfter(x)))));
    DZ_CHECK(put("notBefore", new_str(time_text(X509_get0_notBefore(x)))));
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    char* hex = bn ? BN_bn2hex(bn) : nullptr;
    std::string serial = hex ? hex : "";
    // An odd number of digits gets a leading zero, so serial number 0 reads "00". If the
    // conversion failed, the text is empty and stays so.
    if (serial.size() % 2) serial = "0" + serial;
    // Both free calls accept null, which covers a failed conversion.
    OPENSSL_free(hex);
    BN_free(bn);
    DZ_CHECK(put("serialNumber", new_str(serial)));
    DZ_CHECK(put("subject", name_tuple(X509_get_subject_name(x))));
    // The encoded version counts from zero: a v3 certificate stores 2 and is reported as 3.
    DZ_CHECK(put("version", int_from_i64(X509_get_version(x) + 1)));
    // A null result means the extension is absent, repeated or could not be decoded; the keys are
    // then simply omitted. Otherwise the decoded structure is ours to free.
    if (auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x, NID_info_access, nullptr, nullptr))) {
        std::vector<OwnedRef> ocsp, issuers;
        for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
            ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, i);
            if (ad->location->type != GEN_URI) continue;
            OwnedRef uri = new_str(asn1_text(ad->location->d.uniformResourceIdentifier));
            int nid = OBJ_obj2nid(ad->method);
            if (nid == NID_ad_OCSP) ocsp.push_back(std::move(uri));
            else if (nid == NID_ad_ca_issuers) issuers.push_back(std::move(uri));
        }
        // The URIs are already Python strings, so the structure can go now, before a failing put
        // could leave the function and leak it.
        AUTHORITY_INFO_ACCESS_free(aia);
        if (!ocsp.empty()) DZ_CHECK(put("OCSP", new_tuple_from_vec(std::move(ocsp))));
        if (!issuers.empty()) DZ_CHECK(put("caIssuers", new_tuple_from_vec(std::move(issuers))));
    }
    if (auto* dps = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr))) {
        std::vector<OwnedRef> uris;
        for (int i = 0; i < sk_DIST_POINT_num(dps); ++i) {
            DIST_POINT* dp = sk_DIST_POINT_value(dps, i);
            // Type 0 marks the full-name member of the union; with the other type, a name relative
            // to the issuer, reading fullname would misread memory. A point may also carry no name
            // at all.
            if (!dp->distpoint || dp->distpoint->type != 0) continue;
            GENERAL_NAMES* gn = dp->distpoint->name.fullname;
            for (int j = 0; j < sk_GENERAL_NAME_num(gn); ++j) {
                GENERAL_NAME* g = sk_GENERAL_NAME_value(gn, j);
                if (g->type == GEN_URI) uris.push_back(new_str(asn1_text(g->d.uniformResourceIdentifier)));
            }
        }
        CRL_DIST_POINTS_free(dps);
        if (!uris.empty()) DZ_CHECK(put("crlDistributionPoints", new_tuple_from_vec(std::move(uris))));
    }
    if (auto* san = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr))) {
        OwnedRef names = general_names(san);
        GENERAL_NAMES_free(san);
        // The tuple is empty when the extension held only name types that general_names drops.
        if (tuple_len(names.get()) != 0) DZ_CHECK(put("subjectAltName", std::move(names)));
    }
    return dict;
}

namespace {

CallResult<PySSLCertificate*> cert_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* c = payload_of<PySSLCertificate>(o)) return c;
    return new_downcast_type_error(vm, certificate_class(), o);
}

// d2i_X509 advances the pointer it is given, hence the local p. Returns null when the bytes do not
// parse; otherwise the caller must call X509_free.
X509* parse_der(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, long(der.size()));
}

ObjResult cert_public_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef fmt_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLCertificate * c, cert_self(vm, self.get()));
    // The format is a C int: an int outside the signed 32-bit range
    // overflows rather than naming an unknown format.
    int64_t fmt = 1;
    if (fmt_o) {
        if (!is_int(fmt_o.get())) return new_type_error(vm, "an integer is required");
        // The value must fit 64 bits before the narrower range is tested: 2**31 passes the first
        // check and fails the last.
        if (!int_to_i64(fmt_o.get(), fmt) || fmt < INT32_MIN || fmt > INT32_MAX)
            return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    }
    if (fmt == 1) return new_str(der_to_pem_text(c->der));
    if (fmt == 2) return new_bytes(c->der);
    return new_value_error(vm, "Unsupported format");
}

ObjResult cert_get_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLCertificate * c, cert_self(vm, self.get()));
    X509* x = parse_der(c->der);
    if (!x) return tls_error_from_queue(vm, "invalid certificate");
    // The result is held rather than returned at once, so x is freed whether the dict was built or
    // an error came back.
    auto r = certificate_to_dict(vm, x);
    X509_free(x);
    return r;
}

// Bytes that do not parse give a fixed text, not an exception, so such an object can still be
// printed.
ObjResult cert_repr(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PySSLCertificate>(o);
    if (!c) return unexpected_payload_error(vm, "__repr__");
    X509* x = parse_der(c->der);
    if (!x) return new_str("<Certificate(invalid)>");
    std::string cn = "Unknown";
    X509_NAME* name = X509_get_subject_name(x);
    // Starting at -1 makes the search include entry 0; the first common name in certificate order
    // is used.
    int idx = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (idx >= 0) {
        const ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
        int t = ASN1_STRING_type(v);
        std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), size_t(ASN1_STRING_length(v)));
        // The bytes are whatever the certificate holds, whatever its tag says.
        if ((t == V_ASN1_UTF8STRING || t == V_ASN1_NUMERICSTRING || t == V_ASN1_PRINTABLESTRING ||
             t == V_ASN1_IA5STRING) &&
            utf8_valid_prefix(raw) == raw.size())
            cn = std::string(raw);
    }
    X509_free(x);
    return new_str("<Certificate(subject=CN=" + cn + ")>");
}

CallResult<int64_t> cert_hash(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PySSLCertificate>(o);
    if (!c) return unexpected_payload_error(vm, "__hash__");
    // Keyed with the process's hash key, so certificate hashes are not
    // predictable from outside.
    int64_t h = hash_bytes_keyed(c->der);
    // Python's hash protocol reserves -1 for an error, so a real hash of -1 becomes -2.
    return h == -1 ? -2 : h;
}

ObjResult cert_compare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* x = payload_of<PySSLCertificate>(a);
    if (!x) return unexpected_payload_error(vm, compare_dunder(op));
    auto* y = payload_of<PySSLCertificate>(b);
    // Ordering operators and operands that are not certificates give NotImplemented, which lets
    // Python try the other operand or raise TypeError itself.
    if (!y || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    bool eq = x->der == y->der;
    // Comparing the two booleans inverts the answer for NotEqual: with different bytes eq is
    // false, so == gives False, while != compares false with false and gives True.
    ObjectHeader* r = (op == PyComparisonOp::Equal) == eq ? vm.ctx->true_value : vm.ctx->false_value;
    return OwnedRef::borrow(r);
}

const PyMethodDef kCertMethods[] = {
    {"public_bytes", &cert_public_bytes, methflags::METHOD | methflags::FASTCALL, "public_bytes($self, format, /)\n--\n\n"},
    {"get_info", &cert_get_info, methflags::METHOD | methflags::NOARGS, "get_info($self, /)\n--\n\n"},
};

ObjectHeader* make_cert_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_ssl.Certificate";
    // Python code cannot call the class to make an instance; new_certificate_object creates them.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PySSLCertificate);
    rec.tp_repr = &cert_repr;
    rec.tp_hash = &cert_hash;
    rec.tp_richcompare = &cert_compare;
    rec.methods = kCertMethods;
    rec.method_count = uint32_t(std::size(kCertMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_ssl");
    return cls;
}

}  // namespace

ObjectHeader* certificate_class() {
    // The class is built on the first call and shared afterwards, so the payload checks and new
    // objects refer to one type.
    static ObjectHeader* const cls = make_cert_class();
    return cls;
}

ObjResult new_certificate_object(X509* x) {
    OwnedRef obj = alloc_emplace<PySSLCertificate>(OwnedRef::borrow(certificate_class()));
    // The object takes its own DER copy, so x may be freed afterwards. Hash and equality depend on
    // these bytes, so they must not change once the object is in use.
    payload_of<PySSLCertificate>(obj.get())->der = certificate_der(x);
    return obj;
}

}  // namespace dz
