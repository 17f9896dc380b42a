// The termios module: terminal attributes, line control and window size
// of a descriptor through the C library's terminal interface. Failures
// raise termios.error(errno, display text). None of these calls leaves the
// interpreter except tcdrain, which waits for the output to drain.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <vector>

#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

namespace {

using services::skip_bound;

// Takes the error number as a value so that callers read errno right at the failed call, before
// the allocations here can change it.
PyErr termios_error(VirtualMachine& vm, int err) {
    OwnedRef cls = module_exception_class(vm, ModuleException::TermiosError);
    OwnedRef code = new_int_i32(err);
    OwnedRef text = new_str(services::os_error_display(err));
    ObjectHeader* argv[] = {code.get(), text.get()};
    ObjResult r = call_object(vm, cls.get(), argv, 2);
    // If building the exception fails, that failure is raised in place of the terminal error.
    if (r.is_err()) return r.take_err();
    return PyErr(r.take());
}

// The result of the calls that have nothing to report.
ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// An int instance as an unsigned value of at most `max`, the errors naming
// the native type.
CallResult<uint32_t> unsigned_item(VirtualMachine& vm, ObjectHeader* o, uint32_t max, const char* type_name) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    const BigInt& v = int_value(o);
    // Sign is tested before size, so the two failures differ: with a max of 255, -1 gives
    // ValueError, while 256 gives OverflowError naming the type.
    if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint64_t u;
    // get_u64 fails for a number wider than 64 bits, and u is then not looked at. Past this test u
    // is at most max, so the narrowing below loses nothing.
    if (!v.get_u64(u) || u > max)
        return new_overflow_error(vm, std::string("Python int too large to convert to type '") + type_name + "'");
    return static_cast<uint32_t>(u);
}

// Builds the seven-element list that tcsetattr takes back, so the order and the element types here
// have to match what that function reads.
ObjResult termios_tcgetattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    DZ_CHECK(b.finish());
    // Converted after finish(), when fdo is known to be present. Besides an integer this accepts a
    // file object, as the module docstring says.
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) return termios_error(vm, errno);
    std::vector<OwnedRef> cc;
    cc.reserve(NCCS);
    // The mode decides how two of the control characters are shown. Without ICANON, VMIN and VTIME
    // hold a byte count and a timeout; with it those slots are treated as plain characters.
    bool canonical = t.c_lflag & ICANON;
    for (int i = 0; i < NCCS; ++i) {
        unsigned char c = t.c_cc[i];
        // A count of 1 in VMIN comes out as the integer 1 in noncanonical mode and as the one-byte
        // bytes b"\x01" in canonical mode. The other slots are bytes in both.
        if (!canonical && (i == VMIN || i == VTIME)) cc.push_back(new_int_u32(c));
        else cc.push_back(new_bytes(std::string(1, static_cast<char>(c))));
    }
    std::vector<OwnedRef> items;
    items.reserve(7);
    items.push_back(new_int_u32(t.c_iflag));
    items.push_back(new_int_u32(t.c_oflag));
    items.push_back(new_int_u32(t.c_cflag));
    items.push_back(new_int_u32(t.c_lflag));
    // The speeds are read through the accessors because where the structure keeps them differs
    // between systems.
    items.push_back(new_int_u32(static_cast<uint32_t>(::cfgetispeed(&t))));
    items.push_back(new_int_u32(static_cast<uint32_t>(::cfgetospeed(&t))));
    // The control characters go in as one nested list, at index 6.
    items.push_back(new_list_object(std::move(cc)));
    return new_list_object(std::move(items));
}

// Everything is converted into a local structure first and applied by the single tcsetattr call at
// the end, so an error in any element leaves the terminal as it was.
ObjResult termios_tcsetattr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 3 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    int32_t when = b.i32();
    OwnedRef attrs = b.required();
    // attrs is null when too few arguments were given. A wrong type is handed to the binder, so
    // finish() reports it before the descriptor is converted.
    if (attrs) {
        VoidResult is_list = downcast_list(vm, attrs.get());
        if (is_list.is_err()) b.raise(is_list.take_err());
    }
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    // A copy with its own references: the caller's list may be changed by other code while the
    // elements are converted, and the length checked below has to stay true. It is taken after the
    // descriptor conversion, which may run Python code for a file object.
    std::vector<OwnedRef> items = list_snapshot(*list_payload(attrs.get()));
    if (items.size() != 7) return new_type_error(vm, "tcsetattr, arg 3: must be 7 element list");
    struct termios t;
    // Starts from the current settings, so that members the list does not carry keep their values
    // instead of being uninitialised. It also rejects a descriptor that is not a terminal before
    // any element is looked at.
    if (::tcgetattr(fd, &t) != 0) return termios_error(vm, errno);
    DZ_TRY(t.c_iflag, unsigned_item(vm, items[0].get(), UINT32_MAX, "u32"));
    DZ_TRY(t.c_oflag, unsigned_item(vm, items[1].get(), UINT32_MAX, "u32"));
    // Has to come before the speeds are set. On Linux the C library can keep speed bits inside
    // c_cflag, and assigning the whole field later would overwrite them; in this order elements 4
    // and 5 win over the speed bits in element 2.
    DZ_TRY(t.c_cflag, unsigned_item(vm, items[2].get(), UINT32_MAX, "u32"));
    DZ_TRY(t.c_lflag, unsigned_item(vm, items[3].get(), UINT32_MAX, "u32"));
    DZ_TRY(uint32_t ispeed, unsigned_item(vm, items[4].get(), UINT32_MAX, "u32"));
    // Fails for a value the C library does not know as a speed, which raises termios.error rather
    // than ValueError.
    if (::cfsetispeed(&t, static_cast<speed_t>(ispeed)) != 0) return termios_error(vm, errno);
    DZ_TRY(uint32_t ospeed, unsigned_item(vm, items[5].get(), UINT32_MAX, "u32"));
    if (::cfsetospeed(&t, static_cast<speed_t>(ospeed)) != 0) return termios_error(vm, errno);
    // The nested list is checked after the six numbers, so a bad flag or speed is reported ahead
    // of a wrong type here.
    DZ_CHECK(downcast_list(vm, items[6].get()));
    std::vector<OwnedRef> cc = list_snapshot(*list_payload(items[6].get()));
    // The loop below writes t.c_cc by the index of this list, so the length must equal the size of
    // that array exactly.
    if (cc.size() != NCCS)
        return new_type_error(vm, "tcsetattr: attributes[6] must be " + std::to_string(NCCS) + " element list");
    for (size_t i = 0; i < cc.size(); ++i) {
        ObjectHeader* c = cc[i].get();
        std::string_view one;
        // Accepts both forms that tcgetattr produces, in any slot: b"\x03" and 3 store the same
        // byte. Bytes of another length fail this test, are not an int either, and end in the
        // TypeError below.
        if (is_bytes(c) && bytes_data(c, one) && one.size() == 1) {
            t.c_cc[i] = static_cast<cc_t>(one[0]);
        } else if (is_int(c)) {
            // A control character is one byte, so 255 is the limit; 300 raises OverflowError
            // naming u8.
            DZ_TRY(uint32_t v, unsigned_item(vm, c, 255, "u8"));
            t.c_cc[i] = static_cast<cc_t>(v);
        } else {
            return new_type_error(vm, "tcsetattr: elements of attributes must be characters or integers");
        }
    }
    // The value of when is left for the C library to judge, and an unknown one comes back as an
    // error. By POSIX the call succeeds if any of the requested changes could be made, so a caller
    // that needs all of them has to read the attributes back.
    if (::tcsetattr(fd, when, &t) != 0) return termios_error(vm, errno);
    return none(vm);
}

// f(fd, int): tcsendbreak, tcflush and tcflow.
template <int (*Call)(int, int)>
ObjResult termios_fd_int(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The C function is a template argument, so each instance has the plain signature that the
    // method table needs and no wrapper has to be written per call.
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    int32_t value = b.i32();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    // The second argument is passed on as it is; what values are valid depends on the function,
    // and a refusal arrives through errno.
    if (Call(fd, value) != 0) return termios_error(vm, errno);
    return none(vm);
}

// The descriptor is converted while the thread is still attached, because that step works on
// interpreter objects. The wait itself captures just the native integer.
ObjResult termios_tcdrain(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef fdo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, fd_from_object(vm, fdo.get()));
    // Waiting for the output to drain can take long: other threads and a
    // stop of the world go on meanwhile.
    int rc = services::detached([fd] { return ::tcdrain(fd); });
    // errno still belongs to tcdrain here, since detached() saves it before attaching again and
    // restores it afterwards.
    if (rc != 0) return termios_error(vm, errno);
    return none(vm);
}

// The descriptor is converted as soon as it is bound, before the surplus
// check.
CallResult<int32_t> bind_winsize_fd(VirtualMachine& vm, ArgBinder& b) {
    // Every failure in this helper is kept in the binder and -1 is returned in its place, so a
    // caller must run b.finish() before it uses the descriptor.
    OwnedRef fdo = b.required();
    if (!fdo) return -1;
    CallResult<int32_t> fd = fd_from_object(vm, fdo.get());
    // Raised through the binder rather than returned, so finish() stays the one place where the
    // binding errors of the caller come out.
    if (fd.is_err()) b.raise(fd.take_err());
    else return fd.value();
    return -1;
}

ObjResult termios_tcgetwinsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    DZ_TRY(int32_t fd, bind_winsize_fd(vm, b));
    // Also stops here when the descriptor could not be converted, before the -1 from the helper
    // could reach ioctl.
    DZ_CHECK(b.finish());
    struct winsize w;
    if (::ioctl(fd, TIOCGWINSZ, &w) != 0) return termios_error(vm, errno);
    // Rows come first, then columns, the order tcsetwinsize expects. The pixel sizes in the
    // structure are not returned.
    return new_tuple_pair(new_int_u32(w.ws_row), new_int_u32(w.ws_col));
}

// Converts one element of the size. It goes through to_index_int first, so unlike the flags of
// tcsetattr an element need not be an int instance itself.
CallResult<uint16_t> winsize_item(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    // The window size members are 16 bits wide: 65535 is accepted, 65536 raises OverflowError
    // naming u16.
    DZ_TRY(uint32_t v, unsigned_item(vm, i.get(), 65535, "u16"));
    return static_cast<uint16_t>(v);
}

ObjResult termios_tcsetwinsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    // The descriptor is bound before the size because the binder hands out arguments in order.
    DZ_TRY(int32_t fd, bind_winsize_fd(vm, b));
    OwnedRef size = b.required();
    DZ_CHECK(b.finish());
    // Works through the general length and item protocol, so any two-element sequence will do, not
    // just the tuple that tcgetwinsize returns.
    DZ_TRY(int64_t n, sequence_length(vm, size.get()));
    if (n != 2) return new_type_error(vm, "tcsetwinsize: size must be a 2 element sequence");
    OwnedRef k0 = new_int_i32(0), k1 = new_int_i32(1);
    DZ_TRY(OwnedRef row_obj, get_item_obj(vm, size.get(), k0.get()));
    DZ_TRY(OwnedRef col_obj, get_item_obj(vm, size.get(), k1.get()));
    // Both numbers are converted before the terminal is touched, so a bad column does not leave a
    // new row count behind.
    DZ_TRY(uint16_t row, winsize_item(vm, row_obj.get()));
    DZ_TRY(uint16_t col, winsize_item(vm, col_obj.get()));
    struct winsize w;
    // Reads the current size so that the pixel members, which the caller cannot supply, are
    // written back unchanged.
    if (::ioctl(fd, TIOCGWINSZ, &w) != 0) return termios_error(vm, errno);
    w.ws_row = row;
    w.ws_col = col;
    // On Linux a change of size also sends SIGWINCH to the foreground process group of the
    // terminal.
    if (::ioctl(fd, TIOCSWINSZ, &w) != 0) return termios_error(vm, errno);
    return none(vm);
}

// All functions of this module take positional arguments alone, as the slash in their signatures
// shows.
constexpr uint32_t kFast = methflags::FASTCALL;

// tcsendbreak, tcflush and tcflow are three instances of the same template; the other entries have
// functions of their own.
const PyMethodDef kTermiosMethods[] = {
    {"tcgetattr", &termios_tcgetattr, kFast,
     "tcgetattr(fd, /)\n--\n\nGet the tty attributes for file descriptor fd.\n\n"
     "Returns a list [iflag, oflag, cflag, lflag, ispeed, ospeed, cc]\n"
     "where cc is a list of the tty special characters (each a string of\n"
     "length 1, except the items with indices VMIN and VTIME, which are\n"
     "integers when these fields are defined).  The interpretation of the\n"
     "flags and the speeds as well as the indexing in the cc array must be\n"
     "done using the symbolic constants defined in this module."},
    {"tcsetattr", &termios_tcsetattr, kFast,
     "tcsetattr(fd, when, attributes, /)\n--\n\nSet the tty attributes for file descriptor fd.\n\n"
     "The attributes to be set are taken from the attributes argument, which\n"
     "is a list like the one returned by tcgetattr(). The when argument\n"
     "determines when the attributes are changed: termios.TCSANOW to\n"
     "change immediately, termios.TCSADRAIN to change after transmitting all\n"
     "queued output, or termios.TCSAFLUSH to change after transmitting all\n"
     "queued output and discarding all queued input."},
    {"tcsendbreak", &termios_fd_int<&::tcsendbreak>, kFast,
     "tcsendbreak(fd, duration, /)\n--\n\nSend a break on file descriptor fd.\n\n"
     "A zero duration sends a break for 0.25-0.5 seconds; a nonzero duration\n"
     "has a system dependent meaning."},
    {"tcdrain", &termios_tcdrain, kFast,
     "tcdrain(fd, /)\n--\n\nWait until all output written to file descriptor fd has been transmitted."},
    {"tcflush", &termios_fd_int<&::tcflush>, kFast,
     "tcflush(fd, queue, /)\n--\n\nDiscard queued data on file descriptor fd.\n\n"
     "The queue selector specifies which queue: termios.TCIFLUSH for the input\n"
     "queue, termios.TCOFLUSH for the output queue, or termios.TCIOFLUSH for\n"
     "both queues."},
    {"tcflow", &termios_fd_int<&::tcflow>, kFast,
     "tcflow(fd, action, /)\n--\n\nSuspend or resume input or output on file descriptor fd.\n\n"
     "The action argument can be termios.TCOOFF to suspend output,\n"
     "termios.TCOON to restart output, termios.TCIOFF to suspend input,\n"
     "or termios.TCION to restart input."},
    {"tcgetwinsize", &termios_tcgetwinsize, kFast,
     "Get the tty winsize for file descriptor fd.\n\nReturns a tuple (ws_row, ws_col)."},
    {"tcsetwinsize", &termios_tcsetwinsize, kFast,
     "Set the tty winsize for file descriptor fd.\n\n"
     "The winsize to be set is taken from the winsize argument, which\n"
     "is a two-item tuple (ws_row, ws_col) like the one returned by\n"
     "tcgetwinsize()."},
};

struct TermiosConstant {
    const char* name;
    // Unsigned because some flags use the top bit: CRTSCTS is 2147483648 on Linux, which does not
    // fit a signed 32-bit integer.
    uint32_t value;
};

// The C library's headers have no IBSHIFT (the kernel's shift of the input
// speed within c_cflag) and name the switch character VSWTC only.
constexpr uint32_t kIbshift = 16;

// In the order the module adds them; the values are the Linux ones, the
// same on the 32-bit ARM target as on the development machine.
const TermiosConstant kTermiosConstants[] = {
    {"TAB3", TAB3},
    {"B0", B0},
    {"B50", B50},
    {"B75", B75},
    {"B110", B110},
    {"B134", B134},
    {"B150", B150},
    {"B200", B200},
    {"B300", B300},
    {"B600", B600},
    {"B1200", B1200},
    {"B1800", B1800},
    {"B2400", B2400},
    {"B4800", B4800},
    {"B9600", B9600},
    {"B19200", B19200},
    {"B38400", B38400},
    {"B57600", B57600},
    {"B115200", B115200},
    {"B230400", B230400},
    {"BRKINT", BRKINT},
    {"CLOCAL", CLOCAL},
    {"CREAD", CREAD},
    {"CRTSCTS", CRTSCTS},
    {"CS5", CS5},
    {"CS6", CS6},
    {"CS7", CS7},
    {"CS8", CS8},
    {"CSIZE", CSIZE},
    {"CSTOPB", CSTOPB},
    {"ECHO", ECHO},
    {"ECHOCTL", ECHOCTL},
    {"ECHOE", ECHOE},
    {"ECHOK", ECHOK},
    {"ECHOKE", ECHOKE},
    {"ECHONL", ECHONL},
    {"ECHOPRT", ECHOPRT},
    {"EXTA", EXTA},
    {"EXTB", EXTB},
    {"FLUSHO", FLUSHO},
    {"HUPCL", HUPCL},
    {"ICANON", ICANON},
    {"ICRNL", ICRNL},
    {"IEXTEN", IEXTEN},
    {"IGNBRK", IGNBRK},
    {"IGNCR", IGNCR},
    {"IGNPAR", IGNPAR},
    {"IMAXBEL", IMAXBEL},
    {"INLCR", INLCR},
    {"INPCK", INPCK},
    {"ISIG", ISIG},
    {"ISTRIP", ISTRIP},
    {"IXANY", IXANY},
    {"IXOFF", IXOFF},
    {"IXON", IXON},
    {"NCCS", NCCS},
    {"NOFLSH", NOFLSH},
    {"OCRNL", OCRNL},
    {"ONLCR", ONLCR},
    {"ONLRET", ONLRET},
    {"ONOCR", ONOCR},
    {"OPOST", OPOST},
    {"PARENB", PARENB},
    {"PARMRK", PARMRK},
    {"PARODD", PARODD},
    {"PENDIN", PENDIN},
    {"TCIFLUSH", TCIFLUSH},
    {"TCIOFF", TCIOFF},
    {"TCIOFLUSH", TCIOFLUSH},
    {"TCION", TCION},
    {"TCOFLUSH", TCOFLUSH},
    {"TCOOFF", TCOOFF},
    {"TCOON", TCOON},
    {"TCSADRAIN", TCSADRAIN},
    {"TCSAFLUSH", TCSAFLUSH},
    {"TCSANOW", TCSANOW},
    {"TOSTOP", TOSTOP},
    {"VDISCARD", VDISCARD},
    {"VEOF", VEOF},
    {"VEOL", VEOL},
    {"VEOL2", VEOL2},
    {"VERASE", VERASE},
    {"VINTR", VINTR},
    {"VKILL", VKILL},
    {"VLNEXT", VLNEXT},
    {"VMIN", VMIN},
    {"VQUIT", VQUIT},
    {"VREPRINT", VREPRINT},
    {"VSTART", VSTART},
    {"VSTOP", VSTOP},
    {"VSUSP", VSUSP},
    {"VTIME", VTIME},
    {"VWERASE", VWERASE},
    {"B460800", B460800},
    {"B921600", B921600},
    {"B500000", B500000},
    {"B576000", B576000},
    {"B1000000", B1000000},
    {"B1152000", B1152000},
    {"B1500000", B1500000},
    {"B2000000", B2000000},
    {"B2500000", B2500000},
    {"B3000000", B3000000},
    {"B3500000", B3500000},
    {"B4000000", B4000000},
    {"CBAUDEX", CBAUDEX},
    {"BS0", BS0},
    {"BS1", BS1},
    {"BSDLY", BSDLY},
    {"CR0", CR0},
    {"CR1", CR1},
    {"CR2", CR2},
    {"CR3", CR3},
    {"CRDLY", CRDLY},
    {"FF0", FF0},
    {"FF1", FF1},
    {"FFDLY", FFDLY},
    {"NL0", NL0},
    {"NL1", NL1},
    {"NLDLY", NLDLY},
    {"OFDEL", OFDEL},
    {"OFILL", OFILL},
    {"TAB1", TAB1},
    {"TAB2", TAB2},
    {"VT0", VT0},
    {"VT1", VT1},
    {"VTDLY", VTDLY},
    {"CBAUD", CBAUD},
    {"CIBAUD", CIBAUD},
    {"IUCLC", IUCLC},
    {"OLCUC", OLCUC},
    {"XCASE", XCASE},
    {"FIOCLEX", FIOCLEX},
    {"FIONBIO", FIONBIO},
    {"TIOCGWINSZ", TIOCGWINSZ},
    {"TIOCSWINSZ", TIOCSWINSZ},
    {"FIONCLEX", FIONCLEX},
    {"FIONREAD", FIONREAD},
    {"TIOCEXCL", TIOCEXCL},
    {"TIOCM_CAR", TIOCM_CAR},
    {"TIOCM_CD", TIOCM_CD},
    {"TIOCM_CTS", TIOCM_CTS},
    {"TIOCM_DSR", TIOCM_DSR},
    {"TIOCM_DTR", TIOCM_DTR},
    {"TIOCM_LE", TIOCM_LE},
    {"TIOCM_RI", TIOCM_RI},
    {"TIOCM_RNG", TIOCM_RNG},
    {"TIOCM_RTS", TIOCM_RTS},
    {"TIOCM_SR", TIOCM_SR},
    {"TIOCM_ST", TIOCM_ST},
    {"TIOCMBIC", TIOCMBIC},
    {"TIOCMBIS", TIOCMBIS},
    {"TIOCMGET", TIOCMGET},
    {"TIOCMSET", TIOCMSET},
    {"TIOCNXCL", TIOCNXCL},
    {"TIOCSCTTY", TIOCSCTTY},
    {"IBSHIFT", kIbshift},
    {"TCFLSH", TCFLSH},
    {"TCGETA", TCGETA},
    {"TCGETS", TCGETS},
    {"TCSBRK", TCSBRK},
    {"TCSETA", TCSETA},
    {"TCSETAF", TCSETAF},
    {"TCSETAW", TCSETAW},
    {"TCSETS", TCSETS},
    {"TCSETSF", TCSETSF},
    {"TCSETSW", TCSETSW},
    {"TCXONC", TCXONC},
    {"TIOCGSERIAL", TIOCGSERIAL},
    {"TIOCGSOFTCAR", TIOCGSOFTCAR},
    {"TIOCINQ", TIOCINQ},
    {"TIOCLINUX", TIOCLINUX},
    {"TIOCSSOFTCAR", TIOCSSOFTCAR},
    {"XTABS", XTABS},
    {"TAB0", TAB0},
    {"TABDLY", TABDLY},
    {"TIOCCONS", TIOCCONS},
    {"TIOCGPGRP", TIOCGPGRP},
    {"TIOCOUTQ", TIOCOUTQ},
    {"TIOCSPGRP", TIOCSPGRP},
    {"TIOCSTI", TIOCSTI},
    {"VSWTC", VSWTC},
    {"VSWTCH", VSWTC},
};
// The count includes both names of the switch character, VSWTC and VSWTCH, which share one value.
// A row added or lost stops the build until the number is changed.
static_assert(std::size(kTermiosConstants) == 183);

// Runs once the module object exists and fills it from the table. A store that fails ends the
// process, so no module with missing constants is handed out.
VoidResult termios_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const TermiosConstant& c : kTermiosConstants) {
        OwnedRef v = new_int_u32(c.value);
        if (set_attr(vm, module, intern_str(c.name), v.get()).is_err()) fatal_fault("termios: constant store failed");
    }
    // The same class that termios_error instantiates, looked up the same way, so that "except
    // termios.error" catches what the functions raise.
    OwnedRef error = module_exception_class(vm, ModuleException::TermiosError);
    if (set_attr(vm, module, intern_str("error"), error.get()).is_err()) fatal_fault("termios: error store failed");
    return {};
}

}  // namespace

// Ties the method table, the docstring and the exec function together; it is defined outside the
// unnamed namespace because services.h declares it for other files.
const PyModuleDef kTermiosModuleDef = {
    "termios", kTermiosMethods, static_cast<uint32_t>(std::size(kTermiosMethods)),
    "This module provides an interface to the Posix calls for tty I/O control.\n"
    "For a complete description of these calls, see the Posix or Unix manual\n"
    "pages. It is only available for those Unix versions that support Posix\n"
    "termios style tty I/O control.\n\n"
    "All functions in this module take a file descriptor fd as their first\n"
    "argument. This can be an integer file descriptor, such as returned by\n"
    "sys.stdin.fileno(), or a file object, such as sys.stdin itself.",
    nullptr, &termios_exec};

}  // namespace dz
