// The deflate and inflate stream layer under the zlib module: the two codec
// stream records, the checks made before a stream exists, the codec calls
// in bounded output areas, preset dictionaries, the codec's return codes as
// texts and the left-over input of a decompressor. It raises nothing:
// every operation gives its output or a StreamError that the module turns
// into an exception. No interpreter object is touched here, so callers may
// run these routines detached from the interpreter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct z_stream_s z_stream;

namespace dz::zstream {

// What a failed operation reports.
struct StreamError {
    enum Kind : uint8_t {
        InvalidSetting,  // ValueError "Invalid initialization option"
        Message,         // zlib.error with `text`
        NoMemory,        // MemoryError (output growth failed)
    };
    Kind kind = Message;
    std::string text;
    static StreamError message(std::string t) { return {Message, std::move(t)}; }
};

enum class WindowKind : uint8_t { Plain, Gzip, Auto, FromHeader };

struct WindowSpec {
    WindowKind kind = WindowKind::Plain;
    bool header = true;  // Plain only: zlib container (true) or raw stream
    int bits = 15;
};

std::optional<WindowSpec> parse_wbits(int32_t wbits);
int window_to_codec_bits(const WindowSpec& w);
// The text of a zlib-style return code.
const char* codec_return_text(int code);

// A codec stream owned by its holder; empty once released.
class CodecStream {
public:
    CodecStream() = default;
    CodecStream(const CodecStream&) = delete;
    CodecStream& operator=(const CodecStream&) = delete;
    CodecStream(CodecStream&& o) noexcept : z_(o.z_), deflating_(o.deflating_) { o.z_ = nullptr; }
    CodecStream& operator=(CodecStream&& o) noexcept;
    ~CodecStream() { free(); }
    bool present() const { return z_ != nullptr; }
    z_stream* get() const { return z_; }
    void free();
    // A whole copy of the stream, or the codec's return code.
    int copy_to(CodecStream& out) const;

private:
    friend void adopt_stream(CodecStream&, z_stream*, bool);
    z_stream* z_ = nullptr;
    bool deflating_ = false;
};

// Output areas handed to the codec per call.
constexpr size_t kChunk = 16384;
// The largest result a machine-size length can describe on the target.
constexpr size_t kMaxOutput = 0x7FFFFFFF;

struct NewDeflate {
    int level = -1, method = 8, wbits = 15, mem_level = 8, strategy = 0;
    const std::string_view* zdict = nullptr;
};
// A compression stream, every setting checked first.
std::optional<StreamError> deflate_stream_new(const NewDeflate& p, CodecStream& out);
// Compresses all of `data` (Z_NO_FLUSH), appending the output.
std::optional<StreamError> deflate_feed(CodecStream& s, std::string_view data, std::string& out);
// Flushes with `mode`; at stream end (Z_FINISH) the stream is released.
std::optional<StreamError> deflate_drain(CodecStream& s, int mode, std::string& out);

std::optional<StreamError> inflate_stream_new(int codec_bits, CodecStream& out);
// Z_OK or the codec's return code.
int inflate_set_dictionary(CodecStream& s, std::string_view dict);

// The part of a Decompress object that inflate_run works on.
struct DecompressState {
    CodecStream stream;
    std::optional<std::string> zdict;
    std::string unused_data;
    std::string unconsumed_tail;
};

// Empty `data` skips the codec unless `finish` is set (a flush still drains
// output the codec holds).
// Decompresses `data`, at most `limit` bytes of output when a limit is
// given, in areas of `chunk` bytes; `finish` uses Z_FINISH and never hands
// over the dictionary. Sets `ended` when the stream end came in this call.
// The input left over is saved in the state after an error as well.
std::optional<StreamError> inflate_run(DecompressState& st, std::string_view data, size_t chunk,
                                       std::optional<size_t> limit, bool finish, std::string& out,
                                       bool& ended);

// The codec loop of inflate_run and of _ZlibDecompressor: calls the codec
// (also for empty input, which drains output the codec still holds) until
// the stream ends, the limit is reached or the input is used up with room
// left in the last area. `pos` is the input consumed.
std::optional<StreamError> inflate_loop(CodecStream& s, const std::optional<std::string>* zdict,
                                        std::string_view data, size_t chunk,
                                        std::optional<size_t> limit, bool finish, std::string& out,
                                        size_t& pos, bool& ended);

// One codec call of `chunk` output bytes at most, appended to `out`: the
// codec's return code; `consumed` is the input it took. A failed growth of
// `out` gives no call and sets `nomem`.
int inflate_step(CodecStream& s, std::string_view in, size_t chunk, int flush, std::string& out,
                 size_t& consumed, bool& nomem);
// The stream's own message after a failure, else the text for the code.
std::string inflate_error_text(const CodecStream& s, int code);

// Runs `fn` with the calling thread detached from its interpreter when
// `detach` is set (large inputs), so stop-the-world requests do not wait
// for codec work. `fn` must touch no interpreter object.
class DetachGuard {
public:
    explicit DetachGuard(bool on);
    ~DetachGuard();
    DetachGuard(const DetachGuard&) = delete;
    DetachGuard& operator=(const DetachGuard&) = delete;

private:
    bool on_;
};

// Inputs above this size are coded with the thread detached.
constexpr size_t kDetachMinSize = 2048;

// Asks for transparent huge pages over the aligned inside of a large output
// block (its capacity) before the codec first touches it: on some machines
// (virtual ones above all) every first touch of a 4 KiB page is a trap of
// many microseconds, which costs more than decoding a large stream. A
// refusal changes nothing.
void advise_output_block(std::string& out);

}  // namespace dz::zstream
