// The converter's switch table, which the command line and the window share.
#include "tav_switches.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SwitchTable, EverySwitchHasOneRowAndItsOwnLetter) {
    size_t count = 0;
    const tav::SwitchRow* table = tav::switchTable(count);
    std::set<std::string> flags;
    for (size_t i = 0; i < count; i++) {
        EXPECT_TRUE(flags.insert(table[i].flag).second) << table[i].flag;
        EXPECT_EQ(&table[i], &tav::switchRow(table[i].id)) << table[i].flag;
        EXPECT_EQ(&table[i], tav::findSwitch(table[i].flag));
        // A switch with a value says what a missing one should be; a
        // number's range says what a bad one is.
        EXPECT_EQ(table[i].value != nullptr, table[i].needs != nullptr) << table[i].flag;
        EXPECT_EQ(table[i].hi > 0, !table[i].bad.empty()) << table[i].flag;
    }
    EXPECT_EQ((size_t)tav::Switch::Version + 1, count);
    EXPECT_EQ(nullptr, tav::findSwitch("-x"));
}

TEST(SwitchTable, HelpHasALinePerSwitchWithItsContinuationsIndented) {
    const std::string help = tav::switchesHelp();
    EXPECT_NE(std::string::npos, help.find("  -q 1..3    image quality: 1 Low"));
    EXPECT_NE(std::string::npos, help.find("\n             qualities give smaller files"));
    EXPECT_NE(std::string::npos, help.find("  -w         also write the animation manifest"));
    EXPECT_EQ("the size is WxH, each 1 to 2048", tav::switchRow(tav::Switch::Size).bad);
}

} // namespace
