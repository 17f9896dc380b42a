// Text from the C library (user database fields, locale names) becomes a
// str even when its bytes are not UTF-8: each bad sequence is one U+FFFD.
#include <gtest/gtest.h>

#include "modules/posix_services/services.h"

namespace dz {
namespace {

TEST(PosixServicesText, LossyUtf8) {
    using services::utf8_lossy;
    EXPECT_EQ(utf8_lossy(""), "");
    EXPECT_EQ(utf8_lossy("root \xc3\xa9t\xc3\xa9"), "root \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(utf8_lossy("\xff\xfe"), "\xef\xbf\xbd\xef\xbf\xbd");
    // A sequence cut short by the end of the text.
    EXPECT_EQ(utf8_lossy("x\xe2\x82"), "x\xef\xbf\xbd");
    // A cut sequence followed by more text, and an encoded surrogate.
    EXPECT_EQ(utf8_lossy("\xe2\x82" "a"), "\xef\xbf\xbd" "a");
    std::string s = utf8_lossy("\xed\xa0\x80" "z");
    EXPECT_EQ(s.substr(s.size() - 1), "z");
    EXPECT_EQ(s.find("\xed"), std::string::npos);
}

}  // namespace
}  // namespace dz
