// The builder's text step: the one-character strings U+0000..U+00FF (all
// interned) and the interned empty string.
#include <string>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/object/core_api.h"
#include "runtime/support/wtf8.h"

namespace dz {

void init_text_caches(CoreContext& ctx) {
    ctx.latin1_char_cache.reserve(256);
    for (uint32_t c = 0; c < 256; ++c) {
        std::string s;
        push_code_point(s, c);
        ctx.latin1_char_cache.push_back(intern_str(s));
    }
    ctx.ascii_char_cache.assign(ctx.latin1_char_cache.begin(), ctx.latin1_char_cache.begin() + 128);
    ctx.empty_str = intern_str("");
}

}  // namespace dz
