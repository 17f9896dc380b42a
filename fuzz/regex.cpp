// Regular expressions. The first byte of the input picks the part:
//  - odd: raw code words (part 2). The rest of the input is a group count,
//    option bits, a short subject and code words; the validator either
//    refuses the code with an exception or accepts it, and accepted code is
//    matched and searched over the subject as bytes and as str: the result is
//    an exception or a match whose spans lie within the subject.
//  - even: patterns as text through the `re` package (part 1, below).
//
// Code words are packed so that short inputs reach the matcher: a byte below
// 0xF0 is a word of that value, 0xF0 is followed by four little-endian bytes
// of a word, 0xF1 is the unbounded repeat count (4294967294), 0xF2 is 0xFFFF
// and any other byte is a word of that value minus 0xF0 times 17.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "modules/sre/sre_engine.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"
#include "types/text/str.h"

namespace {

using namespace dz;

struct Reader {
    const uint8_t* p;
    size_t n;
    bool take(uint8_t& b) {
        if (!n) return false;
        b = *p++;
        --n;
        return true;
    }
};

void check_spans(const sre::MatchState& st, uint32_t groups, uint32_t length) {
    if (st.start > length || st.cursor.pos < 0 || uint32_t(st.cursor.pos) > length)
        fuzz::invariant_failed("match span outside the subject");
    for (uint32_t g = 1; g <= groups; ++g) {
        sre::MatchState::Span sp = st.group_span(g);
        if (sp.start == -1) continue;
        if (uint32_t(sp.start) > length || uint32_t(sp.end) > length)
            fuzz::invariant_failed("group span outside the subject");
    }
}

void run_all(const std::vector<uint32_t>& code, uint32_t groups, uint8_t opts, sre::UnitKind kind,
             const uint8_t* data, uint32_t length, const StrText* text) {
    VirtualMachine& vm = fuzz::vm();
    for (int search = 0; search < 2; ++search) {
        sre::MatchRequest rq;
        rq.kind = kind;
        rq.subject = data;
        rq.length = length;
        rq.text = text;
        rq.code = code.data();
        rq.code_len = uint32_t(code.size());
        rq.start = (opts >> 4) & 3;
        rq.end = (opts & 0x40) ? length - (length > 0) : sre::kDefaultEnd;
        rq.match_all = opts & 1;
        rq.must_advance = opts & 2;
        sre::MatchState st;
        CallResult<bool> r = search ? sre::sre_search(vm, st, rq) : sre::sre_match_at(vm, st, rq);
        if (r.ok() && r.value()) check_spans(st, groups, length);
    }
}

int code_words(const uint8_t* data, size_t size) {
    Reader in{data, size};
    uint8_t groups = 0, opts = 0, slen = 0;
    if (!in.take(groups) || !in.take(opts) || !in.take(slen)) return 0;
    slen %= 12;
    if (in.n < slen) return 0;
    std::string subject(reinterpret_cast<const char*>(in.p), slen);
    in.p += slen;
    in.n -= slen;
    std::vector<uint32_t> code;
    uint8_t b;
    while (in.take(b)) {
        if (b < 0xF0) {
            code.push_back(b);
        } else if (b == 0xF0) {
            uint32_t w = 0;
            for (int i = 0; i < 4; ++i) {
                uint8_t x = 0;
                in.take(x);
                w |= uint32_t(x) << (8 * i);
            }
            code.push_back(w);
        } else if (b == 0xF1) {
            code.push_back(sre::kMaxRepeat);
        } else if (b == 0xF2) {
            code.push_back(0xFFFF);
        } else {
            code.push_back(uint32_t(b - 0xF0) * 17);
        }
    }
    uint32_t ngroups = groups % 8;
    VoidResult v = sre::sre_validate(fuzz::vm(), code.data(), uint32_t(code.size()), ngroups);
    if (v.is_err()) return 0;
    // Bytes units over the raw subject.
    run_all(code, ngroups, opts, sre::UnitKind::Bytes, reinterpret_cast<const uint8_t*>(subject.data()),
            uint32_t(subject.size()), nullptr);
    // The subject as str (undecodable bytes as lone surrogates).
    OwnedRef s = fuzz::str_of_bytes(subject);
    PyStr* ps = str_payload(s.get());
    const StrText& t = ps->text;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.data());
    if (t.kind == StrKind::Ascii)
        run_all(code, ngroups, opts, sre::UnitKind::Bytes, bytes, t.len, nullptr);
    else
        run_all(code, ngroups, opts, sre::UnitKind::Chars, bytes, text_char_len(t), &t);
    return 0;
}


// Part 1: patterns as text through the project's `re`, in a full interpreter
// (the library beside the build directory). The input after the first byte
// is: a flag byte (bit 0 IGNORECASE, 1 MULTILINE, 2 DOTALL, 3 VERBOSE,
// 4 ASCII, 5 bytes instead of str), then the pattern, a 0 byte and a short
// subject. Invariants: compiling never produces code the engine refuses; every
// span lies within the subject; fullmatch implies match; re.escape(s)
// fullmatches s; the module functions raise nothing but the pattern's own
// errors.
const char* const kPatternChecks = R"PY(
import re, warnings, sys
warnings.simplefilter("ignore")
sys.setrecursionlimit(200)

def _spans_ok(p, m, n):
    for g in range(p.groups + 1):
        a, b = m.span(g)
        if g and a == b == -1:
            continue
        if not 0 <= a <= b <= n:
            raise AssertionError("span %r of group %d outside a subject of %d" % ((a, b), g, n))

def check(pattern, flags, subject):
    try:
        p = re.compile(pattern, flags)
    except RuntimeError:
        raise
    except (re.error, ValueError, OverflowError, RecursionError, MemoryError, TypeError):
        return
    n = len(subject)
    for m in (p.search(subject), p.match(subject), p.fullmatch(subject), p.search(subject, 1)):
        if m is not None:
            _spans_ok(p, m, n)
    if p.fullmatch(subject) is not None and p.match(subject) is None:
        raise AssertionError("fullmatch without match")
    p.findall(subject)
    for m in p.finditer(subject):
        _spans_ok(p, m, n)
    p.split(subject)
    p.subn(subject[:0] + (b"-" if isinstance(subject, bytes) else "-"), subject)
    if re.fullmatch(re.escape(subject), subject) is None:
        raise AssertionError("escape(s) does not match s")
)PY";

ObjectHeader* pattern_check_function(VirtualMachine& vm) {
    static ObjectHeader* fn = [&]() -> ObjectHeader* {
        OwnedRef exc = run_main_program(vm, kPatternChecks);
        if (exc) fuzz::invariant_failed("the pattern checks did not load");
        ObjResult main = import_module_str(vm, "__main__");
        if (main.is_err()) fuzz::invariant_failed("no __main__");
        ObjResult check = get_attr_str(vm, main.value(), "check");
        if (check.is_err()) fuzz::invariant_failed("no check function");
        return check.take().release();
    }();
    return fn;
}

int pattern_text(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    VirtualMachine& vm = interpreter_vm();
    uint8_t options = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t zero = rest.find('\0');
    std::string_view pattern = rest.substr(0, zero);
    std::string_view subject = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1, 12);
    int64_t flags = 0;
    const int64_t kFlags[] = {2, 8, 16, 64, 256};  // I, M, S, X, A
    for (int i = 0; i < 5; ++i)
        if (options & (1 << i)) flags |= kFlags[i];
    OwnedRef p, s;
    if (options & 0x20) {
        p = new_bytes(std::string(pattern));
        s = new_bytes(std::string(subject));
    } else {
        OwnedRef pb = new_bytes(std::string(pattern)), sb = new_bytes(std::string(subject));
        OwnedRef enc = new_str("utf-8"), err = new_str("surrogateescape");
        ObjectHeader* args[] = {enc.get(), err.get()};
        ObjResult pd = call_method_by_name(vm, pb.get(), "decode", args, 2);
        ObjResult sd = call_method_by_name(vm, sb.get(), "decode", args, 2);
        if (pd.is_err() || sd.is_err()) fuzz::invariant_failed("surrogateescape decoding raised");
        p = pd.take();
        s = sd.take();
    }
    OwnedRef f = int_from_i64(flags);
    ObjectHeader* args[] = {p.get(), f.get(), s.get()};
    ObjResult r = call_object(vm, pattern_check_function(vm), args, 3);
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        if (exception_matches(e.get(), vm.ctx->exc_RecursionError) || exception_matches(e.get(), vm.ctx->exc_MemoryError))
            return 0;
        ObjResult text = object_repr(vm, e.get());
        std::fprintf(stderr, "%s\n", text.ok() ? std::string(as_wtf8(text.value())).c_str() : "?");
        fuzz::invariant_failed("a pattern check raised");
    }
    return 0;
}

}  // namespace

// The interpreter starts and the pattern checks load before the first input,
// so the start-up never counts against an input's -timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dz::fuzz::vm();
    pattern_check_function(dz::interpreter_vm());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) return code_words(data + 1, size - 1);
    return pattern_text(data + 1, size - 1);
}
