// Writing the start-up's own messages to the process's standard error.
#pragma once
#include <string_view>

namespace dz {

// Writes all of `text` to descriptor 2 (retrying short writes and EINTR);
// errors are ignored.
void write_stderr_all(std::string_view text);

}  // namespace dz
