#include "compiler/driver/constants.h"

#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/containers/slice.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;

bool is_identifier_like(const std::string& s) {
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

OwnedRef convert(VirtualMachine& vm, const CompileConstant& c);

std::vector<OwnedRef> convert_elements(VirtualMachine& vm, const std::vector<CompileConstant>& elements) {
    std::vector<OwnedRef> out;
    out.reserve(elements.size());
    maybe_grow_stack(kRedZone, kSegment, [&] {
        for (const CompileConstant& e : elements) out.push_back(convert(vm, e));
    });
    return out;
}

OwnedRef convert(VirtualMachine& vm, const CompileConstant& c) {
    CoreContext& ctx = *vm.ctx;
    using K = CompileConstant::Kind;
    switch (c.kind) {
        case K::Integer: return new_int_object(BigInt(c.integer));
        case K::Float: return new_float(c.real);
        case K::Complex: return new_complex(c.real, c.imag);
        case K::Bool: return OwnedRef::borrow(c.boolean ? ctx.true_value : ctx.false_value);
        case K::Str:
            if (is_identifier_like(c.data)) return OwnedRef::borrow(intern_str(c.data));
            return str_object_from_wtf8(c.data);
        case K::Bytes: return new_bytes(c.data);
        case K::Tuple: return new_tuple_from_vec(convert_elements(vm, c.elements));
        case K::Slice: {
            if (c.elements.size() != 3) fatal_fault("slice constant without three parts");
            std::vector<OwnedRef> parts = convert_elements(vm, c.elements);
            return new_slice(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]));
        }
        case K::Frozenset: {
            std::vector<OwnedRef> items = convert_elements(vm, c.elements);
            TableRef table = TableRef::adopt(new_shared_dict_table());
            for (OwnedRef& item : items)
                if (!set_add(table.get(), item.get(), vm).ok()) fatal_fault("frozenset constant element refused");
            return new_frozenset(std::move(table), ctx);
        }
        case K::None: return OwnedRef::borrow(ctx.none_value);
        case K::Ellipsis: return OwnedRef::borrow(ctx.ellipsis_value);
        case K::Code:
            // Code constants come only from the code generator, together
            // with the code-object builder.
            fatal_fault("code constant before code objects exist");
    }
    fatal_fault("unknown constant kind");
}

}  // namespace

OwnedRef constant_to_object(VirtualMachine& vm, const CompileConstant& c) { return convert(vm, c); }

}  // namespace dz
