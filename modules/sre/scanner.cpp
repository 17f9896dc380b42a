// _sre.SRE_Scanner: walks a subject match by match. Each call of search()
// or match() begins where the previous one ended; after an empty match the
// next call may not match empty at the same place. The two position fields
// are read once at the start of a call and stored once at its end, each
// atomically, so concurrent calls leave them whole.
#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"

namespace dz {

namespace {

void scanner_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* s = payload_unchecked<SreScanner>(obj);
    if (s->pattern) visit(s->pattern.get(), ctx);
    if (s->string) visit(s->string.get(), ctx);
}

// A cleared scanner finds nothing any more.
void scanner_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* s = payload_unchecked<SreScanner>(obj);
    if (s->pattern) out.push_back(s->pattern.release());
    if (s->string) out.push_back(s->string.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(SreScanner, &scanner_traverse, &scanner_clear);

OwnedRef sre_new_scanner(ObjectHeader* pattern, ObjectHeader* string, uint32_t start, uint32_t end) {
    SreScanner s;
    s.pattern = OwnedRef::borrow(pattern);
    s.string = OwnedRef::borrow(string);
    s.start.store(start, std::memory_order_relaxed);
    s.end = end;
    OwnedRef obj = alloc_instance(std::move(s), OwnedRef::borrow(sre_scanner_class()));
    gc_track(obj.get());
    return obj;
}

namespace {

CallResult<SreScanner*> scanner_of(VirtualMachine& vm, ObjectHeader* o) {
    auto* s = payload_of<SreScanner>(o);
    if (!s) return new_downcast_type_error(vm, sre_scanner_class(), o);
    return s;
}

ObjResult scanner_step(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool search) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(SreScanner * sc, scanner_of(vm, self.get()));
    uint32_t s0 = sc->start.load(std::memory_order_acquire);
    if (s0 > sc->end || !sc->pattern || !sc->string) return none_object(vm);
    // Keep the pattern and the subject for the call (a concurrent clear
    // cannot happen to a reachable scanner, but the references are cheap).
    OwnedRef pattern = sc->pattern.clone();
    OwnedRef string = sc->string.clone();
    auto* p = payload_unchecked<SrePattern>(pattern.get());
    SubjectText text;
    DZ_CHECK(text.prepare(vm, string.get(), p->isbytes));
    auto [start, end] = sre_bounds(text.length, s0, sc->end);
    sre::MatchRequest rq;
    text.fill_request(rq, *p, start, end);
    rq.must_advance = sc->must_advance.load(std::memory_order_acquire);
    sre::MatchState st;
    bool found;
    if (search) {
        DZ_TRY(found, sre::sre_search(vm, st, rq));
    } else {
        DZ_TRY(found, sre::sre_match_at(vm, st, rq));
    }
    if (!found) {
        // Nothing more to find from here: the scanner is exhausted.
        sc->start.store(sc->end + 1, std::memory_order_release);
        return none_object(vm);
    }
    uint32_t stop = uint32_t(st.cursor.pos);
    sc->must_advance.store(stop == st.start, std::memory_order_release);
    sc->start.store(stop, std::memory_order_release);
    return sre_new_match(vm, st, start, end, pattern.get(), string.get());
}

ObjResult scanner_search(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return scanner_step(vm, args, d, true);
}
ObjResult scanner_match(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return scanner_step(vm, args, d, false);
}

ObjResult scanner_get_pattern(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreScanner * s, scanner_of(vm, self));
    return OwnedRef::borrow(s->pattern ? s->pattern.get() : vm.ctx->none_value);
}

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kScannerMethods[] = {
    {"match", &scanner_match, kFast, "match($self, /)\n--\n\n"},
    {"search", &scanner_search, kFast, "search($self, /)\n--\n\n"},
};

ObjectHeader* make_scanner_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sre.SRE_Scanner";
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(SreScanner);
    rec.methods = kScannerMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kScannerMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "pattern", &scanner_get_pattern);
    finish_type_init(cls, "_sre");
    return cls;
}

}  // namespace

ObjectHeader* sre_scanner_class() {
    static ObjectHeader* const cls = make_scanner_class();
    return cls;
}

}  // namespace dz
