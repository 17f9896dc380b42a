// The TLS exception classes and the conversion of OpenSSL's error queue
// into them.
#include <openssl/err.h>

#include <cctype>
#include <mutex>

#include "modules/ssl/ssl_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/class_create.h"

namespace dz {

namespace {

// str(): the strerror when there is one, else the single argument or the
// whole argument tuple; the errno never shows.
ObjResult tls_error_str(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // The descriptor can be called unbound on an arbitrary object, so the receiver is checked
    // before its attributes are read. Any exception passes, not just an SSLError.
    if (!type_is_subtype(self->type_obj(), vm.ctx->exc_BaseException))
        return new_downcast_type_error(vm, vm.ctx->exc_BaseException, self.get());
    // A failed lookup is not raised: it falls through to args in the same way as a strerror of
    // None. For an error built from (1, "boom"), OSError puts "boom" in strerror, so the result is
    // "boom" without the "[Errno 1]" prefix that OSError's own __str__ would add.
    auto se = get_attr_str(vm, self.get(), "strerror");
    if (se.ok() && se.value() != vm.ctx->none_value) return object_str(vm, se.value());
    DZ_TRY(OwnedRef a, get_attr_str(vm, self.get(), "args"));
    // SSLError("x") gives "x". With no arguments the tuple itself is converted, which gives "()".
    if (is_tuple(a.get()) && tuple_len(a.get()) == 1) return object_str(vm, tuple_item(a.get(), 0));
    return object_str(vm, a.get());
}

// This entry overrides the __str__ that the classes would otherwise inherit from OSError.
const PyMethodDef kStrDef = {"__str__", &tls_error_str, methflags::METHOD | methflags::NOARGS,
                             "__str__($self, /)\n--\n\n"};

// Indexed by TlsExc and filled once by build_classes. The classes are immortal, so these raw
// pointers stay valid and callers may hold them without owning a reference.
ObjectHeader* g_classes[size_t(TlsExc::Count)] = {};
std::once_flag g_classes_once;

// Runs once, under the call_once in tls_exception_class. That function takes no VM argument, so
// the current VM is looked up here.
void build_classes() {
    VirtualMachine& vm = *current_vm();
    // The order must match TlsExc, because the position is the enum value: TlsExc::Eof is 5 and
    // kNames[5] is "SSLEOFError". A new class needs an entry in both, and in the name list of
    // ssl_module_exec.
    static const char* const kNames[] = {"SSLError",    "SSLZeroReturnError", "SSLWantReadError",
                                         "SSLWantWriteError", "SSLSyscallError", "SSLEOFError",
                                         "SSLCertVerificationError"};
    ObjectHeader* base = make_immortal(new_exception_type(vm, "ssl", kNames[0], {vm.ctx->exc_OSError}).release());
    // Set on the base alone. The other classes derive from it and inherit this __str__.
    if (set_attr(vm, base, intern_str("__str__"), new_method_descriptor(vm, base, &kStrDef).get()).is_err())
        fatal_fault("_ssl: SSLError could not be set up");
    g_classes[0] = base;
    // Starts at 1 because slot 0 is the base, which must exist first to serve as the parent of the
    // rest.
    for (size_t i = 1; i < size_t(TlsExc::Count); ++i)
        g_classes[i] = make_immortal(new_exception_type(vm, "ssl", kNames[i], {base}).release());
}

// Upper-case mnemonic from OpenSSL's lower-case reason text.
std::string mnemonic_of(const char* text) {
    // A null text gives an empty string, since the loop condition tests the pointer before the
    // character. "no start line" becomes "NO_START_LINE".
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        // toupper is undefined for negative values other than EOF, so the character goes through
        // unsigned char first.
        unsigned char ch = static_cast<unsigned char>(*p);
        out += (ch == ' ' || ch == '-') ? '_' : char(std::toupper(ch));
    }
    return out;
}

}  // namespace

ObjectHeader* tls_exception_class(TlsExc which) {
    // The first caller builds the whole table while concurrent callers wait, so the read below
    // needs no lock. `which` must be a real class: Count would index one past the end.
    std::call_once(g_classes_once, build_classes);
    return g_classes[size_t(which)];
}

// A code of zero or more builds the exception from (code, text), from which OSError fills errno
// and strerror. A negative code passes the text alone. OSError then leaves both attributes None,
// so strerror is set by hand afterwards and errno stays None.
PyErr tls_error(VirtualMachine& vm, TlsExc which, int code, std::string_view msg) {
    ObjectHeader* cls = tls_exception_class(which);
    OwnedRef text = new_str(msg);
    auto r = [&] {
        if (code < 0) {
            ObjectHeader* a[] = {text.get()};
            return new_exception_of_type(vm, cls, a, 1);
        }
        OwnedRef c = new_int_i32(code);
        ObjectHeader* a[] = {c.get(), text.get()};
        return new_exception_of_type(vm, cls, a, 2);
    }();
    // If the exception cannot be built, the failure that prevented it is returned instead, so the
    // caller has an error to raise either way.
    if (r.is_err()) return r.take_err();
    OwnedRef exc = r.take();
    if (code < 0) {
        // Keep strerror holding the text, as the raising code promises.
        (void)set_attr(vm, exc.get(), intern_str("strerror"), text.get());
    }
    return PyErr(std::move(exc));
}

std::string tls_library_mnemonic(unsigned long code) {
    // The listed libraries get short fixed names because OpenSSL's own text is longer: "SSL
    // routines" would turn into "SSL_ROUTINES".
    switch (ERR_GET_LIB(code)) {
    case ERR_LIB_SSL: return "SSL";
    case ERR_LIB_X509: return "X509";
    case ERR_LIB_X509V3: return "X509V3";
    case ERR_LIB_PEM: return "PEM";
    case ERR_LIB_ASN1: return "ASN1";
    case ERR_LIB_EVP: return "EVP";
    case ERR_LIB_SYS: return "SYS";
    case ERR_LIB_BIO: return "BIO";
    case ERR_LIB_PKCS12: return "PKCS12";
    case ERR_LIB_RSA: return "RSA";
    case ERR_LIB_EC: return "EC";
    case ERR_LIB_DH: return "DH";
    case ERR_LIB_PROV: return "PROV";
    default: {
        // Other libraries use that longer text, upper-cased, or "UNKNOWN" when OpenSSL has no name
        // for the number.
        const char* l = ERR_lib_error_string(code);
        return l ? mnemonic_of(l) : "UNKNOWN";
    }
    }
}

std::string tls_reason_mnemonic(unsigned long code) {
    // A reason without registered text is reported as its decimal number, so the mnemonic still
    // tells such codes apart.
    const char* r = ERR_reason_error_string(code);
    if (r) return mnemonic_of(r);
    return std::to_string(ERR_GET_REASON(code));
}

PyErr tls_error_with_reason(VirtualMachine& vm, std::string_view lib, std::string_view reason, std::string_view text) {
    // The arguments "SSL", "BAD" and "went wrong" give "[SSL: BAD] went wrong". The library and
    // reason attributes carry the first two separately, so Python code need not parse the message.
    std::string msg = "[" + std::string(lib) + ": " + std::string(reason) + "] " + std::string(text);
    PyErr err = tls_error(vm, TlsExc::Base, 1, msg);
    (void)set_attr(vm, err.get(), intern_str("library"), new_str(lib).get());
    (void)set_attr(vm, err.get(), intern_str("reason"), new_str(reason).get());
    return err;
}

PyErr tls_error_from_queue(VirtualMachine& vm, std::string_view fallback) {
    // The last error is the most specific one.
    unsigned long code = 0, e;
    while ((e = ERR_get_error()) != 0) code = e;
    // OpenSSL keeps one queue per thread, so this must run on the thread whose call failed, before
    // something else clears the queue. With nothing queued, the fallback text is used as it stands
    // and neither library nor reason is assigned here.
    if (code == 0) return tls_error(vm, TlsExc::Base, 1, fallback);
    std::string lib = tls_library_mnemonic(code), reason = tls_reason_mnemonic(code);
    const char* rtext = ERR_reason_error_string(code);
    // PEM's missing start line reads "[PEM: NO_START_LINE] no start line". Without a reason text
    // the bracket holds the number and "unknown error" follows.
    std::string msg = "[" + lib + ": " + reason + "] " + (rtext ? rtext : "unknown error");
    PyErr err = tls_error(vm, TlsExc::Base, 1, msg);
    (void)set_attr(vm, err.get(), intern_str("library"), new_str(lib).get());
    (void)set_attr(vm, err.get(), intern_str("reason"), new_str(reason).get());
    return err;
}

namespace {

// The mnemonics of the alerts a peer can send, by description number.
struct AlertName {
    int description;
    const char* mnemonic;
};
// Searched linearly by number, so the order of entries is free, but a repeated number would let
// the later entry win. The numbers agree with the ALERT_DESCRIPTION_ constants of the module; 0 is
// missing because tls_alert_error handles it first.
constexpr AlertName kAlertNames[] = {
    {10, "SSLV3_ALERT_UNEXPECTED_MESSAGE"},      {20, "SSLV3_ALERT_BAD_RECORD_MAC"},
    {21, "TLSV1_ALERT_DECRYPTION_FAILED"},       {22, "TLSV1_ALERT_RECORD_OVERFLOW"},
    {30, "SSLV3_ALERT_DECOMPRESSION_FAILURE"},   {40, "SSLV3_ALERT_HANDSHAKE_FAILURE"},
    {41, "SSLV3_ALERT_NO_CERTIFICATE"},          {42, "SSLV3_ALERT_BAD_CERTIFICATE"},
    {43, "SSLV3_ALERT_UNSUPPORTED_CERTIFICATE"}, {44, "SSLV3_ALERT_CERTIFICATE_REVOKED"},
    {45, "SSLV3_ALERT_CERTIFICATE_EXPIRED"},     {46, "SSLV3_ALERT_CERTIFICATE_UNKNOWN"},
    {47, "SSLV3_ALERT_ILLEGAL_PARAMETER"},       {48, "TLSV1_ALERT_UNKNOWN_CA"},
    {49, "TLSV1_ALERT_ACCESS_DENIED"},           {50, "TLSV1_ALERT_DECODE_ERROR"},
    {51, "TLSV1_ALERT_DECRYPT_ERROR"},           {60, "TLSV1_ALERT_EXPORT_RESTRICTION"},
    {70, "TLSV1_ALERT_PROTOCOL_VERSION"},        {71, "TLSV1_ALERT_INSUFFICIENT_SECURITY"},
    {80, "TLSV1_ALERT_INTERNAL_ERROR"},          {86, "TLSV1_ALERT_INAPPROPRIATE_FALLBACK"},
    {90, "TLSV1_ALERT_USER_CANCELLED"},          {100, "TLSV1_ALERT_NO_RENEGOTIATION"},
    {109, "TLSV13_ALERT_MISSING_EXTENSION"},     {110, "TLSV1_UNSUPPORTED_EXTENSION"},
    {111, "TLSV1_CERTIFICATE_UNOBTAINABLE"},     {112, "TLSV1_UNRECOGNIZED_NAME"},
    {113, "TLSV1_BAD_CERTIFICATE_STATUS_RESPONSE"}, {114, "TLSV1_BAD_CERTIFICATE_HASH_VALUE"},
    {115, "TLSV1_ALERT_UNKNOWN_PSK_IDENTITY"},   {116, "TLSV13_ALERT_CERTIFICATE_REQUIRED"},
    {120, "TLSV1_ALERT_NO_APPLICATION_PROTOCOL"},
};

}  // namespace

PyErr tls_alert_error(VirtualMachine& vm, int description) {
    // Description 0 is close_notify, an orderly end rather than a failure. It gets its own class,
    // and errno 6 equals the module's SSL_ERROR_ZERO_RETURN.
    if (description == 0) return tls_error(vm, TlsExc::ZeroReturn, 6, "TLS/SSL connection has been closed (EOF)");
    // Stays in place when the table has no match: 48 gives "[SSL] TLSV1_ALERT_UNKNOWN_CA", while
    // 99 gives "[SSL] unknown error".
    const char* reason = "unknown error";
    for (const AlertName& a : kAlertNames)
        if (a.description == description) reason = a.mnemonic;
    return tls_ssl_reason_error(vm, reason);
}

PyErr tls_ssl_reason_error(VirtualMachine& vm, std::string_view reason) {
    // The bracket holds the library alone, unlike the "[LIB: REASON] text" form of
    // tls_error_with_reason, because there is no separate description to append.
    PyErr err = tls_error(vm, TlsExc::Base, 1, "[SSL] " + std::string(reason));
    (void)set_attr(vm, err.get(), intern_str("library"), new_str("SSL").get());
    (void)set_attr(vm, err.get(), intern_str("reason"), new_str(reason).get());
    return err;
}

PyErr data_before_handshake_error(VirtualMachine& vm) {
    static constexpr std::string_view kText = "before TLS handshake with data";
    // This condition is not taken from OpenSSL's queue, so the message has no bracketed prefix,
    // library is None and reason repeats the whole text.
    PyErr err = tls_error(vm, TlsExc::Base, 1, kText);
    (void)set_attr(vm, err.get(), intern_str("library"), vm.ctx->none_value);
    (void)set_attr(vm, err.get(), intern_str("reason"), new_str(kText).get());
    return err;
}

}  // namespace dz
