// The constant table of one code object: constants are filed by key, and a
// constant equal to one already filed gets that one's index.
//
// Equality is identity of value and type as Python's compiler sees it: 0,
// 0.0, -0.0, 0j and False are five different constants; a constant holding a
// NaN is never equal to anything, so each gets its own slot.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/codegen/constant.h"

namespace dz {

namespace ast {
struct ConstantValue;  // a program-built ast.Constant value (syntax tree)
}

// The canonical form of a constant: tuples and slices hold the keys of their
// parts, a frozenset holds each distinct element once, in first-seen order.
CompileConstant constant_key(CompileConstant c);

bool constant_key_eq(const CompileConstant& a, const CompileConstant& b);
bool constant_has_nan(const CompileConstant& key);

class ConstantTable {
public:
    // Files the constant and returns its index.
    uint32_t add(CompileConstant c);
    // Index of the first key equal to `key`; never found for a key with a NaN.
    std::optional<uint32_t> find(const CompileConstant& key) const;

    const std::vector<CompileConstant>& keys() const { return keys_; }
    std::vector<CompileConstant>& keys() { return keys_; }
    size_t size() const { return keys_.size(); }

private:
    std::vector<CompileConstant> keys_;
};

// The compile-time constant of a program-built `ast.Constant` value.
CompileConstant constant_from_ast_value(const ast::ConstantValue& value);

}  // namespace dz
