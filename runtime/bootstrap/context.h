// The process-wide record of builtin classes, singletons and caches.
//
// Built once, on the first call of global_context(), and never freed; every
// object it refers to is immortal. Native code reaches builtin classes through
// it (vm.ctx->str_type) or, without a record at hand, through the static
// getters (object_static_type() and the like).
#pragma once
#include <vector>

#include "runtime/object/object.h"
#include "runtime/sync/locks.h"

namespace dz {

struct StringPool;  // the interned-string set (types/text)

struct InternedNames {
#define DZ_INTERNED(field, text) ObjectHeader* field = nullptr;
#include "runtime/bootstrap/interned_names.def"
};

struct CoreContext {
    StringPool* string_pool = nullptr;

#define DZ_BUILTIN_CLASS(field, name) ObjectHeader* field = nullptr;
#include "runtime/bootstrap/builtin_classes.def"

    // The exception block: exc_BaseException ... exc_EncodingWarning.
#define DZ_EXCEPTION(name, base) ObjectHeader* exc_##name = nullptr;
#include "runtime/bootstrap/exceptions.def"

    InternedNames names;

    ObjectHeader* true_value = nullptr;
    ObjectHeader* false_value = nullptr;
    ObjectHeader* none_value = nullptr;
    ObjectHeader* empty_tuple = nullptr;
    ObjectHeader* empty_frozenset = nullptr;
    ObjectHeader* empty_str = nullptr;
    ObjectHeader* empty_bytes = nullptr;
    ObjectHeader* ellipsis_value = nullptr;
    ObjectHeader* not_implemented_value = nullptr;
    ObjectHeader* no_default_value = nullptr;

    // int objects for -5..256 (index value + 5).
    std::vector<ObjectHeader*> small_int_cache;
    // Interned one-character strings U+0000..U+00FF.
    std::vector<ObjectHeader*> latin1_char_cache;
    std::vector<ObjectHeader*> ascii_char_cache;
};

// The process-wide context, built on first use (one acquire load later).
CoreContext& global_context();

// Static getters: every builtin class (static_str_type(), ...) and builtin
// exception class (static_exc_TypeError(), ...) from its process-wide cell,
// for code without a context at hand. Reading a cell before the builder
// filled it is an internal fault.
#define DZ_BUILTIN_CLASS(field, name) ObjectHeader* static_##field();
#include "runtime/bootstrap/builtin_classes.def"
#define DZ_EXCEPTION(name, base) ObjectHeader* static_exc_##name();
#include "runtime/bootstrap/exceptions.def"

// The same for the classes every layer needs, under their usual names.
ObjectHeader* object_static_type();
ObjectHeader* type_static_type();
ObjectHeader* tuple_static_type();
ObjectHeader* bool_static_type();
ObjectHeader* weakref_static_type();
ObjectHeader* none_static_type();

inline constexpr int kSmallIntMin = -5;
inline constexpr int kSmallIntMax = 256;

}  // namespace dz
