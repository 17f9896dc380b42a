// The PyType payload: its record, its release and the small read accessors.
#include "runtime/types/type.h"

#include "runtime/object/alloc.h"

namespace dz {

namespace {
void type_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    PyType* t = payload_unchecked<PyType>(obj);
    if (t->attrs_lock.try_lock_shared()) {
        for (auto& e : t->attrs_map.entries())
            if (e.key) visit(e.value, ctx);
        t->attrs_lock.unlock_shared();
    }
    if (t->attrs_dict) visit(t->attrs_dict.get(), ctx);
    if (t->bases) visit(t->bases.get(), ctx);
    if (t->mro_lock.try_lock_shared()) {
        for (ObjectHeader* m : t->mro)
            if (m != obj) visit(m, ctx);
        t->mro_lock.unlock_shared();
    }
    if (t->base) visit(t->base, ctx);
}

void type_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    PyType* t = payload_unchecked<PyType>(obj);
    {
        WriteGuard g(t->attrs_lock);
        t->attrs_map.clear_into(out);
        if (t->attrs_dict) out.push_back(t->attrs_dict.release());
    }
    {
        WriteGuard g(t->bases_lock);
        if (t->bases) out.push_back(t->bases.release());
    }
    {
        WriteGuard g(t->mro_lock);
        for (ObjectHeader* m : t->mro) out.push_back(m);
        t->mro.clear();
    }
    {
        WriteGuard g(t->subclasses_lock);
        for (ObjectHeader* w : t->subclasses) out.push_back(w);
        t->subclasses.clear();
    }
    if (t->base) {
        out.push_back(t->base);
        t->base = nullptr;
    }
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyType, &type_traverse, &type_clear);

PyType::~PyType() {
    // Whatever clear() left (a class released without a clear pass).
    std::vector<ObjectHeader*> rest;
    attrs_map.clear_into(rest);
    for (ObjectHeader* m : mro) rest.push_back(m);
    mro.clear();
    for (ObjectHeader* w : subclasses) rest.push_back(w);
    subclasses.clear();
    if (base) rest.push_back(base);
    base = nullptr;
    drop_object_vec(rest);
}

bool split_qualified_name(std::string_view text, std::string_view& prefix,
                          std::string_view& suffix) {
    size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return false;
    prefix = text.substr(0, dot);
    suffix = text.substr(dot + 1);
    return true;
}

}  // namespace dz
