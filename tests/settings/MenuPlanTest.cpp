// The menus' tables, the storage ranking and the text of the information
// screens, decided without views.
#include <gtest/gtest.h>

#include "settings/MenuPlan.h"
#include "settings/info/InfoScreens.h"
#include "settings/info/RevenueGraph.h"
#include "settings/info/StorageSnapshot.h"

namespace {
using namespace vd::menu;

// Lets a test compare a whole menu at once, so that a missing, extra or misplaced entry fails and
// both lists are printed.
std::vector<std::string> titles(const std::vector<MenuEntry>& e) {
    std::vector<std::string> out;
    for (const auto& x : e) out.push_back(x.title);
    return out;
}

TEST(MenuPlanTest, TheMainMenuOffersWhatIsStoredInItsOrder) {
    struct Case {
        const char* what;
        MenuFacts facts;
        std::vector<std::string> want;
    };
    // The facts are filled in by position. The flag selects the Mac menu; either of the next two
    // counts brings Manage Lossless, the fourth value Manage RAW and the last the two by-date
    // entries. The third case shows that a folder counts even when its sub-folder is empty.
    const Case cases[] = {
        {"phone, nothing stored", {}, {"In App Settings", "Key STATs", "Dismiss"}},
        {"phone, sets and RAW",
         {false, 0, 0, 2, 5},
         {"Manage RAW", "AirDrop by Date", "Delete by Date", "In App Settings", "Key STATs", "Dismiss"}},
        {"an Rgb folder with one empty sub-folder",
         {false, 1, 0, 0, 1},
         {"Manage Lossless", "AirDrop by Date", "Delete by Date", "In App Settings", "Key STATs", "Dismiss"}},
        {"one RGB3 file", {false, 0, 1, 0, 0}, {"Manage Lossless", "In App Settings", "Key STATs", "Dismiss"}},
        {"Mac, nothing stored", {true, 0, 0, 0, 0}, {"Delete ALL Photo Sets", "Dismiss"}},
        {"Mac with sets", {true, 0, 0, 0, 3}, {"AirDrop by Date", "Delete by Date", "Delete ALL Photo Sets", "Dismiss"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = mainMenuEntries(c.facts);
        EXPECT_EQ(titles(e), c.want);
        // The last entry is Dismiss in all the cases, and it must carry the cancel style.
        EXPECT_TRUE(e.back().cancelStyle);
    }
    auto e = mainMenuEntries({});
    EXPECT_EQ(e[0].colour, EntryColour::Red);  // "In App Settings"
    EXPECT_EQ(e[1].colour, EntryColour::Black);
}

TEST(MenuPlanTest, TheMoreMenuHoldsTheUnofferedEntriesThenItsOwnAndDismissLast) {
    auto e = moreMenuEntries();
    // An assertion, not an expectation: the indexes below go up to 24 and would run past the end
    // of a shorter list.
    ASSERT_EQ(e.size(), 25u);
    EXPECT_EQ(e[0].title, "Guided Tour by Date");
    EXPECT_EQ(e[2].title, "App Navigation");
    EXPECT_EQ(e[2].colour, EntryColour::DuVo);
    EXPECT_EQ(e[15].title, "Rate in App Store");
    EXPECT_EQ(e[16].colour, EntryColour::AppIcon);  // "Score Targets"
    EXPECT_EQ(e[17].title, "SME Functions");
    EXPECT_EQ(e[18].title, "Developer Tools");
    EXPECT_EQ((std::vector<std::string>{e[19].title, e[20].title, e[21].title, e[22].title, e[23].title, e[24].title}),
              (std::vector<std::string>{"Advanced Tools", "More Settings", "Information", "User Guide",
                                        "Branding Photo", "Dismiss"}));
    EXPECT_TRUE(e.back().cancelStyle);
}

TEST(MenuPlanTest, AudioCaptureIsForProPhonesAndIpadSixteenAndRaisesTheCap) {
    EXPECT_TRUE(inAppSettingsOffersAudioCapture("iPhone16,1", true));
    // The flag is false here, so the iPad's identifier is enough by itself.
    EXPECT_TRUE(inAppSettingsOffersAudioCapture("iPad16,3", false));
    EXPECT_FALSE(inAppSettingsOffersAudioCapture("iPhone15,4", false));
    // The bare family name, without the comma and number, does not match.
    EXPECT_FALSE(inAppSettingsOffersAudioCapture("iPad16", false));
    // With the same first argument, offering audio capture raises the cap by 645 - 545 = 100.
    EXPECT_EQ(inAppSettingsMaximumHeight(95.0f, true), 645.0);
    EXPECT_EQ(inAppSettingsMaximumHeight(95.0f, false), 545.0);
}

TEST(StorageSnapshotTest, RanksTheTenLargestFirstListedAboveEqualOnes) {
    // Set numbers are index + 1, so the two sizes of 9 belong to sets 2 and 4.
    const int mib[] = {5, 9, 3, 9, 12, 1, 7, 30, 2, 8, 11, 4};
    std::vector<SetSize> sets;
    for (int i = 0; i < 12; ++i) sets.push_back({i + 1, mib[i]});
    StorageRanks r = rankSetsBySize(sets);
    // The total covers all twelve sets. The ten ranked ones add up to 98, and the unranked sizes 1
    // and 2 bring it to 101.
    EXPECT_EQ(r.totalMiB, 101);
    const int want[] = {30, 12, 11, 9, 9, 8, 7, 5, 4, 3};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(r.ranks[std::size_t(k)].mib, want[k]) << k;
    EXPECT_EQ(r.ranks[3].setNumber, 2);  // the first 9 listed
    EXPECT_EQ(r.ranks[4].setNumber, 4);

    // Exactly ten sets in falling order: the smallest, 10 - 9 = 1, must still get the last rank.
    std::vector<SetSize> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({i + 1, 10 - i});
    EXPECT_EQ(rankSetsBySize(ten).ranks[9].mib, 1);
}

TEST(StorageSnapshotTest, TheTextPrintsRankOneAlwaysAndTheOthersWhileSetsWereListed) {
    const std::string b = kBullet;
    // The bullet is pinned by its bytes, because the texts below are built from the same constant
    // and would agree with any other bullet.
    EXPECT_EQ(b, "\xE2\x9A\xAB\xEF\xB8\x8E");
    // The newlines at the end are ten less the ranks printed: 10 - 1 = 9 here, and 10 - 3 = 7 in
    // the text below.
    EXPECT_EQ(storageText(rankSetsBySize({}), 0),
              "\n\n" + b + " ALL Photo Sets : 0 MB\n\n" + b + " Set #0 : 0 MB" + std::string(9, '\n'));
    // Three directories, one of them empty: rank 3 is printed as set 0.
    std::string t = storageText(rankSetsBySize({{4, 7}, {2, 3}}), 3);
    EXPECT_EQ(t, "\n\n" + b + " ALL Photo Sets : 10 MB\n\n" + b + " Set #4 : 7 MB\n\n" + b + " Set #2 : 3 MB\n\n" +
                     b + " Set #0 : 0 MB" + std::string(7, '\n'));
}

TEST(InfoScreensTest, TheLowMemoryNoticeGivesThePercentageInOneDecimal) {
    std::string m = InfoScreens::memoryWarningMessage(1500, 3000);
    EXPECT_NE(m.find("\n\u2022 Avail. DRAM: 1500 MB"), std::string::npos);
    EXPECT_NE(m.find("\n\n\u2022 Total DRAM: 3000 MB"), std::string::npos);
    // 1500 of 3000 is 50 %, and the decimal is printed even when it is zero.
    EXPECT_NE(m.find("\n\n\u2022 % Avail.: 50.0 %"), std::string::npos);
}

TEST(InfoScreensTest, APassThroughViewLetsTheTouchThroughAndNotesIt) {
    namespace ui = platform::ui;
    auto base = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 100));
    auto below = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 100));
    base->addSubview(below);
    // Covers x from 50 to 80 and y from 30 to 60. It is added after the full-size view and so lies
    // above it.
    auto mask = std::make_shared<PassThruView>(ui::Rect(50, 30, 30, 30));
    base->addSubview(mask);
    // The point is the centre of the mask, yet the view beneath is returned; the mask only records
    // that it was touched.
    EXPECT_EQ(base->hitTest({65, 45}), below);
    EXPECT_TRUE(mask->match());
    EXPECT_EQ(base->hitTest({150, 45}), below);
    // The note belongs to the latest hit test: a touch outside the mask clears what the one before
    // had set.
    EXPECT_FALSE(mask->match());
}

}  // namespace

namespace {
TEST(RevenueGraphTest, ThePercentLabelsOfBothLines) {
    using namespace vd::menu;
    EXPECT_EQ(reportedPercentLabels(),
              (std::vector<std::string>{"(~8.8%)", "(43.9%)", "(12.0%)", "(-1.6%)", "(9.6%)", "(-1.9%)", "(0.7%)",
                                        "(3.0%)", "(20.1%)", "(-1.9%)"}));
    // The last three labels equal the last three of the reported line; the first is where the two
    // lines differ.
    EXPECT_EQ(tradeInPercentLabels(), (std::vector<std::string>{"(-10.5%)", "(3.0%)", "(20.1%)", "(-1.9%)"}));
    EXPECT_NEAR(*graphSeries().tradeIn[14], 79.395f, 0.0005f);
    EXPECT_NEAR(*graphSeries().tradeIn[20], 96.356f, 0.0005f);
    EXPECT_EQ(graphX(0), 200.0);
    // Twenty steps span 3640 - 200 = 3440, which is 172 a step at even spacing.
    EXPECT_EQ(graphX(20), 3640.0);
    EXPECT_EQ(graphY(125.0f), 200.0);
}

TEST(DocumentScreensTest, TheTableStepsAndTheGuidesSegmentWidth) {
    using namespace vd::menu;
    EXPECT_EQ(nextTechSpecTable(1, TableStep::Prev), 1);
    // Going back from 0 gives -1, while from 1 it stays at 1, so a caller must be ready for a
    // negative result.
    EXPECT_EQ(nextTechSpecTable(0, TableStep::Prev), -1);
    EXPECT_EQ(nextTechSpecTable(3, TableStep::SegmentNext), 1);
    EXPECT_EQ(nextTechSpecTable(0, TableStep::SegmentNext), 1);
    EXPECT_EQ(nextTechSpecTable(2, TableStep::NextButton), 1);
    // The two ways forward part at table 3: the segment goes round to 1, the button goes on to 4.
    EXPECT_EQ(nextTechSpecTable(3, TableStep::NextButton), 4);
    EXPECT_EQ(userGuideSegmentWidth(390), 175);
    // A screen 40 wider adds just 5 to the segment, so the width does not grow in proportion.
    EXPECT_EQ(userGuideSegmentWidth(430), 180);
}
}  // namespace
