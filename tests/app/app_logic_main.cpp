#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wxInitializer toolkit; // the base library only: no window, no display
    return toolkit.IsOk() ? RUN_ALL_TESTS() : 1;
}
