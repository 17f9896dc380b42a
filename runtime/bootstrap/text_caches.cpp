// The builder's text step: the one-character strings U+0000..U+00FF (all
// interned) and the interned empty string.
#include <string>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/object/core_api.h"

namespace dz {

void init_text_caches(CoreContext& ctx) {
    ctx.latin1_char_cache.reserve(256);
    for (uint32_t c = 0; c < 256; ++c) {
        std::string s;
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back(static_cast<char>(0xC0 | (c >> 6)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        ctx.latin1_char_cache.push_back(intern_str(s));
    }
    ctx.ascii_char_cache.assign(ctx.latin1_char_cache.begin(), ctx.latin1_char_cache.begin() + 128);
    ctx.empty_str = intern_str("");
}

}  // namespace dz
