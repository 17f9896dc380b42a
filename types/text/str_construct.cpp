// The str constructor: str(), str(object), str(object, encoding, errors).
#include <fmt/format.h>

#include <atomic>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

// Settles the text first, as an empty str, object_str's result or a decoded one, and then, for a
// subclass, copies that text into a new object of cls.
ObjResult construct_str(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ObjectHeader* str_cls = vm.ctx->str_type;
    // str(s) of an exact str is s itself.
    if (cls == str_cls && args.npos() == 1 && args.kwargs.empty() &&
        args.args[0]->type_obj() == str_cls)
        return OwnedRef::borrow(args.args[0]);

    ArgBinder b(vm, args, CallDescription("str"), 0, 3);
    OwnedRef object = b.pos_or_kw("object");
    OwnedRef encoding = b.pos_or_kw("encoding");
    OwnedRef errors = b.pos_or_kw("errors");
    // Binding errors are reported here, before the bound values are examined.
    DZ_CHECK(b.finish());
    if (encoding && !is_str(encoding.get()))
        return new_downcast_type_error(vm, str_cls, encoding.get());
    if (errors && !is_str(errors.get())) return new_downcast_type_error(vm, str_cls, errors.get());

    // Also serves str(object=x), which the shortcut above passes over because it wants no
    // keywords.
    if (cls == str_cls && object && !encoding && !errors) return object_str(vm, object.get());

    OwnedRef text;
    // Without an object the result is empty even when encoding or errors is given; they are
    // type-checked but not used.
    if (!object) {
        text = empty_str();
    } else if (!encoding && !errors) {
        DZ_TRY(text, object_str(vm, object.get()));
    } else {
        // Either encoding or errors alone is enough to ask for decoding, and a str has nothing to
        // decode. With errors alone the encoding is utf-8.
        if (is_str(object.get())) return new_type_error(vm, "decoding str is not supported");
        // An encoding holding lone surrogates is passed on as its WTF-8
        // bytes; no codec has such a name, so the lookup fails.
        std::string_view enc = encoding ? as_wtf8(encoding.get()) : std::string_view("utf-8");
        std::string_view err = errors ? as_wtf8(errors.get()) : std::string_view();
        DZ_TRY(text, decode_bytes_like_to_str(vm, object.get(), enc, err));
    }
    if (cls == str_cls) return text;

    if (!type_mro_contains(cls, str_cls))
        return new_type_error(vm, fmt::format("'{}' is not a subtype of 'str'", type_slot_name(cls)));
    // The new object is laid out as a plain str payload, so a class whose basic size differs from
    // that of str is refused.
    if (type_payload(cls)->slots.basic_size != type_payload(str_cls)->slots.basic_size)
        return new_type_error(
            vm, fmt::format("cannot create '{}' instance: size differs from base type 'str'",
                            type_slot_name(cls)));
    // t points into the object held by `text`, which must stay alive until make_str_payload has
    // copied the bytes. Passing the known kind along saves a new scan.
    const StrText& t = str_payload(text.get())->text;
    return new_str_object_of_class(make_str_payload(t.view(), t.kind), cls);
}

}  // namespace dz
