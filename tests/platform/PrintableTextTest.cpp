#include "platform/PrintableText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, ControlBytesAndBrokenTextAreWrittenOut) {
    EXPECT_EQ(printableText("\x1b[31mred\x07\r\n"), "\\x1b[31mred\\x07\\x0d\\x0a");
    EXPECT_EQ(printableText("Gr\xc3\xbc\xc3\x9f" "e \xe5\x9c\xb0 \xc2\x9b \xff"),
              QString::fromUtf8("Grüße 地 ") + "\\xc2\\x9b \\xff");
    // For the log a text keeps its lines and tabs, and a long one is cut and counted.
    EXPECT_EQ(loggableText("ok\n\tfine\x1b"), "ok\n\tfine\\x1b");
    EXPECT_EQ(loggableText("abcdef", 4), "abcd… (2 more bytes)");
}

TEST(PrintableText, UserInformationLeavesUrls) {
    const struct {
        const char *url, *logged;
    } cases[] = {
        {"http://me:secret@host:8080/r?x=1", "http://***@host:8080/r?x=1"},
        {"https://me@host/", "https://***@host/"},
        {"http://a@b:c@host/r", "http://***@host/r"},  // an unescaped @ in the password
        {"http://host/r?mail=me@example.org", "http://host/r?mail=me@example.org"},
        {"http://host#x@y", "http://host#x@y"},
        {"no url at all", "no url at all"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(withoutUserInfo(c.url), c.logged) << c.url;
    }
}

}  // namespace
