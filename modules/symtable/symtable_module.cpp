// _symtable: the compiler's symbol tables of a source text.
//
// The native `_tables` runs the front half of compilation (parse, checks,
// symbol-table build and analysis) and gives every scope as a tuple
// (name, type, lineno, nested, symbols, varnames, children). The entry class
// "symtable entry" and `symtable()` over it are the Python text below, run
// in the module's namespace by the exec step.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "compiler/driver/front_end_checks.h"
#include "compiler/symtable/symtable.h"
#include "modules/builtins/builtins.h"
#include "modules/builtins/source_decode.h"
#include "modules/symtable/symtable_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/buffer.h"

namespace dz {

namespace {

// These numbers must match the TYPE_ constants that the Python text below sets, such as
// TYPE_MODULE = 2. Scope kinds not named here report 0, TYPE_FUNCTION.
int table_type(ScopeKind k) {
    switch (k) {
        case ScopeKind::Module: return 2;
        case ScopeKind::Class: return 1;
        case ScopeKind::TypeParams: return 5;
        case ScopeKind::Annotation: return 3;
        case ScopeKind::TypeAlias: return 4;
        case ScopeKind::TypeVariable: return 6;
        default: return 0;
    }
}

// The scopes listed under a table: an inlined comprehension gives its own
// nested scopes in its place; a separate annotation scope comes last.
void collect_children(const SymbolTable& t, std::vector<const SymbolTable*>& out) {
    // Recursion flattens through any depth of inlining: a lambda inside an inlined comprehension
    // is listed directly under the enclosing scope, and the comprehension itself is not. The
    // pointers in out are borrowed from t and are valid only while it lives. Their order here is
    // provisional, as table_tuple sorts them.
    for (const auto& c : t.children) {
        if (c->inlined) collect_children(*c, out);
        else out.push_back(c.get());
    }
    // These comprehensions are kept apart from t.children, so their nested scopes would be lost
    // without this second pass.
    for (const auto& c : t.inlined_comprehensions) collect_children(*c, out);
}

// An annotation scope made for a definition that has no annotations: it
// holds only the compiler's own names (".format").
bool only_hidden_names(const SymbolTable& t) {
    // One ordinary name or one child scope is enough to keep the annotation scope visible; a scope
    // with no symbols and no children counts as hidden.
    for (const Symbol& s : t.symbols)
        if (!s.name.view().starts_with(".") && s.name.view() != "__classdict__") return false;
    return t.children.empty();
}

OwnedRef table_tuple(VirtualMachine& vm, const SymbolTable& t) {
    std::vector<const SymbolTable*> kids;
    collect_children(t, kids);
    // The annotation block has its own pointer in the table, and the search keeps it from being
    // listed twice when it is also among the collected children.
    if (t.annotation_block && std::find(kids.begin(), kids.end(), t.annotation_block.get()) == kids.end())
        kids.push_back(t.annotation_block.get());
    // Ids are compared as signed 32-bit numbers, so 0xFFFFFFFF counts as -1 and sorts before 0.
    // Scopes with equal ids keep the order in which they were collected.
    std::stable_sort(kids.begin(), kids.end(),
                     [](const SymbolTable* a, const SymbolTable* b) { return int32_t(a->id) < int32_t(b->id); });
    std::vector<OwnedRef> children;
    for (const SymbolTable* k : kids) {
        // Only annotation scopes are dropped for having hidden names; any other kind is listed
        // even when it is empty.
        if (k->kind == ScopeKind::Annotation && only_hidden_names(*k)) continue;
        children.push_back(table_tuple(vm, *k));
    }
    OwnedRef symbols = new_dict_object();
    for (const Symbol& s : t.symbols) {
        // Flags take the low 12 bits and the scope sits above them, as SCOPE_OFF (12) and
        // SCOPE_MASK (15) tell Python code. A symbol with flag 2 and scope 1 becomes 2 | 4096 =
        // 4098, and (4098 >> 12) & 15 gives back 1. A flag of 4096 or more would run into the
        // scope.
        OwnedRef v = new_int_i32(int32_t(s.flags) | (int32_t(s.scope) << 12));
        OwnedRef key = new_str(s.name.view());
        // The function returns a plain reference with no way to report an error, so a failed store
        // is fatal.
        if (dict_set_item(vm, symbols.get(), key.get(), v.get()).is_err()) fatal_fault("symtable symbols");
    }
    std::vector<OwnedRef> varnames;
    for (const ast::Name& n : t.varnames) varnames.push_back(new_str(n.view()));
    // The position of each item is a contract with the Python text, where prop(2) reads the line,
    // prop(4) the symbols and row[6] the children. Reordering the pushes means changing those
    // indices too.
    std::vector<OwnedRef> row;
    row.push_back(new_str(t.name.view()));
    row.push_back(new_int_i32(table_type(t.kind)));
    row.push_back(new_int_u32(t.line));
    row.push_back(OwnedRef::borrow(t.nested ? vm.ctx->true_value : vm.ctx->false_value));
    row.push_back(std::move(symbols));
    row.push_back(new_list_object(std::move(varnames)));
    row.push_back(new_list_object(std::move(children)));
    return new_tuple_from_vec(std::move(row));
}

// The future imports at the head of a module: whether one asks for
// annotations as text, and the first alias that names no known feature.
struct FutureScan {
    bool annotations = false;
    // Points into the parsed tree, so it may be used only while that tree lives; null means that
    // no unknown feature was found.
    const ast::Alias* unknown = nullptr;
};

FutureScan scan_future_imports(const ast::ModModule& m) {
    static constexpr std::string_view kKnown[] = {"annotations",   "barry_as_FLUFL", "absolute_import",
                                                  "division",      "generator_stop", "generators",
                                                  "nested_scopes", "print_function", "unicode_literals",
                                                  "with_statement"};
    FutureScan scan;
    for (const ast::Stmt& s : m.body) {
        // String statements, such as the docstring, do not end the head of the module. The first
        // other statement that is not a __future__ import does.
        if (s.kind == ast::StmtKind::Expr && s.expr.value->kind == ast::ExprKind::StringLiteral) continue;
        // A relative import such as `from . import x` may have no module name, so that is tested
        // before the name is read.
        if (s.kind != ast::StmtKind::ImportFrom || !s.import_from.module ||
            s.import_from.module->id.view() != "__future__")
            break;
        for (const ast::Alias& a : s.import_from.names) {
            std::string_view name = a.name.id.view();
            if (name == "annotations") scan.annotations = true;
            // The first unknown name is kept even if more follow, so the error points at the
            // earliest one.
            if (!scan.unknown && std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown))
                scan.unknown = &a;
        }
    }
    return scan;
}

// compile_source gets this function as its tree consumer from symtable_tables. It takes the parsed
// tree and returns the nested tuple, or a Python exception for a bad future import or a
// symbol-table error.
ObjResult tables_of_tree(VirtualMachine& vm, ast::Mod tree, parser::SharedSource* source, void*) {
    FutureScan future;
    // An expression tree holds no statements, so it can have no future imports and the defaults
    // stand.
    if (tree.kind != ast::ModKind::Expression) {
        future = scan_future_imports(tree.module);
        // Unknown features are reported before any table is built. `from __future__ import braces`
        // gives "not a chance"; a name like foo gives "future feature foo is not defined".
        if (const ast::Alias* a = future.unknown) {
            std::string_view name = a->name.id.view();
            LocatedSyntaxError e;
            e.filename = source->name;
            e.error = parser::ParseErrorType::other(name == "braces" ? std::string("not a chance")
                                                                     : "future feature " + std::string(name) +
                                                                           " is not defined");
            // The range is that of the alias, so the error marks the feature name and not the
            // whole import statement.
            auto [start, end] = source_range_locations(source, a->range.start, a->range.end);
            e.start = start;
            e.end = end;
            e.range = a->range;
            return PyErr(compile_failure_to_exception(vm, CompileFailure(std::move(e)),
                                                      std::string_view(source->text), false));
        }
    }
    SymbolTableResult r = tree.kind == ast::ModKind::Expression
                              ? build_expression_symbol_table(*tree.expression.body, source->text, false,
                                                              vm.recursion_limit, false)
                              : build_module_symbol_table(tree.module, source->text,
                                                          future.annotations, vm.recursion_limit,
                                                          false);
    // Symbol-table errors pass through the compiler's own failure type, so they become exceptions
    // by the same route as the future-import error above.
    if (!r.ok()) {
        CompileFailure f = symbol_table_error_to_codegen_error(*r.error, source->name);
        return PyErr(compile_failure_to_exception(vm, std::move(f), std::string_view(source->text), false));
    }
    return table_tuple(vm, *r.table);
}

// _tables(source, filename, mode, /)
ObjResult symtable_tables(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef source = b.required();
    OwnedRef filename = b.required();
    OwnedRef mode = b.required();
    DZ_CHECK(b.finish());
    // filename and mode are read as text with no type check here; symtable() in the Python text
    // turns filename into a str and rejects a mode that is not one.
    std::string name(as_wtf8(filename.get()));
    std::string_view m = as_wtf8(mode.get());
    // Any text other than "eval" and "single" means exec, so this relies on symtable() to refuse
    // unknown modes first.
    CompileMode cmode = m == "eval" ? CompileMode::Eval : m == "single" ? CompileMode::Single : CompileMode::Exec;
    std::string text;
    if (is_str(source.get())) {
        text = std::string(as_wtf8(source.get()));
    } else {
        PyBuffer view;
        DZ_CHECK(get_contiguous_buffer(vm, source.get(), 0, view));
        std::string raw;
        append_buffer_bytes(view, raw);
        // Checked on the raw bytes so that the decoder does not see them. The second check below
        // covers str sources and nulls that decoding itself may produce.
        if (raw.find('\0') != std::string::npos)
            return new_exception_msg(vm, vm.ctx->exc_SyntaxError, "source code string cannot contain null bytes");
        DZ_TRY(text, decode_source_bytes(vm, raw, name, false));
    }
    if (text.find('\0') != std::string::npos)
        return new_exception_msg(vm, vm.ctx->exc_SyntaxError, "source code string cannot contain null bytes");
    CompileOptions opts;
    opts.recursion_limit = vm.recursion_limit;
    opts.digit_limit = vm.int_max_str_digits;
    // With this hook the compile result carries what tables_of_tree returned, so c.code below is
    // the tuple of the top scope and not a code object.
    opts.tree_consumer = &tables_of_tree;
    CompileResult c = compile_source(vm, text, cmode, name, opts, SourceForm::Text);
    if (!c.ok()) return PyErr(compile_failure_to_exception(vm, std::move(*c.failure), text, false));
    return std::move(c.code);
}

// _setup runs once and keeps _tables and the _row slot in closures, then both _tables and _setup
// are deleted from the module. Since Entry.__new__ raises, wrap makes entries through
// object.__new__ and turns child rows into entries from the inside out. Entry.id is the id of the
// stored row, so it stays the same for as long as the entry lives. DEF_BOUND is a sum of other
// flags: 2 + 4 + 128 + 1024 = 1158.
constexpr std::string_view kEntrySource = R"PY(
def _setup():
    ns = globals()

    class Entry:
        __slots__ = ("_row",)

        def __new__(cls, *args, **kwargs):
            raise TypeError("cannot create 'symtable entry' instances")

        def __repr__(self):
            if not isinstance(self, Entry):
                raise TypeError("unexpected payload for __repr__")
            return f"<{type(self).__name__} {self.name}({self.id}), line {self.lineno}>"

    def row_of(obj):
        # The properties refuse an object that is not an entry the way a
        # native payload read does.
        if not isinstance(obj, Entry):
            raise TypeError(f"Expected type 'symtable entry' but '{type(obj).__name__}' found.")
        return slot.__get__(obj)

    def prop(index):
        return property(lambda self: row_of(self)[index])

    Entry.varnames = prop(5)
    Entry.lineno = prop(2)
    Entry.symbols = prop(4)
    Entry.nested = prop(3)
    Entry.name = property(lambda self: str(row_of(self)[0]))
    Entry.type = prop(1)
    Entry.children = prop(6)
    Entry.id = property(lambda self: id(row_of(self)))
    Entry.__name__ = "symtable entry"
    Entry.__qualname__ = "symtable entry"
    Entry.__module__ = "_symtable"
    new_object = object.__new__
    slot = Entry._row

    def wrap(row):
        entry = new_object(Entry)
        kids = [wrap(child) for child in row[6]]
        slot.__set__(entry, (row[0], row[1], row[2], row[3], row[4], row[5], kids))
        return entry

    tables = _tables
    del ns["_tables"]


    def symtable(source, filename, mode, /):
        """The symbol table entry of the top scope of source, as the compiler
builds it; nested scopes are in its children."""
        if not isinstance(source, str):
            source = memoryview(source).tobytes()
        if isinstance(filename, bytes):
            import os
            filename = os.fsdecode(filename)
        elif not isinstance(filename, str):
            import os
            filename = os.fsdecode(os.fspath(filename))
        if not isinstance(mode, str):
            raise TypeError(f"symtable() argument 3 must be str, not {type(mode).__name__}")
        if mode not in ("exec", "eval", "single"):
            raise ValueError('mode must be "exec", "eval", or "single"')
        if (b"\0" if isinstance(source, bytes) else "\0") in source:
            raise SyntaxError("source code string cannot contain null bytes")
        try:
            return wrap(tables(source, filename, mode))
        except SyntaxError as e:
            e.filename = filename
            raise

    symtable.__qualname__ = "symtable"
    symtable.__doc__ = "Return symbol and scope dictionaries used internally by compiler."
    symtable.__module__ = "_symtable"
    ns["symtable entry"] = Entry
    ns["symtable"] = symtable
    consts = [("DEF_GLOBAL", 1), ("DEF_LOCAL", 2), ("DEF_PARAM", 4), ("DEF_NONLOCAL", 8), ("USE", 16),
              ("DEF_FREE_CLASS", 64), ("DEF_IMPORT", 128), ("DEF_ANNOT", 256), ("DEF_COMP_ITER", 512),
              ("DEF_TYPE_PARAM", 1024), ("DEF_COMP_CELL", 2048), ("DEF_BOUND", 1158), ("SCOPE_MASK", 15),
              ("LOCAL", 1), ("GLOBAL_EXPLICIT", 2), ("GLOBAL_IMPLICIT", 3), ("FREE", 4), ("CELL", 5),
              ("SCOPE_OFF", 12), ("TYPE_FUNCTION", 0), ("TYPE_CLASS", 1), ("TYPE_MODULE", 2),
              ("TYPE_ANNOTATION", 3), ("TYPE_TYPE_ALIAS", 4), ("TYPE_TYPE_PARAMETERS", 5),
              ("TYPE_TYPE_VARIABLE", 6)]
    for name, value in consts:
        ns[name] = value


_setup()
del _setup
)PY";

VoidResult symtable_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    CompileResult c = compile_source_with_defaults(vm, kEntrySource, CompileMode::Exec, "<_symtable>");
    if (!c.ok()) return PyErr(compile_failure_to_exception_plain(vm, std::move(*c.failure), kEntrySource));
    // The module's own dict serves as both globals and locals, so globals() in _setup is the
    // module namespace. _tables must already be in it at this point, or the text fails when it
    // looks the name up.
    DZ_TRY(OwnedRef globals, get_attr_str(vm, module, "__dict__"));
    // The result is of no use and is simply released; only a raised error matters.
    DZ_TRY(OwnedRef result, run_code_in_scope(vm, c.code.get(), globals.get(), globals.get()));
    return {};
}

// This entry is reachable by name only until the exec step removes it; afterwards symtable() holds
// the one reference it calls through.
const PyMethodDef kSymtableMethods[] = {
    {"_tables", &symtable_tables, methflags::FASTCALL | methflags::KEYWORDS,
     "_tables(source, filename, mode, /)\n--\n\nThe symbol tables of a source text as nested tuples."},
};

}  // namespace

// The 1 is the number of rows in kSymtableMethods. The exec step is essential here, as symtable(),
// the entry class and the constants come from it alone.
const PyModuleDef kSymtableModuleDef = {
    "_symtable", kSymtableMethods, 1, nullptr, nullptr, &symtable_module_exec,
};

}  // namespace dz
