// Which addresses the desktop opener hands on.
#include <gtest/gtest.h>

#include "platform/foundation/UrlOpener.h"

namespace {

TEST(UrlOpenerTest, OnlyWebAndFileAddressesWithSomethingAfterTheSchemeOpen) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {{"https://example.org/guide", true}, {"http://example.org", true},
                          {"file:///tmp/guide.pdf", true},     {"https://", false},
                          {"ftp://example.org", false},        {"javascript:alert(1)", false},
                          {"", false},                         {" https://example.org", false}};
    for (const Case& c : cases) EXPECT_EQ(platform::isOpenableScheme(c.url), c.openable) << c.url;
}

}  // namespace
