// Regular expressions. The first byte of the input picks the part:
//  - odd: raw code words (part 2). The rest of the input is a group count,
//    option bits, a short subject and code words; the validator either
//    refuses the code with an exception or accepts it, and accepted code is
//    matched and searched over the subject as bytes and as str: the result is
//    an exception or a match whose spans lie within the subject.
//  - even: reserved for patterns as text through the `re` package (part 1),
//    which reads the same input after the first byte; until it is written the
//    even inputs are code words too.
//
// Code words are packed so that short inputs reach the matcher: a byte below
// 0xF0 is a word of that value, 0xF0 is followed by four little-endian bytes
// of a word, 0xF1 is the unbounded repeat count (4294967294), 0xF2 is 0xFFFF
// and any other byte is a word of that value minus 0xF0 times 17.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "modules/sre/sre_engine.h"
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
    const uint8_t* bytes = t.bytes ? reinterpret_cast<const uint8_t*>(t.bytes) : reinterpret_cast<const uint8_t*>("");
    if (t.kind == StrKind::Ascii)
        run_all(code, ngroups, opts, sre::UnitKind::Bytes, bytes, t.len, nullptr);
    else
        run_all(code, ngroups, opts, sre::UnitKind::Chars, bytes, text_char_len(t), &t);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Both parities run code words until patterns as text join (see above).
    return code_words(data + 1, size - 1);
}
