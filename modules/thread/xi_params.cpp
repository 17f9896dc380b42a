// Table-driven argument binding for the cross-interpreter modules.
#include "modules/thread/xi_params.h"

#include <string>

#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"

namespace dz {

namespace {

// Binds a call's positional and keyword arguments to the slots of a parameter table. One pass over
// the table picks each value, positional before keyword, and converts it. Keywords left unused
// after that pass are then turned into the matching TypeError.
std::string count_word(uint32_t n) { return n == 1 ? "argument" : "arguments"; }

}  // namespace

// `out` needs one slot per table parameter. An absent optional parameter leaves its slot
// untouched, so whatever the caller put there stays. The first `skip` positionals are ignored.
VoidResult bind_named_params(VirtualMachine& vm, const ParamTable& table, FuncArgs& args, uint32_t skip,
                             BoundParam* out) {
    const std::string fn = table.fn;
    const uint32_t nparams = static_cast<uint32_t>(table.params.size());
    // The comparison keeps the unsigned subtraction from wrapping when fewer than `skip`
    // positionals were passed.
    const uint32_t npos = args.npos() > skip ? args.npos() - skip : 0;
    const uint32_t nkw = args.kwargs.size();
    auto clear_all = [&] {
        for (uint32_t i = 0; i < nparams; ++i) out[i] = BoundParam{};
    };

    // Counts both kinds together: with 3 parameters, 2 positionals and 2 keywords give "takes at
    // most 3 arguments (4 given)". Returns before any slot is written, so nothing needs clearing.
    if (npos + nkw > nparams) {
        return new_type_error(vm, fn + "() takes at most " + std::to_string(nparams) + " " +
                                      (npos == 0 ? "keyword " : "") + count_word(nparams) + " (" +
                                      std::to_string(npos + nkw) + " given)");
    }
    uint32_t from_keywords = 0;
    uint32_t i = 0;
    for (const NamedParam& p : table.params) {
        // Fires on reaching the first keyword-only parameter with positionals left over. With
        // `positional` 1 and two given, it fires at i = 1; a conversion error in parameter 0 is
        // therefore reported first.
        if (i == table.positional && npos > i) {
            clear_all();
            if (table.positional == 0) return new_type_error(vm, fn + "() takes no positional arguments");
            return new_type_error(vm, fn + "() takes " + (table.required == nparams ? "exactly" : "at most") + " " +
                                          std::to_string(table.positional) + " positional " +
                                          count_word(table.positional) + " (" + std::to_string(npos) + " given)");
        }
        ObjectHeader* value = nullptr;
        if (i < npos) {
            value = args.args[skip + i];
        } else if (ObjectHeader* kv = args.kwargs.get(p.name)) {
            value = kv;
            ++from_keywords;
        }
        if (!value) {
            if (i < table.required) {
                clear_all();
                return new_type_error(vm, fn + "() missing required argument '" + p.name + "' (pos " +
                                              std::to_string(i + 1) + ")");
            }
        } else {
            // The slot takes its own reference before the converter runs; if conversion fails,
            // clear_all drops it with the earlier ones.
            out[i].obj = OwnedRef::borrow(value);
            if (p.convert) {
                VoidResult r = p.convert(vm, value, &out[i].num);
                if (r.is_err()) {
                    clear_all();
                    return r;
                }
            }
        }
        ++i;
    }
    // A keyword that is unknown, or whose parameter was filled by position, was never counted in
    // the loop, so a shortfall here means at least one such keyword exists.
    if (from_keywords < nkw) {
        clear_all();
        // A parameter given both ways, in parameter order, comes first.
        uint32_t k = 0;
        for (const NamedParam& p : table.params) {
            if (k >= npos) break;
            if (args.kwargs.get(p.name))
                return new_type_error(vm, "argument for " + fn + "() given by name ('" + p.name +
                                              "') and position (" + std::to_string(k + 1) + ")");
            ++k;
        }
        for (const auto& e : args.kwargs.entries()) {
            bool known = false;
            for (const NamedParam& p : table.params)
                if (e.key == p.name) known = true;
            if (!known)
                return new_type_error(vm, fn + "() got an unexpected keyword argument '" + std::string(e.key) + "'");
        }
        return new_type_error(vm, "invalid keyword argument for " + fn + "()");
    }
    return {};
}

}  // namespace dz
