#include "platform/LogText.h"

#include <gtest/gtest.h>

namespace {

TEST(LogText, ControlBytesAreWrittenOutAndLongTextsCut) {
    EXPECT_EQ(loggableText("ok\n\tfine"), "ok\n\tfine");
    EXPECT_EQ(loggableText(QStringLiteral("\x1b[31mred\x07\r") + QChar(0x9b) + QChar(0x7f)),
              "\\x1b[31mred\\x07\\x0d\\x9b\\x7f");
    EXPECT_EQ(loggableText("abcdef", 4), "abcd… (2 more characters)");
    EXPECT_EQ(loggableText("Grüße 地震", 100), "Grüße 地震");
}

TEST(LogText, UserInformationLeavesUrls) {
    const struct {
        const char *url, *logged;
    } cases[] = {
        {"http://me:secret@host:8080/r?x=1", "http://***@host:8080/r?x=1"},
        {"https://me@host/", "https://***@host/"},
        {"http://a@b:c@host/r", "http://***@host/r"},          // an unescaped @ in the password
        {"http://host/r?mail=me@example.org", "http://host/r?mail=me@example.org"},
        {"http://host#x@y", "http://host#x@y"},
        {"no url at all", "no url at all"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withoutUserInfo(c.url), c.logged) << c.url;
    }
}

}  // namespace
