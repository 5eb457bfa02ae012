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
        // ranged number says what a bad one is.
        EXPECT_EQ(table[i].value != nullptr, table[i].needs != nullptr) << table[i].flag;
        if (table[i].hi > 0) {
            EXPECT_FALSE(table[i].bad.empty()) << table[i].flag;
        }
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

TEST(ByteCount, DigitsWithAnOptionalPowerOf1024) {
    const struct {
        const char* text;
        bool ok;
        unsigned long long bytes;
    } cases[] = {
        {"1", true, 1},
        {"204800", true, 204800},
        {"200K", true, 204800},
        {"200k", true, 204800},
        {"3M", true, 3145728},
        {"4294967295", true, 4294967295ull},
        {"4095M", true, 4095ull << 20},
        {"4096M", false, 0}, // one past what a file's length field holds
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"0", false, 0},
        {"0K", false, 0},
        {"", false, 0},
        {"K", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {"5 K", false, 0},
        {"5KB", false, 0},
        {"1.5M", false, 0},
        {"5G", false, 0},
    };
    for (const auto& c : cases) {
        unsigned long long bytes = 7;
        EXPECT_EQ(c.ok, tav::parseByteCount(c.text, bytes)) << c.text;
        EXPECT_EQ(c.ok ? c.bytes : 7, bytes) << c.text;
    }
}

} // namespace
