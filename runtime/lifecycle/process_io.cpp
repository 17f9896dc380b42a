// Writing the start-up's own messages to the process's standard error.
#include "runtime/lifecycle/process_io.h"

#include <unistd.h>

#include <cerrno>

namespace dz {

void write_stderr_all(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace dz
