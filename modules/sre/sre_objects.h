// The objects of the `_sre` module: compiled patterns (re.Pattern), match
// results (re.Match), scanners (_sre.SRE_Scanner) and replacement templates
// (_sre.SRE_Template), with the subject text every operation reads and the
// repeated-search step that findall, split, sub and subn share.
//
// Positions are unsigned 32-bit in the subject's units: bytes for a
// bytes-like subject, characters for a str (an ASCII str is read as bytes,
// where the two agree).
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/sre/sre_engine.h"
#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "types/bytes/buffer.h"

namespace dz {

struct StrText;

// ---- payloads ------------------------------------------------------------------------

// A compiled pattern. Never changes after `_sre.compile` made it, except that
// the collector's clear step takes the references of an unreachable one (its
// readers then see null fields and behave as for an empty pattern).
struct SrePattern {
    static const ObjectVTable vtable;
    OwnedRef pattern;                 // the source object, stored unchanged
    std::vector<uint32_t> code;       // validated code words
    OwnedRef groupindex;              // the caller's dict: name -> number
    std::vector<OwnedRef> indexgroup; // element i: the name of group i, or null
    uint32_t groups = 0;
    uint16_t flags = 0;               // masked with 0x1FE
    bool isbytes = false;
};

using SreSpan = sre::MatchState::Span;

// One match: entry 0 of regs is the whole match, entry g the span of group
// g ((-1, -1) when it did not take part). regs holds entries up to the last
// group the matcher marked; the groups after it did not take part.
struct SreMatch {
    static const ObjectVTable vtable;
    OwnedRef string;
    OwnedRef pattern;
    uint32_t pos = 0;
    uint32_t endpos = 0;
    int32_t lastindex = -1;
    std::vector<SreSpan> regs;
    uint32_t groups = 0;

    SreSpan span(uint32_t g) const { return g < regs.size() ? regs[g] : SreSpan{-1, -1}; }
};

struct SreScanner {
    static const ObjectVTable vtable;
    OwnedRef pattern;
    OwnedRef string;
    std::atomic<uint32_t> start{0};
    uint32_t end = 0;
    std::atomic<bool> must_advance{false};

    SreScanner() = default;
    SreScanner(SreScanner&& o) noexcept
        : pattern(std::move(o.pattern)), string(std::move(o.string)),
          start(o.start.load(std::memory_order_relaxed)), end(o.end),
          must_advance(o.must_advance.load(std::memory_order_relaxed)) {}
};

struct SreTemplateItem {
    uint32_t index;
    OwnedRef literal;
};

struct SreTemplate {
    static const ObjectVTable vtable;
    OwnedRef literal;
    std::vector<SreTemplateItem> items;
};

// ---- classes ---------------------------------------------------------------------------

ObjectHeader* sre_pattern_class();
ObjectHeader* sre_match_class();
ObjectHeader* sre_scanner_class();
ObjectHeader* sre_template_class();

// ---- the subject of one operation ---------------------------------------------------

// The subject as the matcher reads it, for the length of one operation. A
// bytes-like subject is read in place through a buffer view whose export is
// held until the record ends (so the exporter cannot resize it meanwhile);
// the exporter's read guard is held only while the address is taken, so no
// lock is held while the matcher polls for signals or a replacement function
// runs. A non-contiguous buffer is copied.
class SubjectText {
public:
    SubjectText() = default;
    SubjectText(const SubjectText&) = delete;
    SubjectText& operator=(const SubjectText&) = delete;

    // TypeError "expected string got '<class>'" (str pattern) or "a
    // bytes-like object is required, not '<class>'" (bytes pattern).
    VoidResult prepare(VirtualMachine& vm, ObjectHeader* obj, bool isbytes);

    sre::UnitKind kind = sre::UnitKind::Bytes;
    const uint8_t* data = nullptr;  // bytes, or the str's WTF-8 text
    uint32_t length = 0;            // in units
    const StrText* text = nullptr;  // str subjects
    ObjectHeader* obj = nullptr;    // borrowed: the caller holds the subject

    // A request over the subject and the pattern's code.
    void fill_request(sre::MatchRequest& rq, const SrePattern& p, uint32_t start,
                      uint32_t end) const;
    // The text between two positions: a new str or bytes (str subjects give
    // the subject itself when it is an exact str taken whole).
    ObjResult slice(VirtualMachine& vm, int32_t start, int32_t end) const;

private:
    PyBuffer view_;
    std::string copy_;
};

// The clamped bounds of an operation over `length` units.
inline std::pair<uint32_t, uint32_t> sre_bounds(uint32_t length, uint32_t pos, uint32_t endpos) {
    uint32_t end = endpos < length ? endpos : length;
    uint32_t start = pos < end ? pos : end;
    return {start, end};
}

// Repeated searching over one subject (findall, split, sub, subn): each step
// finds the next match; after an empty match the next step may not match
// empty at the same place.
struct SreSearchIter {
    sre::MatchState state;
    sre::MatchRequest request;  // code, subject, end bound
    uint32_t next = 0;          // where the next step begins
    bool must_advance = false;
    uint32_t step_start = 0;    // where the last successful step began

    SreSearchIter(const SubjectText& s, const SrePattern& p, uint32_t start, uint32_t end);
    // True with the match in `state`; false when no match is left.
    CallResult<bool> next_match(VirtualMachine& vm);
};

// ---- shared operations -----------------------------------------------------------------

// A position argument (pos, endpos): an int instance of the machine size;
// negative values count as 0, as for slice bounds.
CallResult<uint32_t> sre_position_arg(VirtualMachine& vm, ObjectHeader* v);

// The group number that `g` names in the pattern (an index, or a name of
// groupindex), or nothing.
std::optional<uint32_t> sre_group_index(VirtualMachine& vm, const SrePattern& p, ObjectHeader* g);
PyErr sre_no_such_group(VirtualMachine& vm);

// The regs of a finished search or match: entry 0 and the groups up to the
// last one marked (at most `groups`), or MemoryError.
VoidResult sre_fill_regs(VirtualMachine& vm, const sre::MatchState& st, uint32_t groups,
                         std::vector<SreSpan>& regs);
// A re.Match over the state's match (pos and endpos as the caller's bounds).
ObjResult sre_new_match(VirtualMachine& vm, const sre::MatchState& st, uint32_t pos, uint32_t endpos,
                        ObjectHeader* pattern, ObjectHeader* string);
// A new scanner (pos and endpos already converted).
OwnedRef sre_new_scanner(ObjectHeader* pattern, ObjectHeader* string, uint32_t start, uint32_t end);

// The text of a match entry read from the match's subject now (None when
// the group did not take part: `dflt`).
ObjResult sre_match_entry_text(VirtualMachine& vm, const SreMatch& m, SreSpan span, ObjectHeader* dflt);

// re._compile_template(pattern, template), checked to be an SRE_Template.
ObjResult sre_call_compile_template(VirtualMachine& vm, ObjectHeader* pattern, ObjectHeader* repl);
// Appends the parts of one template expansion (regs of the match).
VoidResult sre_expand_template(VirtualMachine& vm, const SreTemplate& t, const SubjectText& s,
                               const SreSpan* regs, uint32_t nregs, uint32_t groups,
                               std::vector<OwnedRef>& parts);
// The parts joined into one str (str pattern) or bytes (bytes pattern);
// errors of a part of another kind are those of str.join / bytes.join.
ObjResult sre_join_parts(VirtualMachine& vm, bool isbytes, std::vector<OwnedRef>& parts);

// The payload of a pattern object, or the downcast TypeError.
CallResult<SrePattern*> sre_pattern_of(VirtualMachine& vm, ObjectHeader* o);

// Methods of re.Pattern defined with the findall / split / sub family.
ObjResult sre_pattern_findall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult sre_pattern_finditer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult sre_pattern_split(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult sre_pattern_sub(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult sre_pattern_subn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// Match.expand.
ObjResult sre_match_expand(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// _sre.template.
ObjResult sre_template_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// Binding of (string, pos=0, endpos=2147483647) after self.
struct SreStringArgs {
    OwnedRef self;
    OwnedRef string;
    uint32_t pos = 0;
    uint32_t endpos = sre::kDefaultEnd;
};
CallResult<SreStringArgs> sre_bind_string_args(VirtualMachine& vm, FuncArgs& args,
                                               const CallDescription& d);

}  // namespace dz
