/*
 * Decides the scope of the symbols in a finished table tree with one recursive walk, analyze. The
 * children and annotation block of a table are analysed first, while the symbols of the enclosing
 * scopes stay reachable through a shared Stack, so that a child can look up names it does not bind
 * and leave pass-through entries in the scopes between. Back in the parent, inlined comprehensions
 * are merged in, and a bound name becomes a cell where a child took it as free. The names still
 * free are handed up to the caller. The first error ends the walk.
 */
#include "compiler/symtable/analysis.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "compiler/symtable/names.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

// Native stack kept in reserve by the analysis; nesting of scopes is bounded
// by the builder's depth limit, this only guards an oversized limit.
constexpr size_t kStackReserve = 64 * 1024;

// is_transparent, together with equal_to<>, lets a map keyed by owned strings be searched with a
// string_view, without a temporary string per lookup. A string and a view of the same text hash
// alike by the standard.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Ordered set of names. A removed name leaves an empty slot in the order, so
// removal costs no shifting; the slots are skipped when the names are read.
class NameSet {
public:
    bool contains(std::string_view n) const { return slots_.find(n) != slots_.end(); }
    // The slot number is read before the push, so it is the position the name then gets; a name
    // already present keeps its place. Add a and b, remove a and add it again: the order holds an
    // empty slot, b, a, and the map has b at 1 and a at 2. An empty name must not be added, since
    // it reads like a removed slot.
    void add(const ast::Name& n) {
        if (slots_.try_emplace(std::string(name_text(n)), uint32_t(order_.size())).second) order_.push_back(n);
    }
    bool remove(std::string_view n) {
        auto it = slots_.find(n);
        if (it == slots_.end()) return false;
        order_[it->second] = ast::Name();
        slots_.erase(it);
        return true;
    }
    void add_all(const NameSet& o) {
        for (const ast::Name& n : o.order_)
            if (!n.empty()) add(n);
    }
    template <class F>
    void for_each(F&& f) const {
        for (const ast::Name& n : order_)
            if (!n.empty()) f(n);
    }

private:
    std::vector<ast::Name> order_;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> slots_;
};

// One open scope on the path from the root to the table being analysed. The pointer leads to a
// local map of a running analyze call, so the entry must be popped before that map is moved back
// into its table.
struct Enclosing {
    SymbolMap* symbols;
    ScopeKind kind;
    bool assignment_annotation_block;
};

using Stack = std::vector<Enclosing>;

bool is_function_like(ScopeKind k) {
    return k == ScopeKind::Function || k == ScopeKind::AsyncFunction || k == ScopeKind::Lambda;
}

// A class supplies these names itself: the search through the enclosing scopes stops at a class
// for them, and analyze takes them out of the free names there and sets a flag on the table
// instead.
bool is_class_implicit(std::string_view n) {
    return n == "__class__" || n == "__classdict__" || n == "__conditional_annotations__";
}

SymbolTableError located(std::string message, const Symbol& s) {
    return SymbolTableError{std::move(message), s.location};
}

// The search outward answers None, Free or GlobalImplicit; the search in the children answers
// None, Cell or GlobalExplicit.
enum class Found { None, Free, GlobalImplicit, GlobalExplicit, Cell };

// Walks outward to the nearest binding that a nested scope can capture. For x bound in f and read
// in h, with g between them, the stack is module, f, g: the search stops at index 1, and g at
// index 2 gets a Free entry so that it hands x on. Ordinary bindings in classes and modules are
// passed over; a name bound nowhere else gives None.
Found find_binding_in_enclosing_scopes(Stack& stack, const ast::Name& name, ScopeKind kind,
                                       bool assignment_block) {
    std::string_view n = name_text(name);
    size_t binding = 0;
    Found answer = Found::None;
    for (size_t i = stack.size(); i-- > 0;) {
        Enclosing& e = stack[i];
        if (e.kind == ScopeKind::Module) continue;
        if (e.kind == ScopeKind::Class) {
            if (is_class_implicit(n)) {
                answer = Found::Free;
                binding = i;
                break;
            }
            continue;
        }
        // The annotation block of assignments in a function does not see that function's own
        // names, so the scope right around it is passed over.
        if (kind == ScopeKind::Annotation && assignment_block && i == stack.size() - 1 &&
            is_function_like(e.kind))
            continue;
        const Symbol* s = e.symbols->find(n);
        if (!s || s->scope == SymbolScope::GlobalImplicit) continue;
        // This scope sends the name to the module, so a binding further out must not be captured.
        if (s->scope == SymbolScope::GlobalExplicit) return Found::GlobalImplicit;
        if (s->flags & DEF_BOUND) {
            answer = Found::Free;
            binding = i;
            break;
        }
    }
    if (answer != Found::Free) return Found::None;
    // The scopes between the binding and the scope being analysed pass the
    // name through.
    for (size_t i = binding + 1; i < stack.size(); ++i) {
        Enclosing& e = stack[i];
        if (e.kind == ScopeKind::Class) {
            // A class that has the name itself keeps its own scope for it and gets the flag on
            // top. If f binds x, a class in f assigns x and a method reads x, the method takes x
            // from f, and the flag on the class entry tells f to make a cell.
            Symbol* s = e.symbols->find(n);
            if (s) {
                s->flags |= DEF_FREE_CLASS;
            } else {
                Symbol& added = e.symbols->find_or_add(name);
                added.scope = SymbolScope::Free;
                added.flags = DEF_FREE_CLASS;
            }
            continue;
        }
        if (is_function_like(e.kind) && (n == "__classdict__" || n == "__conditional_annotations__"))
            continue;
        if (!e.symbols->find(n)) e.symbols->find_or_add(name).scope = SymbolScope::Free;
    }
    return Found::Free;
}

// The verdict of one child's symbol on a name bound in the parent: Cell when
// the child takes it as free, GlobalExplicit when a child of the module
// declares it global, None to look on in the next child.
Found child_symbol_verdict(size_t depth, const Symbol& s, ScopeKind kind) {
    // Variables of a class body are not captured by nested scopes, so a class gets None here and
    // its name stays local.
    if (s.scope == SymbolScope::Free) return kind != ScopeKind::Class ? Found::Cell : Found::None;
    if (kind != ScopeKind::Module && (s.flags & DEF_FREE_CLASS))
        return kind != ScopeKind::Class ? Found::Cell : Found::None;
    if (s.scope == SymbolScope::GlobalExplicit && depth == 0) return Found::GlobalExplicit;
    return Found::None;
}

// The depth is the number of scopes enclosing the parent, 0 for the module. The children of an
// inlined child are asked at the same depth, as if they stood in its place.
Found find_cell_in_children(size_t depth, const std::vector<std::unique_ptr<SymbolTable>>& children,
                            std::string_view name, ScopeKind kind) {
    for (const auto& child : children) {
        if (child->inlined) {
            Found f = find_cell_in_children(depth, child->children, name, kind);
            if (f != Found::None) return f;
            continue;
        }
        const Symbol* s = child->symbols.find(name);
        if (!s) continue;
        Found f = child_symbol_verdict(depth, *s, kind);
        if (f != Found::None) return f;
    }
    return Found::None;
}

// The answers of find_cell_in_children for every name at once: made for a
// scope with many children, so that deciding each of its names costs one
// lookup instead of one per child. The children are analysed and no longer
// change while it is used.
class ChildCellIndex {
public:
    // The index is built for more than this many children: with 8 they are asked one by one, with
    // 9 the map is made.
    static constexpr size_t kMinChildren = 8;

    ChildCellIndex(size_t depth, const std::vector<std::unique_ptr<SymbolTable>>& children, ScopeKind kind) {
        fill(depth, children, kind);
    }
    Found find(std::string_view name) const {
        auto it = first_.find(name);
        return it == first_.end() ? Found::None : it->second;
    }

private:
    void fill(size_t depth, const std::vector<std::unique_ptr<SymbolTable>>& children, ScopeKind kind) {
        for (const auto& child : children) {
            if (child->inlined) {
                fill(depth, child->children, kind);
                continue;
            }
            for (const Symbol& s : child->symbols) {
                Found f = child_symbol_verdict(depth, s, kind);
                // The first child with a verdict decides.
                if (f != Found::None) first_.try_emplace(name_text(s.name), f);
            }
        }
    }
    // The views point into the names of the children's symbols, so those tables must stay
    // unchanged and outlive the index.
    std::unordered_map<std::string_view, Found> first_;
};

// Whether some child of q takes a name as free; with many children the free
// names are gathered once.
class ChildFree {
public:
    explicit ChildFree(const SymbolTable& q) : q_(q), indexed_(q.children.size() > ChildCellIndex::kMinChildren) {
        if (!indexed_) return;
        for (const auto& c : q.children)
            for (const Symbol& s : c->symbols)
                if (s.scope == SymbolScope::Free) names_.insert(name_text(s.name));
    }
    bool has(std::string_view name) const {
        if (indexed_) return names_.count(name) != 0;
        for (const auto& c : q_.children) {
            const Symbol* s = c->symbols.find(name);
            if (s && s->scope == SymbolScope::Free) return true;
        }
        return false;
    }

private:
    const SymbolTable& q_;
    bool indexed_;
    std::unordered_set<std::string_view> names_;
};

// Merges the inlined comprehension q into t.
void merge_inlined(SymbolTable& t, SymbolTable& q, NameSet& q_free, NameSet& inlined_cells) {
    // The symbols of q already have their scopes, and t takes them over where it has nothing of
    // its own. For a list comprehension over x in a function without x, the function gains x as
    // Local. If q had x as a cell, the name also goes into inlined_cells, from which analyze makes
    // the function's x a cell.
    std::vector<ast::Name> removed;
    const ChildFree child_free(q);
    for (size_t i = 0; i < q.symbols.size(); ++i) {
        Symbol x = q.symbols[i];
        if (x.flags & DEF_PARAM) continue;
        std::string_view n = name_text(x.name);
        if ((x.flags & DEF_COMP_CELL) || x.scope == SymbolScope::Cell) inlined_cells.add(x.name);
        SymbolScope w = x.scope;
        // Inside a class these names cannot stay free in the merged code, so they turn into
        // implicit globals. They stay in q_free if a child of q still needs them from the class.
        if (t.kind == ScopeKind::Class && w == SymbolScope::Free && is_class_implicit(n)) {
            if (!child_free.has(n)) q_free.remove(n);
            removed.push_back(x.name);
            w = SymbolScope::GlobalImplicit;
        }
        Symbol* mine = t.symbols.find(n);
        if (!mine) {
            Symbol& added = t.symbols.find_or_add(x.name);
            added.flags = x.flags;
            added.location = x.location;
            added.scope = w;
            mine = &added;
        } else if ((mine->flags & ~DEF_FREE_CLASS) == 0) {
            // The entry in t is bare, without bits or marked just as passing the name through, so
            // the comprehension's scope applies. An entry with bits of its own keeps its scope.
            mine->scope = w;
            mine->flags |= x.flags;
        }
        if (t.kind != ScopeKind::Class && (mine->flags & DEF_BOUND) && !child_free.has(n))
            q_free.remove(n);
    }
    q.symbols.remove_if_named(removed);
}

// Settles one symbol after the children of its table are done. The stack holds the enclosing
// scopes without t itself, so it is empty for the module. A bound name is settled by what the
// children do with it, an unbound one by the enclosing scopes; a scope preset by the builder is
// kept, and for nonlocal names also checked.
std::optional<SymbolTableError> decide_symbol(SymbolTable& t, size_t index, Stack& stack,
                                              const SymbolMap* class_entry, const ChildCellIndex* cells) {
    Symbol& s = t.symbols[index];
    const ScopeKind k = t.kind;
    std::string_view n = name_text(s.name);
    if ((s.flags & DEF_GLOBAL) && (s.flags & DEF_NONLOCAL))
        return located(fmt::format("name '{}' is nonlocal and global", n), s);
    if (s.scope == SymbolScope::Unknown) {
        if (s.flags & DEF_BOUND) {
            if ((k == ScopeKind::Module || k == ScopeKind::Class) && (s.flags & DEF_COMP_CELL)) {
                s.scope = SymbolScope::Local;
            } else {
                Found f = cells ? cells->find(n) : find_cell_in_children(stack.size(), t.children, n, k);
                s.scope = f == Found::Cell             ? SymbolScope::Cell
                          : f == Found::GlobalExplicit ? SymbolScope::GlobalExplicit
                                                       : SymbolScope::Local;
            }
            return std::nullopt;
        }
        // Scopes that can see a class ask it first. The search outward skips classes, so without
        // this step a name bound in the class could be taken from a function around it.
        if (class_entry) {
            if (const Symbol* c = class_entry->find(n)) {
                if (c->flags & DEF_GLOBAL) {
                    s.scope = SymbolScope::GlobalExplicit;
                    return std::nullopt;
                }
                if ((c->flags & DEF_BOUND) && c->scope != SymbolScope::Free) {
                    s.scope = SymbolScope::GlobalImplicit;
                    return std::nullopt;
                }
            }
        }
        ast::Name name = s.name;  // the lookup below may add symbols to other scopes only
        Found f = find_binding_in_enclosing_scopes(stack, name, k, t.assignment_annotation_block);
        t.symbols[index].scope = f == Found::Free ? SymbolScope::Free : SymbolScope::GlobalImplicit;
        return std::nullopt;
    }
    if (s.scope == SymbolScope::Free && (s.flags & DEF_NONLOCAL)) {
        if (stack.empty())
            return located(fmt::format("nonlocal {} defined at place without an enclosing scope", n), s);
        ast::Name name = s.name;
        SymbolLocation loc = s.location;
        // With one enclosing scope there is just the module, whose names cannot be the target of
        // nonlocal.
        if (stack.size() == 1 ||
            find_binding_in_enclosing_scopes(stack, name, k, t.assignment_annotation_block) != Found::Free)
            return SymbolTableError{fmt::format("no binding for nonlocal '{}' found", name_text(name)), loc};
        for (size_t i = stack.size(); i-- > 0;) {
            const Symbol* e = stack[i].symbols->find(name_text(name));
            if (!e) continue;
            // Tested before the break below because the builder marks a type parameter with
            // DEF_LOCAL as well.
            if (e->flags & DEF_TYPE_PARAM)
                return SymbolTableError{
                    fmt::format("nonlocal binding not allowed for type parameter '{}'", name_text(name)),
                    loc};
            if (e->flags & (DEF_LOCAL | DEF_PARAM | DEF_IMPORT)) break;
        }
    }
    return std::nullopt;
}

struct ChildResult {
    NameSet free;
    bool inlined;
};

// Analyses t and its subtree and puts the names it needs from outside into result. The stack is
// the same on entry and on success; after an error it is left as it is.
std::optional<SymbolTableError> analyze(SymbolTable& t, Stack& stack, const SymbolMap* class_entry,
                                        NameSet& result) {
    if (stack_remaining() < kStackReserve)
        return SymbolTableError{std::string(kCompileRecursionMessage), {}};

    // The children reach the symbols through a pointer to this local map. On an error the table
    // keeps an empty map, and the builder drops the whole tree.
    SymbolMap symbols = std::move(t.symbols);
    t.symbols = SymbolMap();

    std::optional<SymbolMap> own_entry;
    const SymbolMap* entry_for_children = class_entry;
    if (t.kind == ScopeKind::Class) {
        bool sees = t.annotation_block && t.annotation_block->can_see_class_scope;
        for (const auto& c : t.children) sees = sees || c->can_see_class_scope;
        // A copy is taken because children may add pass-through entries to the live map; they must
        // be judged against the class as it was on entry.
        if (sees) own_entry = symbols;
        entry_for_children = own_entry ? &*own_entry : nullptr;
    }

    stack.push_back(Enclosing{&symbols, t.kind, t.assignment_annotation_block});
    std::vector<ChildResult> results(t.children.size());
    for (size_t i = 0; i < t.children.size(); ++i) {
        SymbolTable& c = *t.children[i];
        results[i].inlined = c.inlined;
        if (auto err = analyze(c, stack, c.can_see_class_scope ? entry_for_children : nullptr,
                               results[i].free))
            return err;
    }
    NameSet block_free;
    if (t.annotation_block) {
        SymbolTable& b = *t.annotation_block;
        if (auto err = analyze(b, stack, b.can_see_class_scope ? entry_for_children : nullptr,
                               block_free))
            return err;
    }
    stack.pop_back();
    t.symbols = std::move(symbols);

    NameSet children_free, inlined_cells;
    // Merging comes before the union, since it takes names that t now binds out of the child's
    // free names.
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].inlined) merge_inlined(t, *t.children[i], results[i].free, inlined_cells);
        children_free.add_all(results[i].free);
    }
    if (t.kind == ScopeKind::Class) children_free.add_all(block_free);

    // Inlined comprehensions leave the children; their own children take
    // their place.
    bool any_inlined = false;
    for (const auto& c : t.children) any_inlined = any_inlined || c->inlined;
    if (any_inlined) {
        std::vector<std::unique_ptr<SymbolTable>> kept;
        kept.reserve(t.children.size());
        for (std::unique_ptr<SymbolTable>& c : t.children) {
            if (!c->inlined) {
                kept.push_back(std::move(c));
                continue;
            }
            // Children a, q, b, where q holds g1 and g2, become a, g1, g2, b, so the order is
            // kept.
            std::unique_ptr<SymbolTable> q = std::move(c);
            for (auto& g : q->children) kept.push_back(std::move(g));
            q->children.clear();
            std::vector<std::unique_ptr<SymbolTable>> nested = std::move(q->inlined_comprehensions);
            q->inlined_comprehensions.clear();
            t.inlined_comprehensions.push_back(std::move(q));
            for (auto& n : nested) t.inlined_comprehensions.push_back(std::move(n));
        }
        t.children = std::move(kept);
    }

    // Set before the scopes are decided, as decide_symbol reads this bit to keep such names local
    // in a module or class.
    for (Symbol& s : t.symbols)
        if (inlined_cells.contains(name_text(s.name))) s.flags |= DEF_COMP_CELL;

    const bool function_like = t.kind != ScopeKind::Module && t.kind != ScopeKind::Class;
    std::optional<ChildCellIndex> cells;
    if (t.children.size() > ChildCellIndex::kMinChildren) cells.emplace(stack.size(), t.children, t.kind);
    for (size_t i = 0; i < t.symbols.size(); ++i) {
        if (auto err = decide_symbol(t, i, stack, class_entry, cells ? &*cells : nullptr)) return err;
        const Symbol& s = t.symbols[i];
        // A cell made here satisfies the children, so the name is not asked for further out.
        if (s.scope == SymbolScope::Cell && function_like) children_free.remove(name_text(s.name));
        if (s.scope == SymbolScope::Free || (s.flags & DEF_FREE_CLASS)) children_free.add(s.name);
    }
    if (function_like)
        for (Symbol& s : t.symbols)
            if (s.scope == SymbolScope::Local && inlined_cells.contains(name_text(s.name)))
                s.scope = SymbolScope::Cell;

    // The class answers these requests itself; the flags record that a nested scope asked for
    // them.
    if (t.kind == ScopeKind::Class) {
        if (children_free.remove("__class__")) t.needs_class_cell = true;
        if (children_free.remove("__classdict__")) t.needs_class_dict = true;
        if (children_free.remove("__conditional_annotations__")) t.has_conditional_annotations = true;
    }
    // The bit makes child_symbol_verdict in the parent count this entry as taking the name, even
    // if its own scope is not Free.
    if (t.kind == ScopeKind::Class || t.can_see_class_scope)
        children_free.for_each([&](const ast::Name& n) {
            if (Symbol* s = t.symbols.find(name_text(n))) s->flags |= DEF_FREE_CLASS;
        });

    result = std::move(children_free);
    return std::nullopt;
}

}  // namespace

std::optional<SymbolTableError> analyze_symbol_tables(SymbolTable& root) {
    Stack stack;
    NameSet free;
    return analyze(root, stack, nullptr, free);
}

}  // namespace dz
