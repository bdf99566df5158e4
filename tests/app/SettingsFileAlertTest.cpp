// A settings file that cannot be used never stops the start: the app starts
// on the defaults and says why in an alert at launch.
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::UserDefaults;

class SettingsFileAlertTest : public AppTest {
  protected:
    // The store reads its file as at a process start.
    void reattach() { UserDefaults::standard().attach(platform::sandbox::preferencesFile()); }
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
};

// A binary plist whose only key is UTF-16 "a\0": it aborted every start.
const std::string kKeyWithNul = [] {
    std::string b = "bplist00";
    b += std::string("\xD1\x01\x02\x62\x00\x61\x00\x00\x09\x08\x0b\x10", 12);
    b += std::string(6, '\0') + "\x01\x01";
    for (int v : {3, 0, 17}) b += std::string(7, '\0') + static_cast<char>(v);
    return b;
}();

TEST_F(SettingsFileAlertTest, ABrokenFileIsSetAsideAndTheStartSaysSo) {
    const fs::path prefs = platform::sandbox::preferencesFile();
    writeFile(prefs, kKeyWithNul);
    reattach();
    launchInWindow();

    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Settings Not Read");
    const fs::path aside = UserDefaults::standard().loadReport().asidePath;
    EXPECT_NE(alert->message().find("kept as " + aside.filename().string()), std::string::npos)
        << alert->message();
    EXPECT_TRUE(alert->message().ends_with(".\nThe app starts with the default settings.")) << alert->message();
    EXPECT_EQ(readFile(aside), kKeyWithNul);
    // The start went on: the defaults are registered and the launch is recorded.
    EXPECT_EQ(UserDefaults::standard().stringForKey("appVerPrevString"), "10.31");

    auto ok = alert->buttonForAction("OK");
    ASSERT_TRUE(ok);
    ui::UiDriver(window()).tap(*ok);
    loop().runPending();
    EXPECT_NE(shownAlert(), alert);
    // The controller lets the alert go once it is answered.
    std::weak_ptr<ui::AlertController> answered = alert;
    alert.reset();
    ok.reset();
    EXPECT_TRUE(answered.expired());
}

TEST_F(SettingsFileAlertTest, ANonRegularFileIsLeftAloneAndTheStartSaysSo) {
    const fs::path prefs = platform::sandbox::preferencesFile();
    fs::remove(prefs);
    ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
    reattach();
    launchInWindow();

    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("not a regular file"), std::string::npos) << alert->message();
    EXPECT_NE(alert->message().find("will not change that file"), std::string::npos);
    UserDefaults::standard().synchronize();
    app.reset();
    loop().runPending();
    struct stat st {};
    ASSERT_EQ(::lstat(prefs.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A good file gives no alert.
    fs::remove(prefs);
    ASSERT_TRUE(platform::plist::writeXmlAtomically(prefs, platform::Value(platform::Dict{{"k", 1}})));
    reattach();
    launchInWindow();
    EXPECT_FALSE(shownAlert());
}

}  // namespace
}  // namespace vdtest
