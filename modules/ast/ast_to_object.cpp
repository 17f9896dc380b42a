// The parser's tree as `_ast` node objects (the road of ast.parse).
//
// Every node is made without running its class's __new__ or __init__: the
// fields go straight into a fresh instance dict in `_fields` order, then the
// four location attributes for located classes. Columns are UTF-8 byte
// offsets into the line. Override fields (`runtime_*`), which only trees
// read from node objects carry, replace the parsed field they mirror.
#include <initializer_list>
#include <unordered_map>
#include <string>
#include <vector>

#include "compiler/codegen/constant.h"
#include "compiler/parser/compiler_strings.h"
#include "modules/ast/ast_convert.h"
#include "runtime/core_types/core_types.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "vm/exceptions/warnings.h"

namespace dz {

using namespace ast;

namespace {

// One field of a node on its way into the instance dict. The value is owned here until the call to
// make that receives it is over, so the dict store has to keep a reference of its own.
struct F {
    const char* name;
    OwnedRef value;
};

// The converter for one tree. Its methods recurse over the parsed nodes, build child objects first
// and hand them to make, which creates the parent. They return plain OwnedRefs with no error
// channel, so a failure that can't be expressed stops the process through fatal_fault. The parsed
// nodes are taken by non-const reference, and collect does write to them.
struct ToPy {
    VirtualMachine& vm;
    // A view of the source, not a copy: the buffer behind it must outlive the converter.
    // Locations, debug text, format specifiers and the text of t-string fields are all cut from
    // it.
    std::string_view text;
    const parser::LineStartIndex* index = nullptr;
    // A plain pointer without a reference. The caller keeps the dict alive for as long as the
    // converter runs, as the entry points at the end do with their local `classes`.
    ObjectHeader* classes = nullptr;  // the _ast module's private name -> class dict

    // Classes, singletons and field names by the address of their literal
    // name, looked up once per conversion (the text is checked too).
    struct Cached {
        // The text the entry was filled for, as a view of the caller's name. Names passed to cls,
        // singleton and make therefore need static storage, which string literals have; a view of
        // a temporary buffer would dangle in the cache.
        std::string_view name;
        OwnedRef obj;
    };
    // Two caches because the same name can stand for two things: "Load" maps to the class in one
    // and to its shared instance in the other. References to entries stay valid when an
    // unordered_map rehashes, so cls and singleton may hold one across further work.
    std::unordered_map<const char*, Cached> class_cache, singleton_cache;
    // The string objects are held as plain pointers, so this cache counts on interned strings
    // staying alive at least as long as the converter.
    std::unordered_map<const char*, std::pair<std::string_view, ObjectHeader*>> key_cache;

    // Finds the class for a node name, going to the classes dict when the literal's address is new
    // or its text differs from the cached one. A missing class is fatal, since the names come from
    // this code and not from user input.
    OwnedRef cls(std::string_view name) {
        Cached& c = class_cache[name.data()];
        if (!c.obj || c.name != name) {
            c.obj = dict_get_str(classes, name);
            if (!c.obj) fatal_fault("node class missing");
            c.name = name;
        }
        // The cache keeps its own reference and the caller gets a second one, which make moves
        // into the new instance.
        return c.obj.clone();
    }
    OwnedRef none() { return OwnedRef::borrow(vm.ctx->none_value); }

    // Line and byte column of an offset.
    std::pair<uint32_t, uint32_t> loc(uint32_t off) {
        if (text.empty() || !index) return {1, 0};
        const std::vector<uint32_t>& ls = index->line_starts;
        // Offsets past the end are clamped to the end, so the subtraction below can't reach beyond
        // the text.
        if (off > text.size()) off = uint32_t(text.size());
        uint32_t line = parser::line_number_for_offset(ls.data(), ls.size(), off);
        return {line, off - ls[line - 1]};
    }

    // Puts one value into an instance dict under an interned key. The first use of a key literal
    // interns it and later uses with the same address and text skip that step. Insertion order is
    // what gives the dict its `_fields` order, so callers must pass fields in that order.
    void store(ObjectHeader* d, const char* key, ObjectHeader* v) {
        auto& k = key_cache[key];
        if (!k.second || k.first != key) k = {key, intern_str(key)};
        if (dict_set_item(vm, d, k.second, v).is_err()) fatal_fault("node field store");
    }

    // The one place where node instances are created. A braced initializer list is evaluated left
    // to right, so children written inline in a call are converted in the order they are listed. A
    // null range means a node without location attributes, such as arguments, comprehension or
    // Module.
    OwnedRef make(std::string_view name, std::initializer_list<F> fields, const TextRange* range) {
        OwnedRef c = cls(name);
        OwnedRef dict = new_dict_object();
        for (const F& f : fields) store(dict.get(), f.name, f.value.get());
        if (range) {
            // Both ends go through loc separately, since a node may start on one line and end on
            // another. The end is exclusive: a name "ab" at the start of a line has col_offset 0
            // and end_col_offset 2.
            auto [l1, c1] = loc(range->start);
            auto [l2, c2] = loc(range->end);
            OwnedRef a = new_int_u32(l1), b = new_int_u32(c1), d = new_int_u32(l2), e = new_int_u32(c2);
            store(dict.get(), "lineno", a.get());
            store(dict.get(), "col_offset", b.get());
            store(dict.get(), "end_lineno", d.get());
            store(dict.get(), "end_col_offset", e.get());
        }
        // The class reference and the finished dict both move into the instance. Tracking by the
        // collector starts after that, when the object is complete.
        OwnedRef obj = alloc_plain_instance(std::move(c), std::move(dict));
        gc_track(obj.get());
        return obj;
    }

    // Returns the shared instance of a class without fields, such as Load or Add, so that many
    // nodes can point to one object. The instance is read from the class attribute `_instance` and
    // cached from then on.
    OwnedRef singleton(std::string_view name) {
        Cached& s = singleton_cache[name.data()];
        if (s.obj && s.name == name) return s.obj.clone();
        OwnedRef c = cls(name);
        OwnedRef inst = type_lookup(c.get(), intern_str("_instance"));
        // A class without `_instance` gets a fresh node instead. That node isn't cached, so the
        // next request looks the attribute up again and makes another one.
        if (!inst) return make(name, {}, nullptr);
        s = {name, inst.clone()};
        return inst;
    }

    // Identifiers become interned strings, so repeated names in a tree share one object.
    OwnedRef ident(const Name& n) { return OwnedRef::borrow(intern_str(n.view())); }
    OwnedRef ident(const Identifier& n) { return ident(n.id); }
    // An absent name becomes None, as for `import a` without `as` or a bare `except:`.
    OwnedRef opt_ident(const std::optional<Identifier>& n) { return n ? ident(*n) : none(); }

    // Converts a sequence in order into a Python list of the same length. Elements are taken by
    // mutable reference because the converters behind fn take them that way.
    template <class List, class Fn>
    OwnedRef list(List& items, Fn fn) {
        std::vector<OwnedRef> out;
        out.reserve(items.size());
        for (auto& x : items) out.push_back(fn(x));
        return new_list_object(std::move(out));
    }
    // Like list, but for override lists, whose entries are boxes that may be null. A null entry
    // becomes None and keeps its place, so positions still match those of any parallel list.
    template <class T, class Fn>
    OwnedRef runtime_list(RuntimeList<T>& items, Fn fn) {
        std::vector<OwnedRef> out;
        out.reserve(items->size());
        for (Box<T>& x : *items) out.push_back(x ? fn(*x) : none());
        return new_list_object(std::move(out));
    }

    // The override list wins whenever it is present. The test is for presence and not for length,
    // so an empty override gives an empty list even when the parsed vector has elements.
    OwnedRef exprs(std::vector<Expr>& v, RuntimeList<Expr>& rt) {
        if (rt) return runtime_list(rt, [&](Expr& e) { return expr(e); });
        return list(v, [&](Expr& e) { return expr(e); });
    }
    // The same choice between override and parsed list as exprs makes, for statement bodies.
    OwnedRef stmts(ThinNodeList<Stmt>& v, RuntimeList<Stmt>& rt) {
        if (rt) return runtime_list(rt, [&](Stmt& s) { return stmt(s); });
        return list(v, [&](Stmt& s) { return stmt(s); });
    }
    // An optional child: None when the box is empty. Use expr directly where the grammar requires
    // the child.
    OwnedRef opt(Box<Expr>& e) { return e ? expr(*e) : none(); }

    // Store and Del have their own cases; any other value of the enum is shown as Load.
    OwnedRef ctx(ExprContext c) {
        switch (c) {
            case ExprContext::Store: return singleton("Store");
            case ExprContext::Del: return singleton("Del");
            default: return singleton("Load");
        }
    }
    // The enumerator's number is the index into the table, so the names must stand in the same
    // order as Operator's enumerators. A new or moved enumerator needs the matching change here;
    // the tables of cmpop and unop follow the same rule.
    OwnedRef op(Operator o) {
        static const char* const names[] = {"Add",    "Sub",    "Mult",  "MatMult", "Div",    "Mod",     "Pow",
                                            "LShift", "RShift", "BitOr", "BitXor",  "BitAnd", "FloorDiv"};
        return singleton(names[int(o)]);
    }
    OwnedRef cmpop(CmpOperator o) {
        static const char* const names[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
        return singleton(names[int(o)]);
    }
    OwnedRef unop(UnaryOperator o) {
        static const char* const names[] = {"Invert", "Not", "UAdd", "USub"};
        return singleton(names[int(o)]);
    }

    // The bytes override is looked at first and comes out as a bytes object, then the text
    // override as a str. With neither, the field is None.
    OwnedRef type_comment(Box<std::string>& text, Box<std::string>& bytes) {
        if (bytes) return new_bytes(*bytes);
        if (text) return str_object_from_wtf8(*text);
        return none();
    }

    // ---- constants ----
    OwnedRef constant_value(const ConstantValue& v) {
        switch (v.kind) {
            case ConstantKind::None: return none();
            case ConstantKind::Boolean:
                return OwnedRef::borrow(v.boolean ? vm.ctx->true_value : vm.ctx->false_value);
            case ConstantKind::Str: return str_object_from_wtf8(v.text);
            case ConstantKind::Bytes: return new_bytes(v.text);
            // The value is kept as decimal text, so an integer of any size passes through without
            // a fixed-width step.
            case ConstantKind::Integer: {
                BigInt out;
                int_from_text(v.text, 10, 0, out);
                return int_from_bigint(std::move(out));
            }
            case ConstantKind::Tuple: {
                std::vector<OwnedRef> items;
                for (const ConstantValue& e : v.elts) items.push_back(constant_value(e));
                return new_tuple_from_vec(std::move(items));
            }
            // The elements are gathered in a tuple and the frozenset type is called on it, which
            // leaves hashing and the removal of duplicates to the type itself. That call can fail,
            // and as this method can't report an error, a failure is fatal.
            case ConstantKind::Frozenset: {
                std::vector<OwnedRef> items;
                for (const ConstantValue& e : v.elts) items.push_back(constant_value(e));
                OwnedRef t = new_tuple_from_vec(std::move(items));
                ObjResult fs = call_one_arg(vm, vm.ctx->frozenset_type, t.get());
                if (fs.is_err()) fatal_fault("frozenset constant");
                return fs.take();
            }
            case ConstantKind::Float: return new_float(v.real);
            case ConstantKind::Complex: return new_complex(v.real, v.imag);
            case ConstantKind::Ellipsis: return OwnedRef::borrow(vm.ctx->ellipsis_value);
        }
        // Reached only for a kind that no case above handles.
        return none();
    }
    // Literals of every kind end here as a Constant. The `kind` field is the string "u" for text
    // written with a u prefix and None otherwise, unless a Constant node brought its own.
    OwnedRef constant(OwnedRef value, OwnedRef kind, const TextRange& r) {
        return make("Constant", {{"value", std::move(value)}, {"kind", std::move(kind)}}, &r);
    }

    // ---- f-strings and t-strings ----
    struct Piece {
        // Tells the two sorts of piece apart: a field uses `field` and, in t-strings, `str_text`;
        // a text piece uses `text` and `u`. Both use `range`.
        bool is_field = false;
        std::string text;
        // Set when the literal had a u prefix. When pieces merge, the first one's flag stays: u'a'
        // f'b' gives a Constant of kind "u", while 'a' uf-less text first, as in 'a' u'b' f'c',
        // gives None.
        bool u = false;
        TextRange range;
        // Points into the parsed tree and owns nothing, so the tree must stay in place until
        // build_parts has used the piece.
        InterpolatedElement* field = nullptr;
        std::string str_text;  // t-strings
    };

    // A range with a "(" before it (after blanks, back to the brace) and a
    // ")" after it (after blanks, up to the element's end) widens to them.
    TextRange widen(TextRange r, const InterpolatedElement& el) {
        auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; };
        // The expression's own range leaves out parentheses around it. In f'{(a)}' the element
        // spans 2 to 7 and `a` spans 4 to 5; the characters at 3 and 5 are the parentheses, so the
        // result is 3 to 6.
        size_t lo = r.start, hi = r.end;
        while (lo > el.range.start + 1 && lo <= text.size() && blank(text[lo - 1])) --lo;
        while (hi < el.range.end && hi < text.size() && blank(text[hi])) ++hi;
        // Both parentheses must be there for the range to change. The lower limit is one past the
        // brace, so the opening brace itself is never taken in.
        if (lo > el.range.start + 1 && lo <= text.size() && text[lo - 1] == '(' && hi < el.range.end &&
            hi < text.size() && text[hi] == ')')
            return TextRange{uint32_t(lo - 1), uint32_t(hi + 1)};
        // Without a pair the range comes back as it was, and the blanks skipped on the way are not
        // included.
        return r;
    }

    // The `str` of a t-string interpolation: the source text of its field
    // from just after the brace, trailing "=" and blanks removed.
    std::string interpolation_str(const InterpolatedElement& el) {
        // For t'{ (a) !r}' the brace is at 2 and `a` at 5. Widening gives 4 to 7, and the text
        // from 3 to 7 is " (a)": the blank after the brace stays, while the conversion lies beyond
        // the end.
        TextRange extent = widen(widen(el.expression->range(), el), el);
        // Offsets are clamped to the text, because a string_view substr that starts past the end
        // throws.
        size_t start = std::min<size_t>(el.range.start + 1, text.size());
        size_t end = std::min<size_t>(extent.end, text.size());
        // Keeps end - start from wrapping round, as both are unsigned.
        if (end < start) start = std::min<size_t>(extent.start, end);
        std::string s(text.substr(start, end - start));
        while (!s.empty() && (s.back() == '=' || s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                              s.back() == '\r' || s.back() == '\f'))
            s.pop_back();
        return s;
    }

    // Flattens the elements of an f-string or t-string, or of a format specifier, into a row of
    // text and field pieces appended to `out`. It doesn't join neighbours; merge does that
    // afterwards, once all parts have been collected.
    void collect(std::vector<InterpolatedStringElement>& elements, AnyStringFlags flags, std::vector<Piece>& out,
                 bool tstring) {
        for (InterpolatedStringElement& el : elements) {
            if (el.kind == InterpolatedStringElementKind::Literal) {
                Piece p;
                p.text = parser::literal_element_text_for_compiler(text, el.literal, flags);
                p.range = el.literal.range;
                out.push_back(std::move(p));
                continue;
            }
            InterpolatedElement& f = el.interpolation;
            // A field with "=" gives two pieces: its source text first, then the field. f'a{x=}b'
            // yields "a", "x=", the field and "b", and merge turns the first two into "ax=".
            if (f.debug_text) {
                auto [dt, r] = parser::debug_text_for_compiler(text, *f.debug_text, f.expression->range());
                Piece p;
                p.text = std::move(dt);
                p.range = r;
                out.push_back(std::move(p));
                // With "=" and neither a conversion nor a format specifier, the value is shown by
                // repr: f'{x=}' acts like f'x={x!r}'. With a specifier, as in f'{x=:>5}', the
                // conversion stays unset. The choice is written into the tree, where build_parts
                // reads it.
                if (f.conversion == ConversionFlag::None && !f.format_spec && !f.runtime_formatted_value_format_spec)
                    f.conversion = ConversionFlag::Repr;
            }
            Piece p;
            p.is_field = true;
            p.field = &f;
            p.range = f.range;
            // Taken from the source only when the element brings no string of its own; build_parts
            // prefers runtime_str when there is one.
            if (tstring && !f.runtime_str) p.str_text = interpolation_str(f);
            out.push_back(std::move(p));
        }
    }

    // Joins runs of text pieces so that no two Constants stand side by side, as Python's own tree
    // has it. 'a' f'b{x}c' arrives as "a", "b", field, "c" and leaves as "ab", field, "c".
    std::vector<Piece> merge(std::vector<Piece> in) {
        std::vector<Piece> out;
        for (Piece& p : in) {
            if (!p.is_field && !out.empty() && !out.back().is_field) {
                out.back().text += p.text;
                // The joined range runs from the start of the first piece to the end of the last,
                // taking in any quotes and blanks between the literals.
                out.back().range.end = p.range.end;
                continue;
            }
            out.push_back(std::move(p));
        }
        // Empty text is dropped in a second pass, after joining, so an empty first literal has
        // already given its start and u flag to the joined piece. For f'' nothing is left, and the
        // node gets an empty `values` list.
        std::vector<Piece> kept;
        for (Piece& p : out)
            if (p.is_field || !p.text.empty()) kept.push_back(std::move(p));
        return kept;
    }

    // The format specifier of an f-string field is scanned for backslash escapes
    // that a string literal would not accept; each one met gets a
    // SyntaxWarning of its own (the scan goes on after it). A warning that
    // the filters turn into an error is dropped: the tree is still made.
    void warn_format_specifier_escapes(TextRange r) {
        // An empty range or one that reaches past the source has nothing to scan. It also makes
        // sure that `s` isn't empty when its first character is read below.
        if (r.start >= r.end || r.end > text.size()) return;
        std::string_view s = text.substr(r.start, r.end - r.start);
        if (s.front() == ':') s.remove_prefix(1);
        auto hex = [](char ch) {
            return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        };
        // Moves i over at most `most` accepted characters and leaves it on the last one, since the
        // loop's own ++i then steps past it. Each branch below keeps to this rule.
        auto skip = [&](size_t& i, size_t most, auto accept) {
            for (size_t n = 0; n < most && i + 1 < s.size() && accept(s[i + 1]); ++n) ++i;
        };
        // Walks the raw source of the specifier. After a backslash, i moves to the character that
        // follows and the switch decides how much belongs to the escape; a `continue` in the
        // switch goes on with this loop.
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\\') continue;
            // A backslash at the very end has no character after it, so the scan is over.
            if (++i >= s.size()) return;
            char c = s[i];
            switch (c) {
                case '\\': case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v':
                case '"': case '\'': case '\n':
                    continue;
                case '\r':
                    // A carriage return and line feed after a backslash count as one line
                    // continuation.
                    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                    continue;
                case 'N':
                    if (i + 1 < s.size() && s[i + 1] == '{') {
                        // The name in \N{...} is skipped whole, so nothing inside it is looked at.
                        // Without a closing brace, i is set to the end and the scan stops.
                        size_t close = s.find('}', i + 2);
                        i = close == std::string_view::npos ? s.size() : close;
                    }
                    continue;
                // The hex escapes skip up to their full number of digits, and fewer are passed
                // over without a warning here, because this scan is about unknown escape letters.
                case 'x': skip(i, 2, hex); continue;
                case 'u': skip(i, 4, hex); continue;
                case 'U': skip(i, 8, hex); continue;
                default: break;
            }
            if (c >= '0' && c <= '7') {
                // One octal digit has been read already, so at most two more belong to the escape:
                // in \1234 the escape is \123 and the 4 is plain text.
                skip(i, 2, [](char ch) { return ch >= '0' && ch <= '7'; });
                continue;
            }
            unsigned char lead = static_cast<unsigned char>(c);
            // The number of bytes in the UTF-8 character is read from its first byte, so that the
            // message quotes a whole character: a lead byte of 0xC3 means two. The length is then
            // cut to what is left of the specifier.
            size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            std::string_view esc = s.substr(i, std::min(len, s.size() - i));
            // For \d the message starts with "\d" in quotes and goes on to suggest "\\d", with the
            // backslash doubled.
            std::string msg = "\"\\" + std::string(esc) +
                              "\" is an invalid escape sequence. Such sequences will not work in the future. "
                              "Did you mean \"\\\\" + std::string(esc) + "\"? A raw string is also an option.";
            (void)warn(vm, vm.ctx->exc_SyntaxWarning, msg, 1);
            // Leaves i on the last byte of the character, so its remaining bytes aren't read as
            // text of their own.
            i += esc.size() - 1;
        }
    }

    // Chooses the `format_spec` field: an override expression first, None when the field has no
    // specifier, else a JoinedStr built from the specifier's pieces. Specifiers can contain
    // fields, so this and build_parts call each other, one level deeper each time.
    OwnedRef format_spec(InterpolatedElement& f, AnyStringFlags flags, bool tstring) {
        if (f.runtime_formatted_value_format_spec) return expr(*f.runtime_formatted_value_format_spec);
        if (!f.format_spec) return none();
        InterpolatedStringFormatSpec& spec = *f.format_spec;
        if (!tstring) warn_format_specifier_escapes(spec.range);
        std::vector<Piece> pieces;
        collect(spec.elements, flags, pieces, tstring);
        TextRange r = spec.range;
        // The JoinedStr's position takes in the colon. In f'{x:>5}' the colon is at 4 and the
        // specifier's text runs from 5 to 7, so the node spans 4 to 7. Nothing moves when the
        // character before isn't a colon.
        if (r.start > 0 && r.start <= text.size() && text[r.start - 1] == ':') r.start -= 1;
        OwnedRef values = build_parts(merge(std::move(pieces)), flags, tstring);
        return make("JoinedStr", {{"values", std::move(values)}}, &r);
    }

    // The enumerator's number goes out unchanged as the `conversion` field, so the values of
    // ConversionFlag are visible to Python code that reads the tree.
    OwnedRef conversion(ConversionFlag c) { return new_int_i32(int32_t(c)); }

    // Makes the `values` list from pieces that merge has already joined. Text becomes Constant, a
    // field becomes Interpolation in a t-string and FormattedValue in an f-string.
    OwnedRef build_parts(std::vector<Piece> pieces, AnyStringFlags flags, bool tstring) {
        std::vector<OwnedRef> out;
        out.reserve(pieces.size());
        for (Piece& p : pieces) {
            if (!p.is_field) {
                out.push_back(constant(str_object_from_wtf8(std::move(p.text)),
                                       p.u ? OwnedRef(new_str("u")) : none(), p.range));
                continue;
            }
            InterpolatedElement& f = *p.field;
            if (tstring) {
                // A string carried by the element wins over the one cut from the source, which
                // collect didn't compute in that case.
                OwnedRef s = f.runtime_str ? constant_value(*f.runtime_str) : str_object_from_wtf8(p.str_text);
                OwnedRef spec = f.runtime_interpolation_format_spec ? expr(*f.runtime_interpolation_format_spec)
                                                                     : format_spec(f, flags, true);
                out.push_back(make("Interpolation",
                                   {{"value", expr(*f.expression)},
                                    {"str", std::move(s)},
                                    {"conversion", conversion(f.conversion)},
                                    {"format_spec", std::move(spec)}},
                                   &p.range));
            } else {
                out.push_back(make("FormattedValue",
                                   {{"value", expr(*f.expression)},
                                    {"conversion", conversion(f.conversion)},
                                    {"format_spec", format_spec(f, flags, false)}},
                                   &p.range));
            }
        }
        return new_list_object(std::move(out));
    }

    // Converts an f-string, including one joined to plain literals. The overrides are tried first
    // and their expressions become the values one by one, with no joining of neighbours. Without
    // them, the parts are collected, merged and built.
    OwnedRef fstring(ExprFString& e) {
        if (e.runtime_joined_str)
            return make("JoinedStr", {{"values", list(*e.runtime_joined_str, [&](Expr& x) { return expr(x); })}},
                        &e.range);
        if (e.runtime_values)
            return make("JoinedStr", {{"values", runtime_list(e.runtime_values, [&](Expr& x) { return expr(x); })}},
                        &e.range);
        std::vector<Piece> pieces;
        AnyStringFlags flags;
        // Plain literals next to an f-string become text pieces and keep their u prefix; f-string
        // parts are flattened by collect. Both add to one row, which is what lets merge join text
        // across the borders between parts.
        auto part_fn = [&](FStringPart& part) {
            if (part.kind == FStringPartKind::Literal) {
                Piece p;
                p.text = parser::literal_text_for_compiler(text, part.literal);
                p.u = part.literal.flags.bits & StringLiteralFlags::UPrefix;
                p.range = part.literal.range;
                pieces.push_back(std::move(p));
            } else {
                flags = part.fstring.flags.to_any();
                collect(part.fstring.elements, flags, pieces, false);
            }
        };
        // A single part is stored apart from the concatenated ones, so the two forms need separate
        // reads.
        if (e.value.is_concatenated())
            for (FStringPart& part : e.value.concatenated) part_fn(part);
        else
            part_fn(*e.value.single);
        return make("JoinedStr", {{"values", build_parts(merge(std::move(pieces)), flags, false)}}, &e.range);
    }

    // Mirrors fstring, with one more form: a lone Interpolation that the tree holds inside a
    // t-string.
    OwnedRef tstring(ExprTString& e) {
        if (e.runtime_template_str)
            return make("TemplateStr",
                        {{"values", list(*e.runtime_template_str, [&](Expr& x) { return expr(x); })}}, &e.range);
        if (e.runtime_values)
            return make("TemplateStr",
                        {{"values", runtime_list(e.runtime_values, [&](Expr& x) { return expr(x); })}}, &e.range);
        if (!e.value.is_concatenated()) {
            TString& t = *e.value.single;
            // One interpolation with its own runtime_str stands for a bare Interpolation node, so
            // it is returned as such and not wrapped in a TemplateStr. The override tests above
            // come first, so a template that carries its values as an override keeps its wrapper.
            if (t.elements.size() == 1 && t.elements[0].kind == InterpolatedStringElementKind::Interpolation &&
                t.elements[0].interpolation.runtime_str) {
                InterpolatedElement& f = t.elements[0].interpolation;
                OwnedRef spec = f.runtime_interpolation_format_spec ? expr(*f.runtime_interpolation_format_spec)
                                                                     : format_spec(f, t.flags.to_any(), true);
                return make("Interpolation",
                            {{"value", expr(*f.expression)},
                             {"str", constant_value(*f.runtime_str)},
                             {"conversion", conversion(f.conversion)},
                             {"format_spec", std::move(spec)}},
                            &f.range);
            }
        }
        std::vector<Piece> pieces;
        AnyStringFlags flags;
        auto part_fn = [&](TString& t) {
            flags = t.flags.to_any();
            collect(t.elements, flags, pieces, true);
        };
        // All parts go into one row before merging, so t'a' t'b{x}' gives the text "ab" and then
        // the field.
        if (e.value.is_concatenated())
            for (TString& t : e.value.concatenated) part_fn(t);
        else
            part_fn(*e.value.single);
        return make("TemplateStr", {{"values", build_parts(merge(std::move(pieces)), flags, true)}}, &e.range);
    }

    // ---- parameters, arguments, comprehensions ----
    OwnedRef arg(Parameter& p) {
        // The position starts at the name, so anything the parameter's range holds before it is
        // left out, while the end still takes in the annotation.
        TextRange r{p.name.range.start, p.range.end};
        // A name that starts after the parameter's end would give an inverted range; the whole
        // range is used then.
        if (r.start > r.end) r = p.range;
        return make("arg",
                    {{"arg", ident(p.name)},
                     {"annotation", opt(p.annotation)},
                     {"type_comment", type_comment(p.runtime_type_comment, p.runtime_type_comment_bytes)}},
                    &r);
    }
    // Builds the `arguments` node, which has no location. A null pointer means no parameter list,
    // as in `lambda: 0`, and gives empty lists and None, so a reader finds every field there.
    OwnedRef arguments(Parameters* ps) {
        if (!ps) {
            return make("arguments",
                        {{"posonlyargs", new_list_object({})},
                         {"args", new_list_object({})},
                         {"vararg", none()},
                         {"kwonlyargs", new_list_object({})},
                         {"kw_defaults", new_list_object({})},
                         {"kwarg", none()},
                         {"defaults", new_list_object({})}},
                        nullptr);
        }
        Parameters& p = *ps;
        OwnedRef posonly = list(p.posonlyargs, [&](ParameterWithDefault& a) { return arg(a.parameter); });
        OwnedRef args = list(p.args, [&](ParameterWithDefault& a) { return arg(a.parameter); });
        OwnedRef vararg = p.vararg ? arg(*p.vararg) : none();
        OwnedRef kwonly = list(p.kwonlyargs, [&](ParameterWithDefault& a) { return arg(a.parameter); });
        // Has one entry for each keyword-only parameter, with None where there is no default,
        // because readers pair the two lists by position.
        OwnedRef kwdefaults = list(p.kwonlyargs, [&](ParameterWithDefault& a) { return opt(a.default_); });
        OwnedRef kwarg = p.kwarg ? arg(*p.kwarg) : none();
        // Unlike kw_defaults, this list holds just the defaults that exist, positional-only ones
        // first, and belongs to the last parameters. For `def f(a, /, b=1, *, c, d=2)` it is [1],
        // while kw_defaults is [None, 2].
        OwnedRef defaults;
        if (p.runtime_defaults) {
            defaults = runtime_list(p.runtime_defaults, [&](Expr& x) { return expr(x); });
        } else {
            std::vector<OwnedRef> d;
            for (ParameterWithDefault& a : p.posonlyargs)
                if (a.default_) d.push_back(expr(*a.default_));
            for (ParameterWithDefault& a : p.args)
                if (a.default_) d.push_back(expr(*a.default_));
            defaults = new_list_object(std::move(d));
        }
        return make("arguments",
                    {{"posonlyargs", std::move(posonly)},
                     {"args", std::move(args)},
                     {"vararg", std::move(vararg)},
                     {"kwonlyargs", std::move(kwonly)},
                     {"kw_defaults", std::move(kwdefaults)},
                     {"kwarg", std::move(kwarg)},
                     {"defaults", std::move(defaults)}},
                    nullptr);
    }
    OwnedRef keyword(Keyword& k) {
        // For `**kw` in a call there is no name, and `arg` is None.
        return make("keyword", {{"arg", opt_ident(k.arg)}, {"value", expr(k.value)}}, &k.range);
    }
    OwnedRef keywords(ThinNodeList<Keyword>& ks) { return list(ks, [&](Keyword& k) { return keyword(k); }); }
    OwnedRef generators(std::vector<Comprehension>& gs) {
        return list(gs, [&](Comprehension& g) {
            OwnedRef target = expr(g.target);
            OwnedRef iter = expr(g.iter);
            OwnedRef ifs = exprs(g.ifs, g.runtime_ifs);
            // The override keeps the integer the node object had; the parsed flag becomes 0 or 1.
            OwnedRef is_async = g.runtime_is_async ? new_int_i32(*g.runtime_is_async) : new_int_i32(g.is_async);
            return make("comprehension",
                        {{"target", std::move(target)},
                         {"iter", std::move(iter)},
                         {"ifs", std::move(ifs)},
                         {"is_async", std::move(is_async)}},
                        nullptr);
        });
    }

    // ---- expressions ----
    OwnedRef expr(Expr& e) {
        // The recursion into expressions goes through here, so that the stack is checked, and
        // extended when little is left, at each level of nesting. Converters should call this and
        // not expr_inner, or deeply nested source could run out of stack.
        OwnedRef out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out = expr_inner(e); });
        return out;
    }

    // One case per expression kind, each reading the matching member of the node. Fields are
    // listed in the order of the class's `_fields`, and every case returns, so leaving the switch
    // means a kind that has no node class.
    OwnedRef expr_inner(Expr& e) {
        switch (e.kind) {
            case ExprKind::BoolOp: {
                auto& x = e.bool_op;
                return make("BoolOp",
                            {{"op", singleton(x.op == BoolOperator::And ? "And" : "Or")},
                             {"values", exprs(x.values, x.runtime_values)}},
                            &x.range);
            }
            case ExprKind::Named: {
                auto& x = e.named;
                return make("NamedExpr", {{"target", expr(*x.target)}, {"value", expr(*x.value)}}, &x.range);
            }
            case ExprKind::BinOp: {
                auto& x = e.bin_op;
                return make("BinOp", {{"left", expr(*x.left)}, {"op", op(x.op)}, {"right", expr(*x.right)}},
                            &x.range);
            }
            case ExprKind::UnaryOp: {
                auto& x = e.unary_op;
                return make("UnaryOp", {{"op", unop(x.op)}, {"operand", expr(*x.operand)}}, &x.range);
            }
            case ExprKind::Lambda: {
                auto& x = e.lambda;
                return make("Lambda", {{"args", arguments(x.parameters.get())}, {"body", expr(*x.body)}}, &x.range);
            }
            case ExprKind::If: {
                auto& x = e.if_;
                return make("IfExp", {{"test", expr(*x.test)}, {"body", expr(*x.body)}, {"orelse", expr(*x.orelse)}},
                            &x.range);
            }
            case ExprKind::Dict: {
                auto& x = e.dict;
                // An entry without a key is a `**` unpacking and puts None in `keys`: {'a': 1,
                // **m} has the keys ['a', None] and the values [1, m].
                OwnedRef keys = list(x.items, [&](DictItem& it) { return it.key ? expr(*it.key) : none(); });
                OwnedRef values;
                // Values have their own override list, because in a Dict built by hand the two
                // lists need not match, and the items hold keys and values in pairs.
                if (x.runtime_values)
                    values = runtime_list(x.runtime_values, [&](Expr& v) { return expr(v); });
                else
                    values = list(x.items, [&](DictItem& it) { return expr(it.value); });
                return make("Dict", {{"keys", std::move(keys)}, {"values", std::move(values)}}, &x.range);
            }
            case ExprKind::Set: {
                auto& x = e.set;
                return make("Set", {{"elts", exprs(x.elts, x.runtime_elts)}}, &x.range);
            }
            case ExprKind::ListComp: {
                auto& x = e.list_comp;
                return make("ListComp", {{"elt", expr(*x.elt)}, {"generators", generators(x.generators)}}, &x.range);
            }
            case ExprKind::SetComp: {
                auto& x = e.set_comp;
                return make("SetComp", {{"elt", expr(*x.elt)}, {"generators", generators(x.generators)}}, &x.range);
            }
            case ExprKind::DictComp: {
                auto& x = e.dict_comp;
                return make("DictComp",
                            {{"key", opt(x.key)}, {"value", expr(*x.value)}, {"generators", generators(x.generators)}},
                            &x.range);
            }
            case ExprKind::Generator: {
                auto& x = e.generator;
                return make("GeneratorExp", {{"elt", expr(*x.elt)}, {"generators", generators(x.generators)}},
                            &x.range);
            }
            case ExprKind::Await: return make("Await", {{"value", expr(*e.await.value)}}, &e.await.range);
            case ExprKind::Yield: return make("Yield", {{"value", opt(e.yield.value)}}, &e.yield.range);
            case ExprKind::YieldFrom:
                return make("YieldFrom", {{"value", expr(*e.yield_from.value)}}, &e.yield_from.range);
            case ExprKind::Compare: {
                auto& x = e.compare;
                OwnedRef left = expr(*x.left);
                // A chain keeps one operator for each comparator: a < b <= c has left a, ops [Lt,
                // LtE] and comparators [b, c].
                OwnedRef ops = list(x.ops, [&](CmpOperator o) { return cmpop(o); });
                return make("Compare",
                            {{"left", std::move(left)},
                             {"ops", std::move(ops)},
                             {"comparators", exprs(x.comparators, x.runtime_comparators)}},
                            &x.range);
            }
            case ExprKind::Call: {
                auto& x = e.call;
                // The range is computed by a call here and not stored as a field, so a local holds
                // it while make takes its address.
                TextRange r = x.range();
                OwnedRef func = expr(*x.func);
                // The block of overrides may itself be absent, so it is tested before its `args`
                // member. ClassDef reads the same block through `bases`.
                OwnedRef args = (x.arguments.runtime && x.arguments.runtime->args)
                                    ? runtime_list(x.arguments.runtime->args, [&](Expr& v) { return expr(v); })
                                    : list(x.arguments.args, [&](Expr& v) { return expr(v); });
                return make("Call",
                            {{"func", std::move(func)}, {"args", std::move(args)},
                             {"keywords", keywords(x.arguments.keywords)}},
                            &r);
            }
            case ExprKind::FString: return fstring(e.fstring);
            case ExprKind::TString: return tstring(e.tstring);
            case ExprKind::StringLiteral: {
                auto& x = e.string_literal;
                auto parts = x.value.parts();
                // The first part alone decides the kind: u'a' 'b' is "u", 'a' u'b' is None.
                OwnedRef kind = (!parts.empty() && (parts[0].flags.bits & StringLiteralFlags::UPrefix))
                                    ? OwnedRef(new_str("u"))
                                    : none();
                return constant(str_object_from_wtf8(parser::string_value_for_compiler(text, x.value)),
                                std::move(kind), x.range);
            }
            case ExprKind::BytesLiteral:
                return constant(new_bytes(e.bytes_literal.value.bytes()), none(), e.bytes_literal.range);
            case ExprKind::NumberLiteral: {
                auto& x = e.number_literal;
                OwnedRef v;
                if (x.value.kind == NumberKind::Int)
                    v = int_from_bigint(const_int_from_literal(x.value.int_value));
                else if (x.value.kind == NumberKind::Float)
                    v = new_float(x.value.real);
                else
                    v = new_complex(x.value.real, x.value.imag);
                return constant(std::move(v), none(), x.range);
            }
            case ExprKind::BooleanLiteral:
                return constant(OwnedRef::borrow(e.boolean_literal.value ? vm.ctx->true_value : vm.ctx->false_value),
                                none(), e.boolean_literal.range);
            case ExprKind::NoneLiteral: return constant(none(), none(), e.none_literal.range);
            case ExprKind::EllipsisLiteral:
                return constant(OwnedRef::borrow(vm.ctx->ellipsis_value), none(), e.ellipsis_literal.range);
            case ExprKind::Constant: {
                auto& x = e.constant;
                // Nodes that were Constant objects already keep their value and kind; an absent
                // value stands for None.
                return constant(x.value ? constant_value(*x.value) : none(),
                                x.kind ? str_object_from_wtf8(*x.kind) : none(), x.range);
            }
            case ExprKind::Attribute: {
                auto& x = e.attribute;
                return make("Attribute", {{"value", expr(*x.value)}, {"attr", ident(x.attr)}, {"ctx", ctx(x.ctx)}},
                            &x.range);
            }
            case ExprKind::Subscript: {
                auto& x = e.subscript;
                return make("Subscript", {{"value", expr(*x.value)}, {"slice", expr(*x.slice)}, {"ctx", ctx(x.ctx)}},
                            &x.range);
            }
            case ExprKind::Starred: {
                auto& x = e.starred;
                return make("Starred", {{"value", expr(*x.value)}, {"ctx", ctx(x.ctx)}}, &x.range);
            }
            case ExprKind::Name: {
                auto& x = e.name;
                return make("Name", {{"id", ident(x.id)}, {"ctx", ctx(x.ctx)}}, &x.range);
            }
            case ExprKind::List: {
                auto& x = e.list;
                return make("List", {{"elts", exprs(x.elts, x.runtime_elts)}, {"ctx", ctx(x.ctx)}}, &x.range);
            }
            case ExprKind::Tuple: {
                auto& x = e.tuple;
                return make("Tuple", {{"elts", exprs(x.elts, x.runtime_elts)}, {"ctx", ctx(x.ctx)}}, &x.range);
            }
            case ExprKind::Slice: {
                auto& x = e.slice;
                return make("Slice", {{"lower", opt(x.lower)}, {"upper", opt(x.upper)}, {"step", opt(x.step)}},
                            &x.range);
            }
            case ExprKind::IpyEscapeCommand: break;
        }
        fatal_fault("expression kind without a node class");
    }

    // ---- statements ----
    TextRange def_range(const Identifier& name, TextRange range, std::string_view keyword) {
        auto [line, col] = loc(name.range.start);
        uint32_t line_start = name.range.start - col;
        std::string_view head = text.substr(line_start, name.range.start - line_start);
        // Searching backwards finds the occurrence closest to the name. For `async def f` the
        // caller passes "async", so the start is ahead of "def".
        size_t at = head.rfind(keyword);
        uint32_t start = line_start + (at == std::string_view::npos ? 0 : uint32_t(at));
        // Locations with the start after the end would be useless to readers, so this is fatal.
        if (start > range.end) fatal_fault("definition keyword after its end");
        return TextRange{start, range.end};
    }

    // Decorators are plain expressions in the Python tree, so the parsed wrapper is dropped and
    // its expression kept.
    OwnedRef decorators(ThinNodeList<Decorator>& ds, RuntimeList<Expr>& rt) {
        if (rt) return runtime_list(rt, [&](Expr& x) { return expr(x); });
        return list(ds, [&](Decorator& d) { return expr(d.expression); });
    }

    OwnedRef type_params(Box<TypeParams>& tp) {
        // A definition without a type parameter list has an empty list here and not None.
        if (!tp) return new_list_object({});
        if (tp->runtime_type_params) return runtime_list(tp->runtime_type_params, [&](TypeParam& p) { return type_param(p); });
        return list(tp->type_params, [&](TypeParam& p) { return type_param(p); });
    }
    OwnedRef type_param(TypeParam& p) {
        switch (p.kind) {
            case TypeParamKind::TypeVar: {
                auto& x = p.type_var;
                return make("TypeVar",
                            {{"name", ident(x.name)}, {"bound", opt(x.bound)}, {"default_value", opt(x.default_)}},
                            &x.range);
            }
            case TypeParamKind::ParamSpec: {
                auto& x = p.param_spec;
                return make("ParamSpec", {{"name", ident(x.name)}, {"default_value", opt(x.default_)}}, &x.range);
            }
            case TypeParamKind::TypeVarTuple: {
                auto& x = p.type_var_tuple;
                return make("TypeVarTuple", {{"name", ident(x.name)}, {"default_value", opt(x.default_)}}, &x.range);
            }
        }
        fatal_fault("type parameter kind");
    }

    OwnedRef aliases(std::vector<Alias>& as) {
        return list(as, [&](Alias& a) {
            return make("alias", {{"name", ident(a.name)}, {"asname", opt_ident(a.asname)}}, &a.range);
        });
    }

    // A bare `except:` has None for both `type` and `name`.
    OwnedRef handler(ExceptHandler& h) {
        return make("ExceptHandler",
                    {{"type", opt(h.type_)}, {"name", opt_ident(h.name)}, {"body", stmts(h.body, h.runtime_body)}},
                    &h.range);
    }

    // Turns the flat list of elif and else clauses into nested If nodes. For `if a: … elif b: …
    // else: …`, clause 0 has the test b and becomes an If in the outer `orelse`; clause 1 has no
    // test, so its body is the inner `orelse`.
    OwnedRef if_clause(Expr* test, TextRange range, ThinNodeList<Stmt>& body, RuntimeList<Stmt>& rt_body,
                       RuntimeList<Stmt>* rt_orelse, std::vector<ElifElseClause>& clauses, size_t next) {
        OwnedRef t = expr(*test);
        OwnedRef b = stmts(body, rt_body);
        OwnedRef orelse;
        // The outermost call passes a null pointer, so both the pointer and the list behind it are
        // tested. An override ends the walk through the clauses.
        if (rt_orelse && *rt_orelse) {
            orelse = runtime_list(*rt_orelse, [&](Stmt& s) { return stmt(s); });
        } else if (next >= clauses.size()) {
            orelse = new_list_object({});
        } else {
            ElifElseClause& c = clauses[next];
            if (!c.test) {
                orelse = stmts(c.body, c.runtime_body);
            } else {
                // A nested If starts at its elif and ends where the whole statement ends, since
                // the later clauses are part of it.
                TextRange r{c.range.start, range.end};
                std::vector<OwnedRef> one;
                one.push_back(if_clause(&*c.test, r, c.body, c.runtime_body, &c.runtime_orelse, clauses, next + 1));
                orelse = new_list_object(std::move(one));
            }
        }
        return make("If", {{"test", std::move(t)}, {"body", std::move(b)}, {"orelse", std::move(orelse)}}, &range);
    }

    // The stack check of expr, for statements: nested blocks come back through here by way of
    // stmts.
    OwnedRef stmt(Stmt& s) {
        OwnedRef out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out = stmt_inner(s); });
        return out;
    }

    // One case per statement kind, on the same plan as expr_inner. Function and class definitions
    // take their start from def_range; the others use the parsed range as it is.
    OwnedRef stmt_inner(Stmt& s) {
        switch (s.kind) {
            case StmtKind::FunctionDef: {
                auto& x = s.function_def;
                TextRange r = def_range(x.name, x.range, x.is_async ? "async" : "def");
                return make(x.is_async ? "AsyncFunctionDef" : "FunctionDef",
                            {{"name", ident(x.name)},
                             {"args", arguments(x.parameters.get())},
                             {"body", stmts(x.body, x.runtime_body)},
                             {"decorator_list", decorators(x.decorator_list, x.runtime_decorator_list)},
                             {"returns", opt(x.returns)},
                             {"type_comment", type_comment(x.runtime_type_comment, x.runtime_type_comment_bytes)},
                             {"type_params", type_params(x.type_params)}},
                            &r);
            }
            case StmtKind::ClassDef: {
                auto& x = s.class_def;
                TextRange r = def_range(x.name, x.range, "class");
                OwnedRef name = ident(x.name);
                OwnedRef bases, kws;
                // `class A:` and a class with arguments both need `bases` and `keywords` lists, so
                // an absent argument list gives two empty ones.
                if (!x.arguments) {
                    bases = new_list_object({});
                    kws = new_list_object({});
                } else {
                    Arguments& a = *x.arguments;
                    if (a.runtime && a.runtime->bases)
                        bases = runtime_list(a.runtime->bases, [&](Expr& v) { return expr(v); });
                    else
                        bases = list(a.args, [&](Expr& v) { return expr(v); });
                    kws = keywords(a.keywords);
                }
                return make("ClassDef",
                            {{"name", std::move(name)},
                             {"bases", std::move(bases)},
                             {"keywords", std::move(kws)},
                             {"body", stmts(x.body, x.runtime_body)},
                             {"decorator_list", decorators(x.decorator_list, x.runtime_decorator_list)},
                             {"type_params", type_params(x.type_params)}},
                            &r);
            }
            case StmtKind::Return: return make("Return", {{"value", opt(s.return_.value)}}, &s.return_.range);
            case StmtKind::Delete:
                return make("Delete", {{"targets", exprs(s.delete_.targets, s.delete_.runtime_targets)}},
                            &s.delete_.range);
            case StmtKind::TypeAlias: {
                auto& x = s.type_alias;
                return make("TypeAlias",
                            {{"name", expr(*x.name)}, {"type_params", type_params(x.type_params)},
                             {"value", expr(*x.value)}},
                            &x.range);
            }
            case StmtKind::Assign: {
                auto& x = s.assign;
                return make("Assign",
                            {{"targets", exprs(x.targets, x.runtime_targets)},
                             {"value", expr(*x.value)},
                             {"type_comment", type_comment(x.runtime_type_comment, x.runtime_type_comment_bytes)}},
                            &x.range);
            }
            case StmtKind::AugAssign: {
                auto& x = s.aug_assign;
                return make("AugAssign", {{"target", expr(*x.target)}, {"op", op(x.op)}, {"value", expr(*x.value)}},
                            &x.range);
            }
            case StmtKind::AnnAssign: {
                auto& x = s.ann_assign;
                // `simple` is an integer in the Python tree; an override keeps its value, and the
                // parsed flag becomes 0 or 1.
                return make("AnnAssign",
                            {{"target", expr(*x.target)},
                             {"annotation", expr(*x.annotation)},
                             {"value", opt(x.value)},
                             {"simple", new_int_i32(x.runtime_simple ? *x.runtime_simple : int32_t(x.simple))}},
                            &x.range);
            }
            case StmtKind::For: {
                auto& x = s.for_;
                return make(x.is_async ? "AsyncFor" : "For",
                            {{"target", expr(*x.target)},
                             {"iter", expr(*x.iter)},
                             {"body", stmts(x.body, x.runtime_body)},
                             {"orelse", stmts(x.orelse, x.runtime_orelse)},
                             {"type_comment", type_comment(x.runtime_type_comment, x.runtime_type_comment_bytes)}},
                            &x.range);
            }
            case StmtKind::While: {
                auto& x = s.while_;
                return make("While",
                            {{"test", expr(*x.test)}, {"body", stmts(x.body, x.runtime_body)},
                             {"orelse", stmts(x.orelse, x.runtime_orelse)}},
                            &x.range);
            }
            case StmtKind::If: {
                auto& x = s.if_;
                // Starts at clause 0 with no override for `orelse`; if_clause works through the
                // rest by calling itself.
                return if_clause(x.test.get(), x.range, x.body, x.runtime_body, nullptr, x.elif_else_clauses, 0);
            }
            case StmtKind::With: {
                auto& x = s.with;
                // A withitem has no location attributes, hence the null range. The same holds for
                // match_case below.
                OwnedRef items = list(x.items, [&](WithItem& w) {
                    return make("withitem", {{"context_expr", expr(w.context_expr)}, {"optional_vars", opt(w.optional_vars)}},
                                nullptr);
                });
                return make(x.is_async ? "AsyncWith" : "With",
                            {{"items", std::move(items)},
                             {"body", stmts(x.body, x.runtime_body)},
                             {"type_comment", type_comment(x.runtime_type_comment, x.runtime_type_comment_bytes)}},
                            &x.range);
            }
            case StmtKind::Match: {
                auto& x = s.match;
                OwnedRef subject = expr(*x.subject);
                OwnedRef cases = list(x.cases, [&](MatchCase& c) {
                    return make("match_case",
                                {{"pattern", pattern(c.pattern)}, {"guard", opt(c.guard)},
                                 {"body", stmts(c.body, c.runtime_body)}},
                                nullptr);
                });
                return make("Match", {{"subject", std::move(subject)}, {"cases", std::move(cases)}}, &x.range);
            }
            case StmtKind::Raise:
                return make("Raise", {{"exc", opt(s.raise.exc)}, {"cause", opt(s.raise.cause)}}, &s.raise.range);
            case StmtKind::Try: {
                auto& x = s.try_;
                OwnedRef body = stmts(x.body, x.runtime_body);
                OwnedRef handlers = x.runtime_handlers
                                        ? runtime_list(x.runtime_handlers, [&](ExceptHandler& h) { return handler(h); })
                                        : list(x.handlers, [&](ExceptHandler& h) { return handler(h); });
                return make(x.is_star ? "TryStar" : "Try",
                            {{"body", std::move(body)},
                             {"handlers", std::move(handlers)},
                             {"orelse", stmts(x.orelse, x.runtime_orelse)},
                             {"finalbody", stmts(x.finalbody, x.runtime_finalbody)}},
                            &x.range);
            }
            case StmtKind::Assert:
                return make("Assert", {{"test", expr(*s.assert_.test)}, {"msg", opt(s.assert_.msg)}}, &s.assert_.range);
            case StmtKind::Import: return make("Import", {{"names", aliases(s.import.names)}}, &s.import.range);
            case StmtKind::ImportFrom: {
                auto& x = s.import_from;
                return make("ImportFrom",
                            {{"module", opt_ident(x.module)},
                             {"names", aliases(x.names)},
                             {"level", x.runtime_level ? new_int_i32(*x.runtime_level) : new_int_u32(x.level)}},
                            &x.range);
            }
            case StmtKind::Global:
                return make("Global", {{"names", list(s.global.names, [&](Identifier& i) { return ident(i); })}},
                            &s.global.range);
            case StmtKind::Nonlocal:
                return make("Nonlocal", {{"names", list(s.nonlocal.names, [&](Identifier& i) { return ident(i); })}},
                            &s.nonlocal.range);
            case StmtKind::Expr: return make("Expr", {{"value", expr(*s.expr.value)}}, &s.expr.range);
            case StmtKind::Pass: return make("Pass", {}, &s.pass.range);
            case StmtKind::Break: return make("Break", {}, &s.break_.range);
            case StmtKind::Continue: return make("Continue", {}, &s.continue_.range);
            case StmtKind::IpyEscapeCommand: break;
        }
        fatal_fault("statement kind without a node class");
    }

    // ---- patterns ----
    OwnedRef patterns(std::vector<Pattern>& v, RuntimeList<Pattern>& rt) {
        if (rt) return runtime_list(rt, [&](Pattern& p) { return pattern(p); });
        return list(v, [&](Pattern& p) { return pattern(p); });
    }

    // The stack check of expr, for patterns, which nest through sequences, mappings, classes,
    // alternatives and `as`.
    OwnedRef pattern(Pattern& p) {
        OwnedRef out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out = pattern_inner(p); });
        return out;
    }

    OwnedRef pattern_inner(Pattern& p) {
        switch (p.kind) {
            case PatternKind::MatchValue:
                return make("MatchValue", {{"value", expr(*p.match_value.value)}}, &p.match_value.range);
            case PatternKind::MatchSingleton: {
                auto& x = p.match_singleton;
                // The value is the singleton object itself and not a Constant node; anything but
                // None and True is taken as False.
                ObjectHeader* v = x.value == Singleton::None   ? vm.ctx->none_value
                                  : x.value == Singleton::True ? vm.ctx->true_value
                                                               : vm.ctx->false_value;
                return make("MatchSingleton", {{"value", OwnedRef::borrow(v)}}, &x.range);
            }
            case PatternKind::MatchSequence:
                return make("MatchSequence",
                            {{"patterns", patterns(p.match_sequence.patterns, p.match_sequence.runtime_patterns)}},
                            &p.match_sequence.range);
            case PatternKind::MatchMapping: {
                auto& x = p.match_mapping;
                // Keys and patterns have separate overrides, so one can come from a node object's
                // list while the other is the parsed one.
                OwnedRef keys = x.runtime_keys ? runtime_list(x.runtime_keys, [&](Expr& k) { return expr(k); })
                                               : list(x.keys, [&](Expr& k) { return expr(k); });
                OwnedRef pats = x.runtime_patterns
                                    ? runtime_list(x.runtime_patterns, [&](Pattern& q) { return pattern(q); })
                                    : list(x.patterns, [&](Pattern& q) { return pattern(q); });
                return make("MatchMapping",
                            {{"keys", std::move(keys)}, {"patterns", std::move(pats)}, {"rest", opt_ident(x.rest)}},
                            &x.range);
            }
            case PatternKind::MatchClass: {
                auto& x = p.match_class;
                OwnedRef c = expr(*x.cls);
                OwnedRef pats, attrs, kpats;
                // The overrides count as a set: unless all three are present, the parsed arguments
                // are used for all. Names and patterns of keywords are two parallel lists and must
                // come from the same source: Point(1, x=0) has kwd_attrs ['x'] and kwd_patterns
                // [0].
                if (x.runtime_patterns && x.runtime_kwd_attrs && x.runtime_kwd_patterns) {
                    pats = runtime_list(x.runtime_patterns, [&](Pattern& q) { return pattern(q); });
                    attrs = runtime_list(x.runtime_kwd_attrs, [&](Identifier& i) { return ident(i); });
                    kpats = runtime_list(x.runtime_kwd_patterns, [&](Pattern& q) { return pattern(q); });
                } else {
                    pats = list(x.arguments.patterns, [&](Pattern& q) { return pattern(q); });
                    attrs = list(x.arguments.keywords, [&](PatternKeyword& k) { return ident(k.attr); });
                    kpats = list(x.arguments.keywords, [&](PatternKeyword& k) { return pattern(k.pattern); });
                }
                return make("MatchClass",
                            {{"cls", std::move(c)}, {"patterns", std::move(pats)}, {"kwd_attrs", std::move(attrs)},
                             {"kwd_patterns", std::move(kpats)}},
                            &x.range);
            }
            case PatternKind::MatchStar:
                return make("MatchStar", {{"name", opt_ident(p.match_star.name)}}, &p.match_star.range);
            case PatternKind::MatchAs: {
                auto& x = p.match_as;
                // With neither part both fields are None, which is how Python's tree writes the
                // wildcard `_`.
                return make("MatchAs", {{"pattern", x.pattern ? pattern(*x.pattern) : none()}, {"name", opt_ident(x.name)}},
                            &x.range);
            }
            case PatternKind::MatchOr:
                return make("MatchOr", {{"patterns", patterns(p.match_or.patterns, p.match_or.runtime_patterns)}},
                            &p.match_or.range);
        }
        fatal_fault("pattern kind");
    }
};

}  // namespace

// Fetches the name-to-class dict from `_ast`, importing the module if needed. Failures of the
// import or the attribute lookup pass to the caller.
CallResult<OwnedRef> ast_node_classes(VirtualMachine& vm) {
    DZ_TRY(OwnedRef mod, import_module_str(vm, "_ast"));
    DZ_TRY(OwnedRef classes, get_attr_str(vm, mod.get(), "_classes"));
    // ToPy works on the dict directly, so another type in this attribute is reported as a
    // SystemError before any node is made.
    if (!is_dict(classes.get())) return new_system_error(vm, "_ast node classes are missing");
    return classes;
}

// Converts a whole module or a single expression. The tree is taken by value, since the conversion
// may write to it, while `source` has to stay alive throughout because the text is a view of it.
ObjResult mod_to_pyobject(VirtualMachine& vm, ast::Mod tree, parser::SharedSource* source, bool interactive) {
    DZ_TRY(OwnedRef classes, ast_node_classes(vm));
    auto [text, index] = parser::shared_source_line_index(source);
    // `classes` was declared first and so outlives the converter, which holds just a pointer to
    // it.
    ToPy c{vm, text, index, classes.get()};
    // An Expression tree returns here, so `interactive` has no effect on it. Any other kind is
    // read as a module.
    if (tree.kind == ModKind::Expression) return c.make("Expression", {{"body", c.expr(*tree.expression.body)}}, nullptr);
    OwnedRef body = c.stmts(tree.module.body, tree.module.runtime_body);
    if (interactive) return c.make("Interactive", {{"body", std::move(body)}}, nullptr);
    // `type_ignores` is an empty list here whatever the source contains.
    return c.make("Module", {{"body", std::move(body)}, {"type_ignores", new_list_object({})}}, nullptr);
}

// Builds the FunctionType root from parts parsed separately: a signature such as `(int, str) ->
// bool` has two entries in `argtypes` and one expression in `returns`. The same lifetime rule for
// `source` holds as for mod_to_pyobject.
ObjResult function_type_to_pyobject(VirtualMachine& vm, std::vector<ast::Expr> argtypes, ast::Expr returns,
                                    parser::SharedSource* source) {
    DZ_TRY(OwnedRef classes, ast_node_classes(vm));
    auto [text, index] = parser::shared_source_line_index(source);
    ToPy c{vm, text, index, classes.get()};
    OwnedRef args = c.list(argtypes, [&](Expr& e) { return c.expr(e); });
    return c.make("FunctionType", {{"argtypes", std::move(args)}, {"returns", c.expr(returns)}}, nullptr);
}

}  // namespace dz
