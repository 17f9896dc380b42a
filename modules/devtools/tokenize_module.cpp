// The _tokenize module: TokenizerIter turns the text a readline callable
// delivers into the token tuples of the tokenize library module.
//
// The text is read line by line, one reading thread at a time (the object's
// read lock, taken by a try first so that readline re-entering the iterator
// is refused, keeps the lines in readline's order and none read after the
// end; the lines read so far stay in the object, so a readline failure
// loses nothing). At the end of input the whole text is lexed and parsed once and
// every token tuple the iterator will give is worked out into one shared,
// immutable list. __next__ then claims the next entry with a compare-and-swap
// on an atomic cursor: no state is copied per call and no entry is given
// twice, whichever threads call it. An entry that stands for an error is
// never passed: every later call raises it again.
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "compiler/parser/token.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/text/decode.h"

#include "modules/devtools/opcode_module.h"

namespace dz {

namespace {

using parser::TokenKind;

// Token numbers of the token module.
enum : uint8_t {
    ENDMARKER = 0, NAME = 1, NUMBER = 2, STRING = 3, NEWLINE = 4, INDENT = 5, DEDENT = 6,
    LPAR = 7, EXCLAMATION = 54, OP = 55, FSTRING_START = 59, FSTRING_MIDDLE = 60,
    FSTRING_END = 61, TSTRING_START = 62, TSTRING_MIDDLE = 63, TSTRING_END = 64, COMMENT = 65,
    NL = 66, ERRORTOKEN = 67,
};

uint8_t token_type(TokenKind k) {
    switch (k) {
        case TokenKind::Name: return NAME;
        case TokenKind::Int: case TokenKind::Float: case TokenKind::Complex: return NUMBER;
        case TokenKind::String: return STRING;
        case TokenKind::FStringStart: return FSTRING_START;
        case TokenKind::FStringMiddle: return FSTRING_MIDDLE;
        case TokenKind::FStringEnd: return FSTRING_END;
        case TokenKind::TStringStart: return TSTRING_START;
        case TokenKind::TStringMiddle: return TSTRING_MIDDLE;
        case TokenKind::TStringEnd: return TSTRING_END;
        case TokenKind::IpyEscapeCommand: return ERRORTOKEN;
        case TokenKind::Comment: return COMMENT;
        case TokenKind::Newline: return NEWLINE;
        case TokenKind::NonLogicalNewline: return NL;
        case TokenKind::Indent: return INDENT;
        case TokenKind::Dedent: return DEDENT;
        case TokenKind::EndOfFile: return ENDMARKER;
        case TokenKind::Question: return ERRORTOKEN;
        case TokenKind::Exclamation: return EXCLAMATION;
        case TokenKind::Lpar: return 7;
        case TokenKind::Rpar: return 8;
        case TokenKind::Lsqb: return 9;
        case TokenKind::Rsqb: return 10;
        case TokenKind::Colon: return 11;
        case TokenKind::Comma: return 12;
        case TokenKind::Semi: return 13;
        case TokenKind::Plus: return 14;
        case TokenKind::Minus: return 15;
        case TokenKind::Star: return 16;
        case TokenKind::Slash: return 17;
        case TokenKind::Vbar: return 18;
        case TokenKind::Amper: return 19;
        case TokenKind::Less: return 20;
        case TokenKind::Greater: return 21;
        case TokenKind::Equal: return 22;
        case TokenKind::Dot: return 23;
        case TokenKind::Percent: return 24;
        case TokenKind::Lbrace: return 25;
        case TokenKind::Rbrace: return 26;
        case TokenKind::EqEqual: return 27;
        case TokenKind::NotEqual: return 28;
        case TokenKind::LessEqual: return 29;
        case TokenKind::GreaterEqual: return 30;
        case TokenKind::Tilde: return 31;
        case TokenKind::CircumFlex: return 32;
        case TokenKind::LeftShift: return 33;
        case TokenKind::RightShift: return 34;
        case TokenKind::DoubleStar: return 35;
        case TokenKind::PlusEqual: return 36;
        case TokenKind::MinusEqual: return 37;
        case TokenKind::StarEqual: return 38;
        case TokenKind::SlashEqual: return 39;
        case TokenKind::PercentEqual: return 40;
        case TokenKind::AmperEqual: return 41;
        case TokenKind::VbarEqual: return 42;
        case TokenKind::CircumflexEqual: return 43;
        case TokenKind::LeftShiftEqual: return 44;
        case TokenKind::RightShiftEqual: return 45;
        case TokenKind::DoubleStarEqual: return 46;
        case TokenKind::DoubleSlash: return 47;
        case TokenKind::DoubleSlashEqual: return 48;
        case TokenKind::At: return 49;
        case TokenKind::AtEqual: return 50;
        case TokenKind::Rarrow: return 51;
        case TokenKind::Ellipsis: return 52;
        case TokenKind::ColonEqual: return 53;
        case TokenKind::Unknown: return ERRORTOKEN;
        default: return NAME;  // hard and soft keywords
    }
}

enum class EntryKind : uint8_t { Token, IndentError, EofInStatement };

// One tuple the iterator gives, or the error it raises at that point.
struct Entry {
    EntryKind kind = EntryKind::Token;
    uint8_t type = 0;
    std::string text;  // the token's string; the message of an error
    uint32_t sl = 0, el = 0;
    int32_t sc = 0, ec = 0;
    std::string_view line;  // into the stream's source
};

struct TokenStream {
    std::string source;
    std::vector<Entry> entries;
};

struct Pos {
    uint32_t line;
    int32_t col;
};

class StreamBuilder {
public:
    StreamBuilder(TokenStream& s, bool extra) : s_(s), src_(s.source), extra_(extra) {}

    void build() {
        index_ = parser::line_index_build(src_);
        parsed_ = parser::parse_unchecked(src_, parser::ParseOptions{});
        has_tab_ = src_.find('\t') != std::string_view::npos;
        missing_final_newline_ = src_.empty() || src_.back() != '\n';
        find_middles();
        const auto& toks = parsed_.tokens;
        bool stopped = false;
        for (size_t i = 0; i < toks.size() && !stopped; ++i) stopped = token(i);
        if (!stopped) end_of_input();
        parser::line_index_release(index_);
    }

private:
    // Line and column (in characters) of a byte offset. Tokens come in
    // increasing order, so on non-ASCII text the column is counted on from
    // the previous position on the same line instead of from the line start:
    // a long line costs its length once, not once per token.
    Pos pos(uint32_t offset) {
        if (offset > src_.size()) offset = uint32_t(src_.size());
        if (index_->kind == 0) {
            parser::SourceLocation l = parser::char_location_for_offset(*index_, offset, src_);
            return {l.line, int32_t(l.column) - 1};
        }
        const auto& starts = index_->line_starts;
        uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), offset);
        if (line != col_line_) {
            col_line_ = line;
            col_offset_ = parser::line_start_offset(*index_, line, uint32_t(src_.size()));
            col_chars_ = 0;
        }
        // Forwards, or back by a token's length (a token's end may be asked
        // for before its start).
        for (; col_offset_ < offset; ++col_offset_) col_chars_ += (uint8_t(src_[col_offset_]) & 0xC0) != 0x80;
        for (; col_offset_ > offset; --col_offset_) col_chars_ -= (uint8_t(src_[col_offset_ - 1]) & 0xC0) != 0x80;
        int32_t col = int32_t(col_chars_);
        if (line == 1 && col > 0 && parser::text_starts_with_bom(src_)) --col;
        return {line, col};
    }

    // The line holding a byte offset. The line last found is kept: every
    // offset from its start up to its line end gives that line again, so
    // the tokens of one long line do not each scan it.
    std::string_view line_at(uint32_t offset) {
        if (offset > src_.size()) offset = uint32_t(src_.size());
        std::string_view l;
        if (line_valid_ && line_lo_ <= offset && offset <= line_end_) {
            l = src_.substr(line_lo_, line_hi_ - line_lo_);
        } else {
            l = parser::line_text_at(src_, offset);
            line_lo_ = uint32_t(l.data() - src_.data());
            line_hi_ = line_lo_ + uint32_t(l.size());
            line_end_ = line_hi_;
            if (line_end_ > line_lo_ && src_[line_end_ - 1] == '\n') --line_end_;
            if (line_end_ > line_lo_ && src_[line_end_ - 1] == '\r') --line_end_;
            // Only a line found from its true start is kept (the offsets
            // inside a byte-order mark give shortened lines).
            const uint32_t first = parser::text_starts_with_bom(src_) ? 3 : 0;
            line_valid_ = line_lo_ == first || (line_lo_ > 0 && (src_[line_lo_ - 1] == '\n' || src_[line_lo_ - 1] == '\r'));
        }
        if (l.data() == src_.data() && parser::text_starts_with_bom(src_)) l.remove_prefix(3);
        return l;
    }

    std::string_view slice(uint32_t start, uint32_t end) const {
        if (end > src_.size() || start > end) return {};
        return src_.substr(start, end - start);
    }

    uint32_t line_count() const {
        uint32_t n = 0;
        for (char c : src_) n += c == '\n';
        if (!src_.empty() && src_.back() != '\n') ++n;
        return n;
    }

    void emit(uint8_t type, std::string text, Pos a, Pos b, std::string_view line) {
        Entry e;
        e.type = type;
        e.text = std::move(text);
        e.sl = a.line;
        e.sc = a.col;
        e.el = b.line;
        e.ec = b.col;
        e.line = line;
        s_.entries.push_back(std::move(e));
    }

    // The indentation error whose range holds `start`, when the text has no TAB.
    bool indentation_error(uint32_t start) {
        if (has_tab_) return false;
        for (const parser::ParseError& err : parsed_.errors) {
            if (err.error.kind != parser::ParseErrorKind::Lexical ||
                err.error.lexical.kind != parser::LexicalErrorKind::UnindentMismatch)
                continue;
            if (!(err.range.start <= start && start < err.range.end)) continue;
            std::string_view line = line_at(err.range.start);
            while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            Entry e;
            e.kind = EntryKind::IndentError;
            e.text = err.message();
            e.sl = pos(err.range.start).line;
            e.sc = int32_t(line.size()) + 1;
            e.line = line;
            s_.entries.push_back(std::move(e));
            return true;
        }
        return false;
    }

    // Returns true when an error entry ends the stream.
    bool token(size_t i) {
        const auto& toks = parsed_.tokens;
        const parser::Token& t = toks[i];
        if (indentation_error(t.start)) return true;
        if (t.kind == TokenKind::EndOfFile) return false;
        if (!extra_ && parser::is_trivia(t.kind)) return false;
        uint8_t type = token_type(t.kind);
        if (extra_ && ((type >= LPAR && type <= EXCLAMATION) || t.kind == TokenKind::Unknown)) type = OP;
        switch (t.kind) {
            case TokenKind::Dedent: {
                size_t j = i + 1;
                while (j < toks.size() && toks[j].kind == TokenKind::Dedent) ++j;
                if (j >= toks.size() || toks[j].kind == TokenKind::EndOfFile) {
                    Pos p{line_count() + (extra_ ? 1 : 0), 0};
                    emit(type, "", p, p, {});
                } else {
                    Pos p = pos(toks[j].start);
                    emit(type, "", p, p, line_at(toks[j].start));
                }
                break;
            }
            case TokenKind::Newline: {
                Pos a = pos(t.start);
                if (!extra_) {
                    emit(type, "", a, a, line_at(t.start));
                } else if (t.start < src_.size()) {
                    std::string_view text = slice(t.start, t.end);
                    std::string s = text.find('\r') != std::string_view::npos ? "\r\n" : "\n";
                    Pos b{a.line, a.col + int32_t(s.size())};
                    emit(type, std::move(s), a, b, line_at(t.start));
                } else {
                    emit(type, "", a, Pos{a.line, a.col + 1}, line_at(t.start));
                }
                break;
            }
            case TokenKind::NonLogicalNewline: {
                Pos a = pos(t.start);
                std::string_view text = slice(t.start, t.end);
                emit(type, std::string(text), a, Pos{a.line, a.col + int32_t(text.size())},
                     line_at(t.start));
                break;
            }
            case TokenKind::FStringMiddle:
            case TokenKind::TStringMiddle: {
                std::string_view text = slice(t.start, t.end);
                if (text.find("{{") != std::string_view::npos || text.find("}}") != std::string_view::npos)
                    split_middle(type, text, pos(t.start), line_at(t.start));
                else
                    emit(type, std::string(text), pos(t.start), pos(t.end), line_at(t.start));
                break;
            }
            default:
                emit(type, std::string(slice(t.start, t.end)), pos(t.start), pos(t.end), line_at(t.start));
                break;
        }
        if (t.kind == TokenKind::Rbrace && i + 1 < toks.size() && toks[i + 1].kind == TokenKind::Rbrace) {
            uint8_t middle = 0;
            if (enclosing_middle(i, middle)) {
                Pos p = pos(t.end);
                emit(middle, "", p, p, line_at(t.start));
            }
        }
        return false;
    }

    static Pos advance(Pos p, std::string_view text) {
        for (size_t k = 0; k < text.size();) {
            size_t n = utf8_len(uint8_t(text[k]));
            if (text[k] == '\n') p = {p.line + 1, 0};
            else p.col += int32_t(n);
            k += n;
        }
        return p;
    }

    static size_t utf8_len(uint8_t b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

    // A middle holding doubled braces becomes pieces: "{{" is one "{" in the
    // current piece, "}}" a piece of its own.
    void split_middle(uint8_t type, std::string_view text, Pos start, std::string_view line) {
        Pos cur = start, piece_start = start;
        std::string buf;
        auto close = [&] {
            if (buf.empty()) return;
            Pos end = advance(piece_start, buf);
            emit(type, std::move(buf), piece_start, end, line);
            buf.clear();
        };
        for (size_t k = 0; k < text.size();) {
            if (text.compare(k, 2, "{{") == 0) {
                if (buf.empty()) piece_start = cur;
                buf += '{';
                cur.col += 2;
                k += 2;
            } else if (text.compare(k, 2, "}}") == 0) {
                close();
                emit(type, "}", cur, Pos{cur.line, cur.col + 1}, line);
                cur.col += 2;
                piece_start = cur;
                k += 2;
            } else {
                size_t n = utf8_len(uint8_t(text[k]));
                if (buf.empty()) piece_start = cur;
                buf.append(text.substr(k, n));
                if (text[k] == '\n') cur = {cur.line + 1, 0};
                else cur.col += int32_t(n);
                k += n;
            }
        }
        close();
    }

    // The middle type of the innermost interpolated string open at token i;
    // false outside any such string (two closing braces of plain displays).
    bool enclosing_middle(size_t i, uint8_t& type) const {
        type = middle_at_[i];
        return type != 0;
    }

    // For every token, the middle type of the innermost interpolated string
    // open there (0 outside any), in one pass with a stack of the open ones:
    // looking back from each pair of closing braces made deeply nested
    // displays quadratic.
    void find_middles() {
        const auto& toks = parsed_.tokens;
        std::vector<uint8_t> open;
        middle_at_.assign(toks.size(), 0);
        for (size_t k = 0; k < toks.size(); ++k) {
            switch (toks[k].kind) {
                case TokenKind::FStringStart: open.push_back(FSTRING_MIDDLE); break;
                case TokenKind::TStringStart: open.push_back(TSTRING_MIDDLE); break;
                case TokenKind::FStringEnd:
                case TokenKind::TStringEnd:
                    if (!open.empty()) open.pop_back();
                    break;
                default: break;
            }
            middle_at_[k] = open.empty() ? 0 : open.back();
        }
    }

    void end_of_input() {
        const auto& toks = parsed_.tokens;
        if (extra_ && missing_final_newline_) {
            for (size_t k = toks.size(); k-- > 0;) {
                if (toks[k].kind == TokenKind::EndOfFile) continue;
                if (toks[k].kind == TokenKind::Comment) {
                    Pos p = pos(toks[k].end);
                    emit(NL, "", p, Pos{p.line, p.col + 1}, line_at(toks[k].start));
                }
                break;
            }
        }
        if (!toks.empty()) {
            int64_t depth = 0;
            for (const parser::Token& t : toks) {
                switch (t.kind) {
                    case TokenKind::Lpar: case TokenKind::Lsqb: case TokenKind::Lbrace: ++depth; break;
                    case TokenKind::Rpar: case TokenKind::Rsqb: case TokenKind::Rbrace: --depth; break;
                    default: break;
                }
            }
            if (depth > 0) {
                Entry e;
                e.kind = EntryKind::EofInStatement;
                e.text = "EOF in multi-line statement";
                e.sl = line_count() + 1;
                s_.entries.push_back(std::move(e));
                return;
            }
        }
        uint32_t n = line_count();
        if (extra_) {
            emit(ENDMARKER, "", Pos{n + 1, 0}, Pos{n + 1, 0}, {});
        } else {
            // The start of the last character (a UTF-8 continuation byte is never
            // a character boundary).
            uint32_t last = src_.empty() ? 0 : uint32_t(src_.size() - 1);
            while (last > 0 && (uint8_t(src_[last]) & 0xC0) == 0x80) --last;
            emit(ENDMARKER, "", Pos{n, -1}, Pos{n, -1}, line_at(last));
        }
    }

    TokenStream& s_;
    std::string_view src_;
    bool extra_;
    parser::LineStartIndex* index_ = nullptr;
    parser::Parsed parsed_;
    bool has_tab_ = false;
    bool missing_final_newline_ = true;
    std::vector<uint8_t> middle_at_;
    // The memos of pos() and line_at().
    uint32_t col_line_ = 0, col_offset_ = 0, col_chars_ = 0;
    bool line_valid_ = false;
    uint32_t line_lo_ = 0, line_hi_ = 0, line_end_ = 0;
};

}  // namespace

struct PyTokenizerIter {
    static const ObjectVTable vtable;
    OwnedRef readline;  // set at construction; only the collector clears it
    std::string encoding;
    bool has_encoding = false;
    bool extra_tokens = false;
    RawMutex read_lock;                          // held by the one thread reading a line
    std::atomic<VirtualMachine*> reader{nullptr};  // the thread holding `read_lock`
    RawMutex text_lock;  // guards `text` and the publication of `stream`
    std::string text;    // the lines read so far
    std::atomic<TokenStream*> stream{nullptr};
    std::atomic<uint32_t> cursor{0};
    // The `line` item of the last token given, with the source text it was
    // made of: the tokens of one line share one str, so a long line is not
    // copied once per token. Guarded by `line_lock` (never held while an
    // object is made).
    RawMutex line_lock;
    const char* line_key = nullptr;
    size_t line_len = 0;
    OwnedRef line_obj;

    PyTokenizerIter() = default;
    ~PyTokenizerIter() { delete stream.load(std::memory_order_acquire); }
};

namespace {

void tokenizer_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyTokenizerIter>(o);
    if (p->readline) visit(p->readline.get(), ctx);
}

void tokenizer_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTokenizerIter>(o);
    if (p->readline) out.push_back(p->readline.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyTokenizerIter, &tokenizer_traverse, &tokenizer_clear);

namespace {

ObjectHeader* tokenizer_class();

ObjResult tokenizer_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() == 0) {
        args.clear();
        return new_type_error(vm, "TokenizerIter() missing required argument 'readline' (pos 1)");
    }
    OwnedRef readline = OwnedRef::borrow(args.args[0]);
    if (!is_callable(readline.get())) {
        args.clear();
        return new_type_error(vm, "'" + type_slot_name(readline.get()->type_obj()) +
                                      "' object is not callable");
    }
    OwnedRef extra, encoding;
    KwargsMap rest;
    uint32_t npos = args.npos();
    {
        CallDescription d("TokenizerIter");
        ArgBinder b(vm, args, d, 1, 1);
        b.skip();
        extra = b.keyword_only("extra_tokens");
        encoding = b.keyword_only("encoding");
        bool extra_value = false;
        if (!b.failed()) {
            if (!extra) {
                b.raise(new_type_error(vm, "TokenizerIter() missing required keyword-only argument: "
                                           "'extra_tokens'"));
            } else {
                CallResult<bool> v = arg_to_bool(vm, extra.get());
                if (v.is_err()) b.raise(v.take_err());
                else extra_value = v.value();
            }
        }
        if (!b.failed() && encoding && encoding.get() != vm.ctx->none_value && !is_str(encoding.get()))
            b.raise(new_type_error(vm, "TokenizerIter() argument 'encoding' must be str or None, not " +
                                           type_short_name(encoding.get()->type_obj())));
        (void)npos;
        DZ_CHECK(b.finish());
        DZ_CHECK(check_instance_class(vm, cls, tokenizer_class()));
        OwnedRef obj = alloc_emplace<PyTokenizerIter>(OwnedRef::borrow(cls));
        auto* p = payload_unchecked<PyTokenizerIter>(obj.get());
        p->readline = std::move(readline);
        p->extra_tokens = extra_value;
        if (encoding && encoding.get() != vm.ctx->none_value) {
            p->has_encoding = true;
            p->encoding = std::string(as_wtf8(encoding.get()));
        }
        gc_track(obj.get());
        return obj;
    }
}

// Reads lines until the end of input, then publishes the token stream.
CallResult<TokenStream*> read_and_tokenize(VirtualMachine& vm, PyTokenizerIter& p) {
    for (;;) {
        if (TokenStream* s = p.stream.load(std::memory_order_acquire)) return s;
        // One thread reads at a time, so the lines join the text in the order
        // readline gave them and none is read after the end was seen. A thread
        // waiting here holds nothing else; readline re-entering the same
        // iterator is refused.
        if (!p.read_lock.try_lock()) {
            if (p.reader.load(std::memory_order_relaxed) == &vm)
                return new_runtime_error(vm, "TokenizerIter is already reading a line");
            p.read_lock.lock();
        }
        p.reader.store(&vm, std::memory_order_relaxed);
        struct Release {
            PyTokenizerIter& p;
            ~Release() {
                p.reader.store(nullptr, std::memory_order_relaxed);
                p.read_lock.unlock();
            }
        } release{p};
        if (TokenStream* s = p.stream.load(std::memory_order_acquire)) return s;
        bool end = !p.readline;
        OwnedRef line;
        if (!end) {
            ObjResult r = call_no_args(vm, p.readline.get());
            if (r.is_err()) {
                PyErr e = r.take_err();
                if (!exception_matches(e.get(), vm.ctx->exc_StopIteration)) return e;
                end = true;
            } else {
                line = r.take();
            }
        }
        std::string_view text;
        if (!end) {
            if (!p.has_encoding) {
                if (!is_str(line.get())) return new_type_error(vm, "readline() returned a non-string object");
            } else {
                if (!is_bytes(line.get())) return new_type_error(vm, "readline() returned a non-bytes object");
                std::string_view raw = bytes_view(line.get());
                DZ_TRY(OwnedRef decoded, decode_to_str(vm, line.get(), raw, p.encoding, ""));
                line = std::move(decoded);
            }
            text = as_wtf8(line.get());
            end = text.empty();
        }
        std::lock_guard<RawMutex> g(p.text_lock);
        if (p.stream.load(std::memory_order_relaxed)) continue;
        if (!end) {
            p.text.append(text);
            continue;
        }
        auto stream = std::make_unique<TokenStream>();
        stream->source = std::move(p.text);
        p.text.clear();
        StreamBuilder(*stream, p.extra_tokens).build();
        p.stream.store(stream.release(), std::memory_order_release);
    }
}

ObjResult raise_entry(VirtualMachine& vm, const Entry& e) {
    CoreContext& ctx = *vm.ctx;
    bool indent = e.kind == EntryKind::IndentError;
    PyErr err = new_exception_msg(vm, indent ? ctx.exc_IndentationError : ctx.exc_SyntaxError, e.text);
    (void)set_attr(vm, err.get(), intern_str("lineno"), new_int_u32(e.sl).get());
    (void)set_attr(vm, err.get(), intern_str("offset"), int_from_i64(indent ? e.sc : 0).get());
    (void)set_attr(vm, err.get(), intern_str("msg"), new_str(e.text).get());
    (void)set_attr(vm, err.get(), intern_str("filename"), new_str("<string>").get());
    (void)set_attr(vm, err.get(), intern_str("text"),
                   indent ? new_str(e.line).get() : ctx.none_value);
    return err;
}

// The str of a token's line, shared with the previous token of that line.
OwnedRef line_object(PyTokenizerIter& p, std::string_view line) {
    {
        std::lock_guard<RawMutex> g(p.line_lock);
        if (p.line_obj && p.line_key == line.data() && p.line_len == line.size()) return p.line_obj.clone();
    }
    OwnedRef made = new_str(line);
    OwnedRef old;
    {
        std::lock_guard<RawMutex> g(p.line_lock);
        old = std::move(p.line_obj);
        p.line_obj = made.clone();
        p.line_key = line.data();
        p.line_len = line.size();
    }
    return made;  // `old` is released after the lock
}

ObjResult tokenizer_next(
VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyTokenizerIter>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __next__");
    DZ_TRY(TokenStream* s, read_and_tokenize(vm, *p));
    uint32_t i = p->cursor.load(std::memory_order_relaxed);
    for (;;) {
        if (i >= s->entries.size()) return OwnedRef();
        const Entry& e = s->entries[i];
        if (e.kind != EntryKind::Token) return raise_entry(vm, e);
        if (p->cursor.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) break;
    }
    const Entry& e = s->entries[i];
    std::vector<OwnedRef> items;
    items.reserve(5);
    items.push_back(int_from_i64(e.type));
    items.push_back(new_str(e.text));
    items.push_back(new_tuple_pair(new_int_u32(e.sl), new_int_i32(e.sc)));
    items.push_back(new_tuple_pair(new_int_u32(e.el), new_int_i32(e.ec)));
    items.push_back(line_object(*p, e.line));
    return new_tuple_from_vec(std::move(items));
}

ObjectHeader* make_tokenizer_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_tokenize.TokenizerIter";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyTokenizerIter);
    rec.tp_new = &tokenizer_new;
    rec.tp_iter = &iter_return_self;
    rec.tp_iternext = &tokenizer_next;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_tokenize");
    return cls;
}

ObjectHeader* tokenizer_class() {
    static ObjectHeader* const cls = make_tokenizer_class();
    return cls;
}

VoidResult tokenize_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    return set_attr(vm, module, intern_str("TokenizerIter"), tokenizer_class());
}

}  // namespace

const PyModuleDef kTokenizeModuleDef = {"_tokenize", nullptr, 0, nullptr, nullptr, &tokenize_module_exec};

}  // namespace dz
