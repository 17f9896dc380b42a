// The _locale module: setlocale, localeconv, strcoll, strxfrm and
// getencoding over the C library's process-wide locale. The C library
// gives no guarantee when one thread switches the locale while another
// reads it, or when two threads share localeconv's record, so every call
// that touches the locale state holds one process-wide mutex, and what the
// C library returns is copied before the mutex is released.
#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

namespace {

using services::skip_bound;

// Held only around the C library call and the copying of its result. The locked blocks build no
// interpreter object and return no error, so anything that needs the VM happens after the guard
// has gone. Keep new code to that split.
RawMutex g_locale_lock;

// Builds the exception from the class the module publishes as Error, so a script that catches
// _locale.Error catches what setlocale raises.
PyErr locale_error(VirtualMachine& vm, const char* text) {
    OwnedRef cls = module_exception_class(vm, ModuleException::LocaleError);
    return new_exception_msg(vm, cls.get(), text);
}

// A byte field of the record: CHAR_MAX (unset) reads 255 as on the target,
// whose char is unsigned, whatever the signedness of char here.
unsigned char byte_field(char c) { return c == CHAR_MAX ? 255 : static_cast<unsigned char>(c); }

// A null pointer from the C library becomes an empty string, which callers cannot tell apart from
// a field that is really empty.
std::string copy_text(const char* s) { return s ? std::string(s) : std::string(); }

// Binds both arguments, then makes one setlocale call that either queries or switches. Conversion
// errors are handed to the binder instead of being returned at once, so they surface at finish
// together with its own checks on the call.
ObjResult locale_setlocale(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bound count is added to both limits because skip_bound passes over those leading
    // arguments. The script itself gives one or two.
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef cat = b.pos_or_kw("category", true, 1);
    int32_t category = 0;
    if (cat) {
        CallResult<int32_t> c = services::int_instance_i32(vm, cat.get());
        if (c.is_err()) b.raise(c.take_err());
        else category = c.value();
    }
    OwnedRef loc = b.pos_or_kw("locale");
    std::string name;
    // A missing locale and None both mean a query: the current setting is returned and nothing
    // changes. An empty string is not a query, since it asks the C library for the locale named by
    // the environment.
    bool query = !loc || loc.get() == vm.ctx->none_value;
    if (!query && !b.failed()) {
        // A NUL is reported after binding, once the other arguments passed.
        if (!is_str(loc.get())) {
            b.raise(new_downcast_type_error(vm, vm.ctx->str_type, loc.get()));
        } else {
            // The view points into the str object, so it is copied into name, which also supplies
            // the terminated text that c_str needs later.
            std::string_view text;
            if (!as_str(loc.get(), text)) {
                CallResult<std::string> e = services::str_to_cstring(vm, loc.get());
                if (e.is_err()) b.raise(e.take_err());
            }
            name.assign(text);
        }
    }
    DZ_CHECK(b.finish());
    // The C call would stop at the first NUL, so a name such as "C\0x" would silently select "C".
    // The query case has no name to check.
    if (!query && name.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    bool ok;
    std::string result;
    {
        // The returned pointer refers to storage that a later setlocale call may overwrite, so the
        // string is copied while the lock is held. Only ok and result leave the block, and the
        // error or the str is made from them afterwards.
        MutexGuard g(g_locale_lock);
        const char* r = ::setlocale(category, query ? nullptr : name.c_str());
        ok = r != nullptr;
        if (ok) result = r;
    }
    if (!ok) return locale_error(vm, "unsupported locale setting");
    // Locale names are plain bytes to the C library and need not be UTF-8, hence the conversion
    // before a str is made.
    return new_str(services::utf8_lossy(result));
}

// The grouping bytes up to the first 0 or CHAR_MAX (255 on the target).
std::string copy_grouping(const char* g) {
    // The result holds raw group sizes without an end marker; grouping_list adds the closing 0. A
    // null pointer gives an empty string and so an empty list.
    std::string out;
    if (!g) return out;
    for (; *g && static_cast<unsigned char>(*g) != 255 && *g != CHAR_MAX; ++g) out += *g;
    return out;
}

// Turns the copied bytes into a list of ints closed by 0. Bytes 3, 3 become [3, 3, 0], while no
// grouping gives [] and not [0]. The loop variable is unsigned so that a size above 127 does not
// turn negative.
OwnedRef grouping_list(const std::string& g) {
    std::vector<OwnedRef> items;
    for (unsigned char c : g) items.push_back(new_int_u32(c));
    if (!g.empty()) items.push_back(new_int_i32(0));
    return new_list_object(std::move(items));
}

// Works in two phases: every field is copied into locals under the lock, then the dict is built
// from those locals with the lock released.
ObjResult locale_localeconv(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    std::string decimal_point, thousands_sep, grouping, int_curr_symbol, currency_symbol, mon_decimal_point,
        mon_thousands_sep, mon_grouping, positive_sign, negative_sign;
    // Left without initial values; the locked block below assigns each of them. A field added here
    // needs its assignment there before it is stored in the dict.
    unsigned char int_frac_digits, frac_digits, p_cs_precedes, p_sep_by_space, n_cs_precedes, n_sep_by_space,
        p_sign_posn, n_sign_posn;
    {
        MutexGuard g(g_locale_lock);
        // The record and the strings it points to belong to the C library and may be overwritten
        // by a later localeconv or setlocale call. No pointer from it may be used past this block.
        const struct lconv* lc = ::localeconv();
        decimal_point = copy_text(lc->decimal_point);
        thousands_sep = copy_text(lc->thousands_sep);
        grouping = copy_grouping(lc->grouping);
        int_curr_symbol = copy_text(lc->int_curr_symbol);
        currency_symbol = copy_text(lc->currency_symbol);
        mon_decimal_point = copy_text(lc->mon_decimal_point);
        mon_thousands_sep = copy_text(lc->mon_thousands_sep);
        mon_grouping = copy_grouping(lc->mon_grouping);
        positive_sign = copy_text(lc->positive_sign);
        negative_sign = copy_text(lc->negative_sign);
        int_frac_digits = byte_field(lc->int_frac_digits);
        frac_digits = byte_field(lc->frac_digits);
        p_cs_precedes = byte_field(lc->p_cs_precedes);
        p_sep_by_space = byte_field(lc->p_sep_by_space);
        n_cs_precedes = byte_field(lc->n_cs_precedes);
        n_sep_by_space = byte_field(lc->n_sep_by_space);
        p_sign_posn = byte_field(lc->p_sign_posn);
        n_sign_posn = byte_field(lc->n_sign_posn);
    }
    OwnedRef dict = new_dict_object();
    // Takes ownership of the value, so the temporary lives until the store has finished and is
    // released on success and failure alike. The result must be checked, as each DZ_CHECK below
    // does.
    auto put = [&](const char* key, OwnedRef value) {
        return dict_set_item(vm, dict.get(), intern_str(key), value.get());
    };
    auto text = [](const std::string& s) { return new_str(services::utf8_lossy(s)); };
    // A Python dict iterates in insertion order, so the order of these stores can be seen by a
    // script that prints or loops over the result.
    DZ_CHECK(put("mon_grouping", grouping_list(mon_grouping)));
    DZ_CHECK(put("grouping", grouping_list(grouping)));
    DZ_CHECK(put("int_frac_digits", new_int_u32(int_frac_digits)));
    DZ_CHECK(put("frac_digits", new_int_u32(frac_digits)));
    DZ_CHECK(put("p_cs_precedes", new_int_u32(p_cs_precedes)));
    DZ_CHECK(put("p_sep_by_space", new_int_u32(p_sep_by_space)));
    DZ_CHECK(put("n_cs_precedes", new_int_u32(n_cs_precedes)));
    DZ_CHECK(put("p_sign_posn", new_int_u32(p_sign_posn)));
    DZ_CHECK(put("n_sign_posn", new_int_u32(n_sign_posn)));
    DZ_CHECK(put("decimal_point", text(decimal_point)));
    DZ_CHECK(put("thousands_sep", text(thousands_sep)));
    DZ_CHECK(put("int_curr_symbol", text(int_curr_symbol)));
    DZ_CHECK(put("currency_symbol", text(currency_symbol)));
    DZ_CHECK(put("mon_decimal_point", text(mon_decimal_point)));
    DZ_CHECK(put("mon_thousands_sep", text(mon_thousands_sep)));
    DZ_CHECK(put("n_sep_by_space", new_int_u32(n_sep_by_space)));
    DZ_CHECK(put("positive_sign", text(positive_sign)));
    DZ_CHECK(put("negative_sign", text(negative_sign)));
    return dict;
}

// A str argument as C text: no lone surrogates, no NUL.
CallResult<std::string> text_arg(VirtualMachine& vm, ObjectHeader* o) {
    // The class is checked first, so a non-str gives a type error. A str that as_str cannot show
    // as a view goes to str_to_cstring, which supplies the error. NUL is not tested here: callers
    // do that after binding.
    if (!is_str(o)) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    std::string_view text;
    if (!as_str(o, text)) return services::str_to_cstring(vm, o);
    return std::string(text);
}

PyErr embedded_null(VirtualMachine& vm) { return new_value_error(vm, "embedded null character"); }

// Converts both strings, then compares them in one locked call. The second is converted only if
// the first raised nothing, so the error reported is that of the leftmost bad argument.
ObjResult locale_strcoll(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef s1 = b.required();
    OwnedRef s2 = b.required();
    std::string a, c;
    if (s1) {
        CallResult<std::string> t = text_arg(vm, s1.get());
        if (t.is_err()) b.raise(t.take_err());
        else a = t.take();
    }
    if (s2 && !b.failed()) {
        CallResult<std::string> t = text_arg(vm, s2.get());
        if (t.is_err()) b.raise(t.take_err());
        else c = t.take();
    }
    DZ_CHECK(b.finish());
    // strcoll reads up to the first NUL, so without this test "a\0b" and "a\0c" would compare as
    // equal.
    if (a.find('\0') != std::string::npos || c.find('\0') != std::string::npos) return embedded_null(vm);
    int r;
    {
        MutexGuard g(g_locale_lock);
        r = ::strcoll(a.c_str(), c.c_str());
    }
    // Only the sign has a defined meaning: negative, zero or positive as the first string sorts
    // before, with or after the second. The size of the number is whatever the C library gave.
    return new_int_i32(r);
}

// Produces a key by running the C transformation twice, first to measure and then to fill.
ObjResult locale_strxfrm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef s = b.required();
    std::string text;
    if (s) {
        CallResult<std::string> t = text_arg(vm, s.get());
        if (t.is_err()) b.raise(t.take_err());
        else text = t.take();
    }
    DZ_CHECK(b.finish());
    if (text.find('\0') != std::string::npos) return embedded_null(vm);
    std::string out;
    {
        // One lock covers both calls. If the locale changed between them, the length measured by
        // the first could be wrong for the second.
        MutexGuard g(g_locale_lock);
        // With size 0 the C library writes nothing, accepts a null buffer and returns the length
        // without the terminator. The buffer therefore gets n + 1 bytes, and the assign below
        // takes n to leave the terminator out.
        size_t n = ::strxfrm(nullptr, text.c_str(), 0);
        std::vector<char> buf(n + 1, '\0');
        (void)::strxfrm(buf.data(), text.c_str(), n + 1);
        out.assign(buf.data(), n);
    }
    return new_str(services::utf8_lossy(out));
}

ObjResult locale_getencoding(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    std::string codeset;
    {
        MutexGuard g(g_locale_lock);
        // The text belongs to the C library and may change with a later call, so it is copied
        // under the lock.
        codeset = copy_text(::nl_langinfo(CODESET));
    }
    // Falls back to "UTF-8" if the C library names no codeset or the name is not valid UTF-8
    // throughout. A name such as "ISO-8859-1" is valid over its whole length and is returned
    // unchanged.
    if (codeset.empty() || utf8_valid_prefix(codeset) != codeset.size()) return new_str("UTF-8");
    return new_str(codeset);
}

// Only setlocale needs the keyword form, because it binds its arguments by name; the other
// functions take positional arguments or none.
constexpr uint32_t kFast = methflags::FASTCALL, kFK = methflags::FASTCALL | methflags::KEYWORDS;

// In each doc string the text before the "--" line is the signature, following CPython's
// convention for built-in functions. Keep that layout when editing one.
const PyMethodDef kLocaleMethods[] = {
    {"strcoll", &locale_strcoll, kFast,
     "strcoll(string1, string2, /)\n--\n\nCompares two strings according to the locale."},
    {"strxfrm", &locale_strxfrm, kFast,
     "strxfrm(string, /)\n--\n\nReturn a string that can be used as a key for locale-aware comparisons."},
    {"localeconv", &locale_localeconv, kFast,
     "localeconv()\n--\n\nReturns numeric and monetary locale-specific parameters."},
    {"setlocale", &locale_setlocale, kFK, "setlocale(args, /)\n--\n\nActivates/queries locale processing."},
    {"getencoding", &locale_getencoding, kFast, "getencoding()\n--\n\nGet the current locale encoding."},
};

struct LocaleConstant {
    const char* name;
    int32_t value;
};

// The item numbers of nl_langinfo (category << 16 | index) and the
// categories, as the Linux C library numbers them.
const LocaleConstant kLocaleConstants[] = {
    {"ABDAY_1", 0x20000},   {"ABDAY_2", 0x20001},   {"ABDAY_3", 0x20002},   {"ABDAY_4", 0x20003},
    {"ABDAY_5", 0x20004},   {"ABDAY_6", 0x20005},   {"ABDAY_7", 0x20006},   {"ABMON_1", 0x2000E},
    {"ABMON_2", 0x2000F},   {"ABMON_3", 0x20010},   {"ABMON_4", 0x20011},   {"ABMON_5", 0x20012},
    {"ABMON_6", 0x20013},   {"ABMON_7", 0x20014},   {"ABMON_8", 0x20015},   {"ABMON_9", 0x20016},
    {"ABMON_10", 0x20017},  {"ABMON_11", 0x20018},  {"ABMON_12", 0x20019},  {"ALT_DIGITS", 0x2002F},
    {"AM_STR", 0x20026},    {"CODESET", 14},        {"CRNCYSTR", 0x4000F},  {"D_FMT", 0x20029},
    {"D_T_FMT", 0x20028},   {"DAY_1", 0x20007},     {"DAY_2", 0x20008},     {"DAY_3", 0x20009},
    {"DAY_4", 0x2000A},     {"DAY_5", 0x2000B},     {"DAY_6", 0x2000C},     {"DAY_7", 0x2000D},
    {"ERA", 0x2002C},       {"ERA_D_FMT", 0x2002E}, {"ERA_D_T_FMT", 0x20030}, {"ERA_T_FMT", 0x20031},
    {"MON_1", 0x2001A},     {"MON_2", 0x2001B},     {"MON_3", 0x2001C},     {"MON_4", 0x2001D},
    {"MON_5", 0x2001E},     {"MON_6", 0x2001F},     {"MON_7", 0x20020},     {"MON_8", 0x20021},
    {"MON_9", 0x20022},     {"MON_10", 0x20023},    {"MON_11", 0x20024},    {"MON_12", 0x20025},
    {"NOEXPR", 0x50001},    {"PM_STR", 0x20027},    {"RADIXCHAR", 0x10000}, {"T_FMT", 0x2002A},
    {"T_FMT_AMPM", 0x2002B}, {"THOUSEP", 0x10001},  {"YESEXPR", 0x50000},
    {"LC_MESSAGES", 5},     {"LC_ALL", 6},          {"LC_COLLATE", 3},      {"LC_CTYPE", 0},
    {"LC_MONETARY", 4},     {"LC_NUMERIC", 1},      {"LC_TIME", 2},         {"CHAR_MAX", 255},
};
// Counts 55 langinfo items, 7 categories and CHAR_MAX, so a dropped or added row stops the build.
// It does not check values: AM_STR, for one, is 0x20026, category 2 (LC_TIME) and index 38.
// CHAR_MAX is 255 to match what byte_field gives for an unset field.
static_assert(std::size(kLocaleConstants) == 55 + 7 + 1);

// Fills the module with the constants and the Error class. A store that fails here ends in
// fatal_fault and is not passed on as an exception, so the function itself can only return
// success.
VoidResult locale_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const LocaleConstant& c : kLocaleConstants) {
        OwnedRef v = new_int_i32(c.value);
        if (set_attr(vm, module, intern_str(c.name), v.get()).is_err()) fatal_fault("_locale: constant store failed");
    }
    OwnedRef error = module_exception_class(vm, ModuleException::LocaleError);
    if (set_attr(vm, module, intern_str("Error"), error.get()).is_err()) fatal_fault("_locale: Error store failed");
    return {};
}

}  // namespace

// The method count is taken from the table itself, so adding a row to kLocaleMethods needs no
// change here.
const PyModuleDef kLocaleModuleDef = {
    "_locale", kLocaleMethods, static_cast<uint32_t>(std::size(kLocaleMethods)), "Support for POSIX locales.",
    nullptr, &locale_exec};

}  // namespace dz
