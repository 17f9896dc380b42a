/*
 * Implements the storage and helpers behind the symbol table: the map from names to symbols, deep
 * copies of tables, private-name mangling, a text dump and source locations. SymbolMap keeps its
 * entries in insertion order and, once there are more than a few, a hash index of their positions.
 * Lookups use the index when it exists, additions extend or rebuild it, and removals rebuild it,
 * so entries_ and index_ must change together. Tables own their child tables, and both copying and
 * dumping recurse through them.
 */
#include "compiler/symtable/symtable.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>

#include "compiler/symtable/names.h"

namespace dz {

const char* scope_kind_name(ScopeKind k) {
    // Indexed by the enumerator's value without a range check, so the order must match ScopeKind
    // and a new kind needs an entry here.
    static const char* const names[] = {"Module",        "Class",         "Function",   "AsyncFunction",
                                        "Lambda",        "Comprehension", "TypeParams", "Annotation",
                                        "TypeAlias",     "TypeVariable"};
    return names[uint8_t(k)];
}

const char* symbol_scope_name(SymbolScope s) {
    static const char* const names[] = {"Unknown", "Local", "GlobalExplicit",
                                        "GlobalImplicit", "Free", "Cell"};
    return names[uint8_t(s)];
}

// ---- SymbolMap --------------------------------------------------------------

namespace {

// Up to this many entries a plain scan is used and index_ stays empty; the ninth entry builds the
// index.
constexpr size_t kIndexThreshold = 8;

uint64_t process_seed() {
    // Drawn once per process so that the layout of the index is not
    // predictable from the names alone.
    static const uint64_t seed = [] {
        uint64_t s = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        s ^= uint64_t(reinterpret_cast<uintptr_t>(&s));
        return s * 0x9E3779B97F4A7C15ull;
    }();
    return seed;
}

// Mixes the bytes in one at a time, then folds high bits into low ones, since the callers keep
// only the low bits as the slot. The value differs between runs, but entries_ keeps insertion
// order, so iteration does not depend on it.
uint64_t hash_name(std::string_view s) {
    uint64_t h = process_seed() ^ 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h;
}

}  // namespace

void SymbolMap::rebuild_index() {
    index_.clear();
    if (entries_.size() <= kIndexThreshold) return;
    // The capacity is a power of two, so a mask can replace the modulo, and at least twice the
    // entry count, so probes reach an empty slot. Nine entries need 18 slots and get 32.
    size_t cap = 16;
    while (cap < entries_.size() * 2) cap <<= 1;
    index_.assign(cap, 0);
    for (uint32_t i = 0; i < entries_.size(); ++i) index_insert(i);
}

void SymbolMap::index_insert(uint32_t pos) {
    // Needs a non-empty index with a free slot. Slots hold the position plus one, because 0 marks
    // an empty slot.
    size_t mask = index_.size() - 1;
    size_t slot = hash_name(name_text(entries_[pos].name)) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = pos + 1;
}

const Symbol* SymbolMap::find(std::string_view name) const {
    if (index_.empty()) {
        for (const Symbol& s : entries_)
            if (name_text(s.name) == name) return &s;
        return nullptr;
    }
    size_t mask = index_.size() - 1;
    // The probe ends at the first empty slot. That works because slots are not cleared one by one:
    // remove_if_named rebuilds the whole index.
    for (size_t slot = hash_name(name) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
        const Symbol& s = entries_[index_[slot] - 1];
        if (name_text(s.name) == name) return &s;
    }
    return nullptr;
}

Symbol* SymbolMap::find(std::string_view name) {
    return const_cast<Symbol*>(static_cast<const SymbolMap*>(this)->find(name));
}

Symbol& SymbolMap::find_or_add(const ast::Name& name) {
    if (Symbol* s = find(name_text(name))) return *s;
    entries_.push_back(Symbol{name, {}, 0, SymbolScope::Unknown});
    // With 32 slots the 16th entry is inserted directly; the 17th would fill more than half, so
    // the index is rebuilt with 64.
    if (!index_.empty() && entries_.size() * 2 <= index_.size())
        index_insert(uint32_t(entries_.size() - 1));
    else if (entries_.size() > kIndexThreshold)
        rebuild_index();
    return entries_.back();
}

void SymbolMap::remove_if_named(const std::vector<ast::Name>& names) {
    if (names.empty()) return;
    // Compacts in place and keeps the order: dropping b from a, b, c, d moves c to position 1 and
    // d to 2. A Symbol reference taken before this call may afterwards name another symbol.
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        bool drop = false;
        for (const ast::Name& n : names)
            if (name_text(n) == name_text(entries_[i].name)) { drop = true; break; }
        if (!drop) {
            if (out != i) entries_[out] = std::move(entries_[i]);
            ++out;
        }
    }
    entries_.resize(out);
    // Positions have shifted, so the old index is useless. With eight entries or fewer left, the
    // map goes back to plain scans.
    rebuild_index();
}

// ---- SymbolTable ------------------------------------------------------------

static void clone_list(const std::vector<std::unique_ptr<SymbolTable>>& from,
                       std::vector<std::unique_ptr<SymbolTable>>& to) {
    to.reserve(from.size());
    // Every pointer in the list must be non-null, as it is dereferenced unchecked.
    for (const auto& t : from) to.push_back(t->clone());
}

std::unique_ptr<SymbolTable> SymbolTable::clone() const {
    // Copied field by field, so a new field of SymbolTable must be added here or the copy keeps
    // its default. The id and the cursors are copied as well: the copy has the same id and resumes
    // where the original stands.
    auto t = std::make_unique<SymbolTable>();
    t->symbols = symbols;
    t->mangle_set = mangle_set;
    t->name = name;
    t->scope_info = scope_info;
    clone_list(children, t->children);
    clone_list(kept_annotation_tables, t->kept_annotation_tables);
    clone_list(inlined_comprehensions, t->inlined_comprehensions);
    t->varnames = varnames;
    t->line = line;
    t->id = id;
    t->kept_annotation_cursor = kept_annotation_cursor;
    t->inlined_comprehension_cursor = inlined_comprehension_cursor;
    t->child_cursor = child_cursor;
    if (annotation_block) t->annotation_block = annotation_block->clone();
    t->nested = nested;
    t->is_method = is_method;
    t->needs_class_cell = needs_class_cell;
    t->needs_class_dict = needs_class_dict;
    t->can_see_class_scope = can_see_class_scope;
    t->generator = generator;
    t->coroutine = coroutine;
    t->annotations_used = annotations_used;
    t->in_unevaluated_annotation = in_unevaluated_annotation;
    t->inlined = inlined;
    t->assignment_annotation_block = assignment_annotation_block;
    t->has_conditional_annotations = has_conditional_annotations;
    t->future_annotations = future_annotations;
    t->kind = kind;
    return t;
}

// ---- Mangling ---------------------------------------------------------------

ast::Name mangle_name(const ast::Name* class_name, const std::optional<std::vector<ast::Name>>& mangle_set,
                 const ast::Name& name) {
    if (!class_name) return name;
    std::string_view n = name_text(name);
    // With a set present only the names listed in it are mangled; without one every name is a
    // candidate.
    if (mangle_set) {
        bool listed = false;
        for (const ast::Name& m : *mangle_set)
            if (name_text(m) == n) { listed = true; break; }
        if (!listed) return name;
    }
    if (n.size() < 2 || n[0] != '_' || n[1] != '_') return name;
    // Names such as `__init__` stay as they are, and so does a bare `__`.
    if (n.ends_with("__")) return name;
    // A dotted name, as in `import __a.b`, is left unmangled.
    if (n.find('.') != std::string_view::npos) return name;
    // Leading underscores of the class name are dropped: `__x` in class `_Foo` becomes `_Foo__x`.
    std::string_view cls = name_text(*class_name);
    while (!cls.empty() && cls[0] == '_') cls.remove_prefix(1);
    // A class named only with underscores leaves nothing to prefix, so the name is unchanged.
    if (cls.empty()) return name;
    std::string out;
    out.reserve(1 + cls.size() + n.size());
    out += '_';
    out += cls;
    out += n;
    return make_name(out);
}

// ---- Debug text -------------------------------------------------------------

static void debug_text(const SymbolTable& t, int depth, std::string& out) {
    std::string pad(size_t(depth) * 2, ' ');
    out += fmt::format("{}{} {} line={} id={}", pad, scope_kind_name(t.kind), name_text(t.name),
                       t.line, t.id);
    if (t.inlined) out += " inlined";
    if (t.generator) out += " generator";
    if (t.coroutine) out += " coroutine";
    if (t.needs_class_cell) out += " class_cell";
    if (t.needs_class_dict) out += " class_dict";
    if (t.can_see_class_scope) out += " sees_class";
    out += '\n';
    for (const Symbol& s : t.symbols)
        out += fmt::format("{}  - {} {:#x} {}\n", pad, name_text(s.name), s.flags,
                           symbol_scope_name(s.scope));
    // Only children and the annotation block are printed; the kept annotation tables and inlined
    // comprehensions are left out.
    for (const auto& c : t.children) debug_text(*c, depth + 1, out);
    if (t.annotation_block) debug_text(*t.annotation_block, depth + 1, out);
}

std::string symbol_table_debug_text(const SymbolTable& table) {
    std::string out;
    debug_text(table, 0, out);
    return out;
}

}  // namespace dz

namespace dz {

static void line_col_in_text(std::string_view source, uint32_t offset, uint32_t& line, uint32_t& col) {
    // An offset past the end is treated as the end of the text.
    if (offset > source.size()) offset = uint32_t(source.size());
    uint32_t l = 1, start = 0;
    for (uint32_t i = 0; i < offset; ++i) {
        char c = source[i];
        if (c == '\n' || (c == '\r' && !(i + 1 < source.size() && source[i + 1] == '\n'))) {
            ++l;
            start = i + 1;
        }
    }
    line = l;
    // Columns start at 1 and count bytes, so a two-byte UTF-8 character advances the column by
    // two.
    col = offset - start + 1;
}

SymbolLocation location_for_range(std::string_view source, ast::TextRange r) {
    SymbolLocation loc;
    // Each end is found by a scan from the start of the text, so the cost grows with the offset. A
    // range 0 to 4 on the first line gives columns 1 and 5.
    line_col_in_text(source, r.start, loc.line, loc.column);
    line_col_in_text(source, r.end, loc.end_line, loc.end_column);
    return loc;
}

}  // namespace dz
