// The regular-expression engine on hand-assembled code words: the matcher's
// backtracking constructs, the search loop's fast paths, the character
// predicates over both unit kinds, and the validator's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/sre/sre_engine.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/vm.h"
#include "runtime/signals/signals.h"
#include "types/text/str.h"

namespace dz::sre {
namespace {

using Code = std::vector<uint32_t>;
constexpr uint32_t R = kMaxRepeat;

// ---- a small assembler -------------------------------------------------------------

Code cat(std::initializer_list<Code> parts) {
    Code out;
    for (const Code& c : parts) out.insert(out.end(), c.begin(), c.end());
    return out;
}
Code lit(uint32_t c) { return {OP_LITERAL, c}; }
Code lits(const char* s) {
    Code out;
    for (; *s; ++s) out.insert(out.end(), {OP_LITERAL, uint32_t(uint8_t(*s))});
    return out;
}
Code group(uint32_t g, const Code& body) {
    return cat({{OP_MARK, 2 * g - 2}, body, {OP_MARK, 2 * g - 1}});
}
// Alternatives, each ending with a jump past the whole branch.
Code branch(std::vector<Code> alts) {
    Code out{OP_BRANCH};
    std::vector<size_t> jumps;
    for (const Code& a : alts) {
        out.push_back(uint32_t(1 + a.size() + 2));
        out.insert(out.end(), a.begin(), a.end());
        jumps.push_back(out.size());
        out.insert(out.end(), {OP_JUMP, 0});
    }
    out.push_back(0);
    for (size_t j : jumps) out[j + 1] = uint32_t(out.size() - j - 1);
    return out;
}
Code assertion(const Code& body, uint32_t back, bool negative) {
    return cat({{negative ? OP_ASSERT_NOT : OP_ASSERT, uint32_t(body.size() + 3), back}, body, {OP_SUCCESS}});
}
Code repeat(const Code& body, uint32_t min, uint32_t max, bool lazy = false) {
    return cat({{OP_REPEAT, uint32_t(body.size() + 3), min, max}, body, {lazy ? OP_MIN_UNTIL : OP_MAX_UNTIL}});
}
Code repeat_one(uint32_t op, const Code& item, uint32_t min, uint32_t max) {
    return cat({{op, uint32_t(item.size() + 4), min, max}, item, {OP_SUCCESS}});
}
Code star(const Code& item) { return repeat_one(OP_REPEAT_ONE, item, 0, R); }
Code atomic(const Code& body) { return cat({{OP_ATOMIC_GROUP, uint32_t(body.size() + 2)}, body, {OP_SUCCESS}}); }
Code possessive(const Code& body, uint32_t min, uint32_t max) {
    return cat({{OP_POSSESSIVE_REPEAT, uint32_t(body.size() + 3), min, max}, body, {OP_SUCCESS}});
}
// A set item (IN) over a set program without its closing FAILURE.
Code in(const Code& set, uint32_t op = OP_IN) { return cat({{op, uint32_t(set.size() + 2)}, set, {OP_FAILURE}}); }
Code exists(uint32_t g, const Code& yes, const Code& no) {
    return cat({{OP_GROUPREF_EXISTS, g - 1, uint32_t(yes.size() + 4)}, yes, {OP_JUMP, uint32_t(no.size() + 1)}, no});
}
Code info_min(uint32_t min) { return {OP_INFO, 4, 0, min, R}; }
Code info_prefix(const char* prefix, uint32_t skip, bool literal, uint32_t min) {
    std::vector<uint32_t> p;
    for (const char* s = prefix; *s; ++s) p.push_back(uint8_t(*s));
    uint32_t n = uint32_t(p.size());
    std::vector<uint32_t> over(n, 0);
    for (uint32_t i = 1, k = 0; i < n; ++i) {
        while (k > 0 && p[i] != p[k]) k = over[k - 1];
        if (p[i] == p[k]) ++k;
        over[i] = k;
    }
    Code out{OP_INFO, 0, INFO_PREFIX | (literal ? INFO_LITERAL : 0), min, R, n, skip};
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), over.begin(), over.end());
    out[1] = uint32_t(out.size() - 1);
    return out;
}
Code info_charset(const Code& set, uint32_t min) {
    Code out = cat({{OP_INFO, 0, INFO_CHARSET, min, R}, set, {OP_FAILURE}});
    out[1] = uint32_t(out.size() - 1);
    return out;
}
Code full(const Code& body) { return cat({body, {OP_SUCCESS}}); }

// ---- running -----------------------------------------------------------------------

struct Outcome {
    bool matched = false;
    int32_t start = -1, end = -1;
    std::vector<std::pair<int32_t, int32_t>> groups;
    int32_t lastindex = -1;
};

struct Opts {
    bool search = false;
    uint32_t pos = 0;
    uint32_t endpos = kDefaultEnd;
    bool match_all = false;
    bool must_advance = false;
    uint32_t groups = 0;
};

class SreEngine : public ::testing::Test {
protected:
    ScopedTestVm tvm;

    // Runs `code` over `subject` (UTF-8 text: ASCII text as byte units,
    // other text as character units; as_bytes forces byte units).
    Outcome go(const Code& code, const std::string& subject, Opts r = {}, bool as_bytes = false) {
        VirtualMachine& vm = tvm.vm();
        bool valid = sre_code_is_valid(code.data(), uint32_t(code.size()), r.groups);
        EXPECT_TRUE(valid);
        if (!valid) return {};
        PyStr s = make_str_payload(subject, as_bytes ? StrKind::Ascii : detect_str_kind(subject));
        MatchRequest req;
        req.subject = reinterpret_cast<const uint8_t*>(subject.data());
        if (as_bytes || s.text.kind == StrKind::Ascii) {
            req.kind = UnitKind::Bytes;
            req.length = uint32_t(subject.size());
        } else {
            req.kind = UnitKind::Chars;
            req.subject = reinterpret_cast<const uint8_t*>(s.text.data());
            req.text = &s.text;
            req.length = text_char_len(s.text);
        }
        req.code = code.data();
        req.code_len = uint32_t(code.size());
        req.start = r.pos;
        req.end = r.endpos;
        req.match_all = r.match_all;
        req.must_advance = r.must_advance;
        req.poll = false;
        MatchState st;
        CallResult<bool> res = r.search ? sre_search(vm, st, req) : sre_match_at(vm, st, req);
        EXPECT_TRUE(res.ok());
        Outcome o;
        if (!res.ok() || !res.value()) return o;
        o.matched = true;
        o.start = int32_t(st.start);
        o.end = st.cursor.pos;
        for (uint32_t g = 1; g <= r.groups; ++g) {
            MatchState::Span sp = st.group_span(g);
            o.groups.push_back({sp.start, sp.end});
        }
        o.lastindex = st.lastindex;
        return o;
    }
    void expect_span(const Outcome& o, int32_t s, int32_t e) {
        EXPECT_TRUE(o.matched);
        EXPECT_EQ(o.start, s);
        EXPECT_EQ(o.end, e);
    }
};

using Span = std::pair<int32_t, int32_t>;
constexpr Span kUnset{-1, -1};

// ---- the matcher's constructs ---------------------------------------------------------

TEST_F(SreEngine, FailedAlternativeLeavesNoCapture) {
    // (?:(a)(?!b)c|ab) on "ab"
    Code c = full(branch({cat({group(1, lit('a')), assertion(lit('b'), 0, true), lit('c')}), lits("ab")}));
    Outcome o = go(c, "ab", {.groups = 1});
    expect_span(o, 0, 2);
    EXPECT_EQ(o.groups[0], kUnset);
    EXPECT_EQ(o.lastindex, -1);
}

TEST_F(SreEngine, AlternativeRunInPlaceLeavesNoCaptureOnFailure) {
    // (?:b|(a))?a on "a": only the second alternative can begin, so it runs
    // without a choice point; its capture is undone when the optional
    // iteration is given up.
    Code c = full(cat({repeat(branch({lit('b'), group(1, lit('a'))}), 0, 1), lit('a')}));
    Outcome o = go(c, "a", {.groups = 1});
    expect_span(o, 0, 1);
    EXPECT_EQ(o.groups[0], kUnset);
    EXPECT_EQ(o.lastindex, -1);
    // (?:(a)|(a)b)c: the last alternative runs in place after the first failed.
    Code d = full(cat({branch({group(1, lit('a')), cat({group(2, lit('a')), lit('b')})}), lit('c')}));
    Outcome p = go(d, "abc", {.groups = 2});
    expect_span(p, 0, 3);
    EXPECT_EQ(p.groups[0], kUnset);
    EXPECT_EQ(p.groups[1], Span(0, 1));
}

TEST_F(SreEngine, LazyRepeatCountsItsOwnIterations) {
    // (?:(?:ab)+c){2,}?d
    Code c = full(cat({repeat(cat({repeat(lits("ab"), 1, R), lit('c')}), 2, R, true), lit('d')}));
    EXPECT_FALSE(go(c, "abcd").matched);
    expect_span(go(c, "abcabcd"), 0, 7);
    expect_span(go(c, "ababcabcabcd"), 0, 12);
}

TEST_F(SreEngine, EmptyAlternativeInBoundedRepeat) {
    // (?:(|x)){0,2}y on "xy": the second iteration captures the empty string.
    Code c = full(cat({repeat(group(1, branch({{}, lit('x')})), 0, 2), lit('y')}));
    Outcome o = go(c, "xy", {.groups = 1});
    expect_span(o, 0, 2);
    EXPECT_EQ(o.groups[0], Span(1, 1));
    EXPECT_EQ(o.lastindex, 1);
}

TEST_F(SreEngine, ZeroWidthBodyStopsGreedyAndLazyRepeats) {
    // (?:a*)* and (?:a*)*? on "b", and (?:a*)*b on "aab"
    expect_span(go(full(repeat(star(lit('a')), 0, R)), "b"), 0, 0);
    expect_span(go(full(repeat(star(lit('a')), 0, R, true)), "b"), 0, 0);
    expect_span(go(full(cat({repeat(star(lit('a')), 0, R), lit('b')})), "aab"), 0, 3);
    expect_span(go(full(cat({repeat(star(lit('a')), 0, R, true), lit('b')})), "aab"), 0, 3);
    // Mandatory iterations that consume nothing are counted at once, and
    // backtracking still reaches the ones that consume: (?:|a){3}\Z on "aa".
    for (bool lazy : {false, true}) {
        expect_span(go(full(cat({repeat(branch({{}, lit('a')}), 3, 3, lazy), {OP_AT, AT_END_STRING}})), "aa"), 0, 2);
        EXPECT_FALSE(go(full(cat({repeat(branch({{}, lit('a')}), 3, 3, lazy), {OP_AT, AT_END_STRING}})), "aaaa").matched);
        expect_span(go(full(cat({repeat(assertion(lit('a'), 0, false), R - 1, R - 1, lazy), lit('a')})), "a"), 0, 1);
    }
}

TEST_F(SreEngine, SingleCharacterRepeats) {
    Code lazy2 = full(repeat_one(OP_MIN_REPEAT_ONE, lit('a'), 2, R));
    Code greedy2 = full(repeat_one(OP_REPEAT_ONE, lit('a'), 2, R));
    expect_span(go(lazy2, "aaa"), 0, 2);
    expect_span(go(greedy2, "aaa"), 0, 3);
    EXPECT_FALSE(go(greedy2, "a").matched);
    // a{1,2}b backtracks; a*?b extends one at a time; bounded lazy stops.
    expect_span(go(full(cat({repeat_one(OP_REPEAT_ONE, lit('a'), 1, 2), lit('b')})), "aab"), 0, 3);
    expect_span(go(full(cat({repeat_one(OP_MIN_REPEAT_ONE, lit('a'), 0, R), lit('b')})), "aaab"), 0, 4);
    EXPECT_FALSE(go(full(cat({repeat_one(OP_MIN_REPEAT_ONE, lit('a'), 0, 2), lit('b')})), "aaab").matched);
    // A tail that is not a literal: .*\d backtracks into the repeat.
    expect_span(go(full(cat({star({OP_ANY}), {OP_CATEGORY, CATEGORY_DIGIT}})), "a1b2c"), 0, 4);
    // ANY stops at a line end, ANY_ALL does not.
    expect_span(go(full(star({OP_ANY})), "ab\ncd"), 0, 2);
    expect_span(go(full(star({OP_ANY_ALL})), "ab\ncd"), 0, 5);
    // [^x]* and a case-insensitive item counted in the general loop.
    expect_span(go(full(star({OP_NOT_LITERAL, 'x'})), "abcxd"), 0, 3);
    expect_span(go(full(star({OP_LITERAL_IGNORE, 'a'})), "aAaB"), 0, 3);
}

TEST_F(SreEngine, AtomicAndPossessive) {
    Code atomic_a = full(cat({atomic(repeat_one(OP_REPEAT_ONE, lit('a'), 1, R)), lit('a')}));
    EXPECT_FALSE(go(atomic_a, "aaa", {.search = true}).matched);
    Code poss_a = full(cat({repeat_one(OP_POSSESSIVE_REPEAT_ONE, lit('a'), 1, R), lit('a')}));
    EXPECT_FALSE(go(poss_a, "aaa", {.search = true}).matched);
    // (?:ab)++c on "ababc"; (?:ab)++ab never matches; (?:ab){1,1}+ stops at one.
    expect_span(go(full(cat({possessive(lits("ab"), 1, R), lit('c')})), "ababc"), 0, 5);
    EXPECT_FALSE(go(full(cat({possessive(lits("ab"), 1, R), lits("ab")})), "abab").matched);
    expect_span(go(full(cat({possessive(lits("ab"), 1, 1), lits("ab")})), "abab"), 0, 4);
    // A huge mandatory count over a body that consumes nothing and changes
    // no mark is done at once: (?:(?:)()){4294967294}+b.
    expect_span(go(full(cat({possessive(group(1, {}), R, R), lit('b')})), "b", {.groups = 1}), 0, 1);
    // A zero-width possessive body ends its loop: (?:a*)*+b on "aab".
    expect_span(go(full(cat({possessive(star(lit('a')), 0, R), lit('b')})), "aab"), 0, 3);
    // A possessive body's captures stay; a failed iteration's are undone:
    // (?:(a)|b(c))*+ on "ab" ends with group 1 (0,1) and group 2 unset.
    Outcome o = go(full(possessive(branch({group(1, lit('a')), cat({lit('b'), group(2, lit('c'))})}), 0, R)), "ab",
                   {.groups = 2});
    expect_span(o, 0, 1);
    EXPECT_EQ(o.groups[0], Span(0, 1));
    EXPECT_EQ(o.groups[1], kUnset);
}

TEST_F(SreEngine, Lookarounds) {
    Code lb = full(cat({assertion(lit('a'), 1, false), lit('b')}));
    expect_span(go(lb, "ab", {.search = true, .pos = 1}), 1, 2);
    EXPECT_FALSE(go(lb, "b", {.search = true}).matched);
    // Negative lookbehind at position 0 holds; a lookahead keeps its capture.
    expect_span(go(full(cat({assertion(lit('a'), 1, true), lit('b')})), "b"), 0, 1);
    Outcome o = go(full(cat({assertion(group(1, lit('a')), 0, false), {OP_ANY}})), "a", {.groups = 1});
    expect_span(o, 0, 1);
    EXPECT_EQ(o.groups[0], Span(0, 1));
    // Lookbehind over multi-byte characters: (?<=éé)x
    expect_span(go(full(cat({assertion(cat({lit(0xE9), lit(0xE9)}), 2, false), lit('x')})), "ééx", {.search = true}),
                2, 3);
}

TEST_F(SreEngine, BackReferencesAndConditionals) {
    // (a)?b\1
    Code c = full(cat({repeat(group(1, lit('a')), 0, 1), lit('b'), {OP_GROUPREF, 0}}));
    EXPECT_FALSE(go(c, "b", {.groups = 1}).matched);
    expect_span(go(c, "aba", {.groups = 1}), 0, 3);
    // (a)?b(?(1)c|d)
    Code k = full(cat({repeat(group(1, lit('a')), 0, 1), lit('b'), exists(1, lit('c'), lit('d'))}));
    expect_span(go(k, "abc", {.groups = 1}), 0, 3);
    expect_span(go(k, "abd", {.search = true, .groups = 1}), 1, 3);
    // Case-insensitive references, over character units: (é)\1 ignoring case.
    Code ci = full(cat({group(1, {OP_LITERAL_UNI_IGNORE, 0xE9}), {OP_GROUPREF_UNI_IGNORE, 0}}));
    expect_span(go(ci, "Éé", {.groups = 1}), 0, 2);
    Code ai = full(cat({group(1, star({OP_ANY})), lit('-'), {OP_GROUPREF_IGNORE, 0}}));
    expect_span(go(ai, "aB-Ab", {.groups = 1}), 0, 5);
    expect_span(go(full(cat({group(1, star({OP_ANY})), lit('-'), {OP_GROUPREF, 0}})), "żó-żó", {.groups = 1}), 0, 5);
}

TEST_F(SreEngine, CodeWithoutSuccessFails) {
    EXPECT_FALSE(go(lit('a'), "a").matched);
    EXPECT_FALSE(go(Code{}, "a").matched);
}

TEST_F(SreEngine, FullMatchAndMustAdvance) {
    Code c = full(star(lit('a')));
    EXPECT_FALSE(go(c, "aab", {.match_all = true}).matched);
    expect_span(go(c, "aab", {.endpos = 2, .match_all = true}), 0, 2);
    // a*? must reach the end under fullmatch.
    expect_span(go(full(repeat_one(OP_MIN_REPEAT_ONE, lit('a'), 0, R)), "aa", {.match_all = true}), 0, 2);
    // An empty pattern searched with must_advance moves on by one.
    expect_span(go(full({}), "ab", {.search = true, .must_advance = true}), 1, 1);
    expect_span(go(c, "baa", {.search = true, .must_advance = true}), 1, 3);
}

// ---- the search loop -----------------------------------------------------------------

TEST_F(SreEngine, SearchBoundsAndAnchors) {
    EXPECT_FALSE(go(full({}), "abc", {.search = true, .pos = 3, .endpos = 2}).matched);
    Code anchored = full(cat({{OP_AT, AT_BEGINNING}, lits("abc")}));
    EXPECT_FALSE(go(anchored, "xabc", {.search = true}).matched);
    EXPECT_FALSE(go(full({OP_AT, AT_BEGINNING}), "abc", {.pos = 3}).matched);
    // The minimum length refuses a short subject.
    EXPECT_FALSE(go(full(cat({info_min(3), star(lit('a'))})), "aa", {.search = true}).matched);
    expect_span(go(full(cat({info_min(2), lits("ab")})), "xxab", {.search = true}), 2, 4);
    // (?m)^ tries only line starts, the end included.
    Code bol = full(cat({{OP_AT, AT_BEGINNING_LINE}, lit('b')}));
    expect_span(go(bol, "ab\nab\nb", {.search = true}), 6, 7);
    expect_span(go(bol, "é" "b\né" "b\nb", {.search = true}), 6, 7);
    EXPECT_FALSE(go(bol, "ab\nab", {.search = true}).matched);
    expect_span(go(full({OP_AT, AT_BEGINNING_LINE, OP_AT, AT_END_STRING}), "a\n", {.search = true}), 2, 2);
    expect_span(go(full({OP_AT, AT_BEGINNING_LINE, OP_AT, AT_END_STRING}), "é\n", {.search = true}), 2, 2);
}

TEST_F(SreEngine, PrefixScans) {
    // A literal pattern never runs the interpreter: only the INFO block
    // matters (the code after it would fail).
    Code literal = cat({info_prefix("abc", 3, true, 3), {OP_FAILURE}});
    expect_span(go(literal, "xxabcx", {.search = true}), 2, 5);
    Code one = cat({info_prefix("b", 1, true, 1), {OP_FAILURE}});
    expect_span(go(one, "aab", {.search = true}), 2, 3);
    // Overlap-table recovery: aab in aaab, abab in abaabab.
    expect_span(go(cat({info_prefix("aab", 3, true, 3), {OP_FAILURE}}), "aaab", {.search = true}), 1, 4);
    expect_span(go(cat({info_prefix("abab", 4, true, 4), {OP_FAILURE}}), "abaabab", {.search = true}), 3, 7);
    EXPECT_FALSE(go(cat({info_prefix("abab", 4, true, 4), {OP_FAILURE}}), "abaaba", {.search = true}).matched);
    // A prefix followed by more code: ab\d, the first candidate fails.
    Code more = full(cat({info_prefix("ab", 2, false, 3), lits("ab"), {OP_CATEGORY, CATEGORY_DIGIT}}));
    expect_span(go(more, "abxab1", {.search = true}), 3, 6);
    // Overlapping candidates: aa\d in aaa1.
    Code over = full(cat({info_prefix("aa", 2, false, 3), lits("aa"), {OP_CATEGORY, CATEGORY_DIGIT}}));
    expect_span(go(over, "aaa1", {.search = true}), 1, 4);
    // Over character units.
    expect_span(go(more, "żabxab1", {.search = true}), 4, 7);
    // A prefix above 255 never matches byte units.
    Code big = cat({{OP_INFO, 8, INFO_PREFIX | INFO_LITERAL, 1, 1, 1, 1, 0x17F, 0}, {OP_FAILURE}});
    EXPECT_FALSE(go(big, "abc", {.search = true}).matched);
    expect_span(go(big, "aſ", {.search = true}), 1, 2);
}

TEST_F(SreEngine, CharsetScanClearsMarksOfFailedCandidates) {
    // [a].. with (?(1)FAIL|) before the group: a leaked group 1 would fail
    // the second candidate.
    Code c = full(cat({info_charset(lit('a'), 2), exists(1, {OP_FAILURE}, {}), group(1, lit('a')), lit('x')}));
    Outcome o = go(c, "abax", {.search = true, .groups = 1});
    expect_span(o, 2, 4);
    EXPECT_EQ(o.groups[0], Span(2, 3));
}

TEST_F(SreEngine, GeneralScanRegs) {
    // x*(b)c?: groups of the match found at a later position.
    Code c = full(cat({lit('q'), group(1, star(lit('b')))}));
    Outcome o = go(c, "aqbbq", {.search = true, .groups = 1});
    expect_span(o, 1, 4);
    EXPECT_EQ(o.groups[0], Span(2, 4));
    Code set = full(cat({in(cat({{OP_RANGE, '0', '9'}})), lit('x')}));
    expect_span(go(set, "a1b2x", {.search = true}), 3, 5);
    // Long scans switch to tables of first characters and first pairs.
    std::string xs(100, 'x');
    Code alts = full(branch({lits("ab"), lits("cd")}));
    expect_span(go(alts, xs + "acbcd", {.search = true}), 103, 105);
    EXPECT_FALSE(go(alts, xs + "c", {.search = true}).matched);
    expect_span(go(full(cat({lit('z'), star(lit('q'))})), xs + "z", {.search = true}), 100, 101);
    expect_span(go(full(repeat_one(OP_REPEAT_ONE, lit('a'), 2, R)), xs + "axaa", {.search = true}), 102, 104);
    std::string zs;
    for (int i = 0; i < 100; ++i) zs += "ż";
    expect_span(go(alts, zs + "acd", {.search = true}), 101, 103);
}

// ---- characters ------------------------------------------------------------------------

TEST_F(SreEngine, PositionCodes) {
    EXPECT_TRUE(go(full({OP_AT, AT_NON_BOUNDARY}), "").matched);
    EXPECT_FALSE(go(full({OP_AT, AT_BOUNDARY}), "").matched);
    expect_span(go(full(cat({lits("ab"), {OP_AT, AT_BOUNDARY}})), "ab c"), 0, 2);
    EXPECT_FALSE(go(full(cat({lits("ab"), {OP_AT, AT_BOUNDARY}})), "abc").matched);
    // \b between "é" and "x": ASCII word test says no boundary before é.
    EXPECT_FALSE(go(full(cat({{OP_AT, AT_UNI_BOUNDARY}, lit(0xE9)})), "xé", {.search = true}).matched);
    expect_span(go(full(cat({{OP_AT, AT_BOUNDARY}, lit(0xE9)})), "xé", {.search = true}), 1, 2);
    EXPECT_FALSE(go(full(cat({lit('x'), {OP_AT, AT_UNI_BOUNDARY}})), "xé").matched);
    EXPECT_TRUE(go(full(cat({lit('x'), {OP_AT, AT_BOUNDARY}})), "xé").matched);
    // $ before a final line end, ^ and $ of lines, \Z only at the end.
    expect_span(go(full(cat({lit('a'), {OP_AT, AT_END}})), "a\n"), 0, 1);
    EXPECT_FALSE(go(full(cat({lit('a'), {OP_AT, AT_END_STRING}})), "a\n").matched);
    expect_span(go(full(cat({{OP_AT, AT_BEGINNING_LINE}, lit('b')})), "a\nb", {.search = true}), 2, 3);
    expect_span(go(full(cat({lit('a'), {OP_AT, AT_END_LINE}})), "a\nb"), 0, 1);
}

TEST_F(SreEngine, CharacterUnits) {
    // U+00E9 is one character; é*é backtracks over two-byte characters.
    expect_span(go(full(lit(233)), "é"), 0, 1);
    expect_span(go(full(cat({star(lit(0xE9)), lit(0xE9)})), "ééé"), 0, 3);
    expect_span(go(full(cat({star({OP_ANY}), lit(0x1F600)})), "a😀b😀c"), 0, 4);
    // A lone surrogate: no Unicode category holds, LITERAL 0xD800 matches.
    std::string sur = "\xED\xA0\x80";
    for (uint32_t cat_code : {CATEGORY_UNI_WORD, CATEGORY_UNI_DIGIT, CATEGORY_UNI_SPACE})
        EXPECT_FALSE(go(full({OP_CATEGORY, cat_code}), sur).matched);
    expect_span(go(full(lit(0xD800)), sur), 0, 1);
    // Unicode categories beyond ASCII.
    expect_span(go(full(star({OP_CATEGORY, CATEGORY_UNI_DIGIT})), "1٣x"), 0, 2);
    expect_span(go(full(star({OP_CATEGORY, CATEGORY_UNI_WORD})), "żółw_1 x"), 0, 6);
    expect_span(go(full(star({OP_CATEGORY, CATEGORY_UNI_SPACE})), "\x1c \u2028\u00a0x"), 0, 4);
    expect_span(go(full(star({OP_CATEGORY, CATEGORY_WORD})), "ab\xc3\xa9"), 0, 2);
}

TEST_F(SreEngine, SetPrograms) {
    Code not_a = full(in({OP_NEGATE, OP_LITERAL, 'a'}));
    EXPECT_TRUE(go(not_a, "b").matched);
    EXPECT_FALSE(go(not_a, "a").matched);
    EXPECT_FALSE(go(full(in({})), "a").matched);
    // CHARSET with every bit set stops at 256; BIGCHARSET at 65536.
    Code charset{OP_CHARSET};
    for (int i = 0; i < 8; ++i) charset.push_back(0xFFFFFFFFu);
    EXPECT_TRUE(go(full(in(charset)), "\xff", {}, true).matched);
    EXPECT_FALSE(go(full(in(charset)), "\u0100").matched);
    Code big{OP_BIGCHARSET, 1};
    for (int i = 0; i < 64; ++i) big.push_back(0);
    for (int i = 0; i < 8; ++i) big.push_back(0xFFFFFFFFu);
    EXPECT_TRUE(go(full(in(big)), "\uffff").matched);
    EXPECT_FALSE(go(full(in(big)), "\U00010000").matched);
    // BIGCHARSET block selection: block 1 holds only U+0101.
    Code sel{OP_BIGCHARSET, 2};
    for (int i = 0; i < 64; ++i) sel.push_back(i == 0 ? 0x0100u : 0u);  // chunk 1 -> block 1
    for (int i = 0; i < 16; ++i) sel.push_back(i == 8 ? 2u : 0u);       // block 1, bit 1
    EXPECT_TRUE(go(full(in(sel)), "\u0101").matched);
    EXPECT_FALSE(go(full(in(sel)), "\u0100").matched);
    EXPECT_FALSE(go(full(in(sel)), "\u0201").matched);
    // Ranges, categories and a case-insensitive range: [A-Z] with the
    // uppercase test takes "a" and the long s (uppercase "S").
    Code upper = full(in({OP_RANGE_UNI_IGNORE, 'A', 'Z'}, OP_IN_UNI_IGNORE));
    EXPECT_TRUE(go(upper, "a").matched);
    EXPECT_TRUE(go(upper, "\u017f").matched);
    EXPECT_FALSE(go(upper, "1").matched);
    Code loc = full(in({OP_LITERAL, 'q'}, OP_IN_LOC_IGNORE));
    EXPECT_TRUE(go(loc, "Q").matched);
    Code ign = full(in({OP_RANGE, 'a', 'f'}, OP_IN_IGNORE));
    EXPECT_TRUE(go(ign, "C").matched);
    EXPECT_FALSE(go(ign, "G").matched);
}

TEST_F(SreEngine, CaseMappings) {
    EXPECT_EQ(lower_unicode(0xC4), 0xE4u);
    EXPECT_EQ(lower_unicode(0x130), uint32_t('i'));
    EXPECT_EQ(lower_unicode(0xD800), 0xD800u);
    EXPECT_EQ(lower_unicode(0x110000), 0x110000u);
    EXPECT_EQ(upper_unicode(0xDF), 0xDFu);
    EXPECT_EQ(upper_unicode(0x1F80), 0x1F88u);
    EXPECT_EQ(upper_unicode(0x17F), uint32_t('S'));
    EXPECT_TRUE(go(full({OP_LITERAL_LOC_IGNORE, 'k'}), "K").matched);
    EXPECT_TRUE(go(full({OP_NOT_LITERAL_UNI_IGNORE, 0xE9}), "e").matched);
    EXPECT_FALSE(go(full({OP_NOT_LITERAL_UNI_IGNORE, 0xE9}), "É").matched);
}

// ---- the validator --------------------------------------------------------------------

TEST_F(SreEngine, ValidatorRefusesMalformedCode) {
    Code charset{OP_CHARSET, 0, 0, 0, 0, 0, 0, 0, 0};
    Code bad_big{OP_BIGCHARSET, 1};
    for (int i = 0; i < 64; ++i) bad_big.push_back(i == 3 ? 0x01000000u : 0u);  // block 1 of 1
    for (int i = 0; i < 8; ++i) bad_big.push_back(0);
    struct Case {
        const char* what;
        Code code;
        uint32_t groups;
    } cases[] = {
        {"opcode above 42", {43, OP_SUCCESS}, 0},
        {"SUBPATTERN", {OP_SUBPATTERN, OP_SUCCESS}, 0},
        {"set-only opcode at dispatch", cat({charset, {OP_SUCCESS}}), 0},
        {"AT code 12", {OP_AT, 12, OP_SUCCESS}, 0},
        {"CATEGORY 18", {OP_CATEGORY, 18, OP_SUCCESS}, 0},
        {"missing operand", {OP_LITERAL}, 0},
        {"jump past the end", {OP_JUMP, 5, OP_SUCCESS}, 0},
        {"jump into an operand", {OP_JUMP, 2, OP_LITERAL, 'a', OP_SUCCESS}, 0},
        {"mark beyond the groups", {OP_MARK, 2, OP_MARK, 3, OP_SUCCESS}, 1},
        {"mark near 2**32", {OP_MARK, 0xFFFFFFFEu, OP_SUCCESS}, 0xFFFFFFFFu},
        {"group reference beyond the groups", {OP_GROUPREF, 1, OP_SUCCESS}, 1},
        {"conditional beyond the groups", cat({exists(2, {}, {}), {OP_SUCCESS}}), 1},
        {"REPEAT without UNTIL", {OP_REPEAT, 5, 0, 1, OP_LITERAL, 'a', OP_SUCCESS, OP_SUCCESS}, 0},
        {"stray MAX_UNTIL", {OP_LITERAL, 'a', OP_MAX_UNTIL, OP_SUCCESS}, 0},
        {"UNTIL shared by two REPEATs", {OP_REPEAT, 7, 0, 1, OP_REPEAT, 3, 0, 1, OP_MAX_UNTIL, OP_SUCCESS}, 0},
        {"empty prefix", {OP_INFO, 6, INFO_PREFIX, 0, 0, 0, 0, OP_SUCCESS}, 0},
        {"prefix skip beyond the prefix", {OP_INFO, 8, INFO_PREFIX | INFO_LITERAL, 1, 1, 1, 2, 'a', 0, OP_SUCCESS}, 0},
        {"overlap entry too large", {OP_INFO, 10, INFO_PREFIX | INFO_LITERAL, 2, 2, 2, 2, 'a', 'b', 0, 2, OP_SUCCESS}, 0},
        {"prefix longer than its block", {OP_INFO, 6, INFO_PREFIX, 1, 1, 1, 0, 'a', OP_SUCCESS}, 0},
        {"short INFO block", {OP_INFO, 2, 0, 0, OP_SUCCESS}, 0},
        {"set without FAILURE", {OP_IN, 3, OP_LITERAL, 'a', OP_SUCCESS}, 0},
        {"unknown set item", {OP_IN, 3, OP_ANY, OP_FAILURE, OP_SUCCESS}, 0},
        {"BIGCHARSET block out of range", cat({in(bad_big), {OP_SUCCESS}}), 0},
        {"BIGCHARSET past the end", {OP_IN, 4, OP_BIGCHARSET, 100, OP_FAILURE, OP_SUCCESS}, 0},
        {"repeat of a group", cat({repeat_one(OP_REPEAT_ONE, {OP_MARK, 0}, 0, 1), {OP_SUCCESS}}), 1},
        {"repeat item without SUCCESS", {OP_REPEAT_ONE, 6, 0, 1, OP_LITERAL, 'a', OP_FAILURE, OP_SUCCESS}, 0},
        {"BRANCH skip past the end", {OP_BRANCH, 40, OP_SUCCESS}, 0},
        {"alternative falls onto a skip word", {OP_BRANCH, 3, OP_LITERAL, 'a', 0, OP_SUCCESS}, 0},
        {"ASSERT skip past the end", {OP_ASSERT, 9, 0, OP_SUCCESS}, 0},
        {"possessive tail past the end", {OP_POSSESSIVE_REPEAT, 9, 0, 1, OP_SUCCESS}, 0},
        {"INFO skip past the end", {OP_INFO, 100, 0, 0, 0}, 0},
        {"lookahead whose continuation leaves the enclosing body",
         {OP_ASSERT_NOT, 5, 0, OP_ASSERT_NOT, 5, 0, OP_SUCCESS, OP_SUCCESS, OP_SUCCESS, OP_SUCCESS}, 0},
        {"lookahead with an empty body", {OP_ASSERT_NOT, 2, 0, OP_ANY, OP_SUCCESS}, 0},
        {"atomic body without SUCCESS", {OP_ATOMIC_GROUP, 3, OP_LITERAL, 'a', OP_SUCCESS}, 0},
        {"jump out of a lookahead body", {OP_ASSERT, 5, 0, OP_JUMP, 3, OP_SUCCESS, OP_SUCCESS, OP_SUCCESS}, 0},
        {"repeat body past its enclosing group",
         {OP_ATOMIC_GROUP, 4, OP_REPEAT, 3, 0, 1, OP_MAX_UNTIL, OP_SUCCESS}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sre_code_is_valid(c.code.data(), uint32_t(c.code.size()), c.groups)) << c.what;
        VoidResult r = sre_validate(tvm.vm(), c.code.data(), uint32_t(c.code.size()), c.groups);
        EXPECT_TRUE(r.is_err()) << c.what;
    }
    // The assembler's output is accepted (the matching tests check it too).
    Code ok = full(cat({info_prefix("ab", 1, false, 2), lit('a'), repeat(branch({lit('b'), group(1, lit('c'))}), 1, R),
                        exists(1, lit('x'), {}), possessive(lit('y'), 0, 2)}));
    EXPECT_TRUE(sre_code_is_valid(ok.data(), uint32_t(ok.size()), 1));
    EXPECT_TRUE(sre_validate(tvm.vm(), ok.data(), uint32_t(ok.size()), 1).ok());
}

}  // namespace
}  // namespace dz::sre

namespace dz::sre {
namespace {

// A handler that raises ends a long match: the pending signal is found by
// the periodic poll, the handler (int(signum, None), a TypeError) runs, and
// its exception is the match's result.
TEST_F(SreEngine, PendingSignalHandlerEndsTheMatch) {
    VirtualMachine& vm = tvm.vm();
    SignalHandlerTable table;
    set_thread_signal_handlers(&table);
    table.exchange(10, OwnedRef::borrow(vm.ctx->int_type));
    // (?:a*)*b against 40 a's backtracks for far longer than one poll period.
    Code c = full(cat({repeat(star(lit('a')), 0, R), lit('b')}));
    std::string subject(40, 'a');
    MatchRequest req;
    req.subject = reinterpret_cast<const uint8_t*>(subject.data());
    req.length = uint32_t(subject.size());
    req.code = c.data();
    req.code_len = uint32_t(c.size());
    req.end = kDefaultEnd;
    signal_triggers[10].store(1);
    pending_work_flags.fetch_or(kPendingSignal);
    MatchState st;
    CallResult<bool> r = sre_search(vm, st, req);
    set_thread_signal_handlers(nullptr);
    (void)table.exchange(10, OwnedRef());
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_TypeError);
}

}  // namespace
}  // namespace dz::sre
