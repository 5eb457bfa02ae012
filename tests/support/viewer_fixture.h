// The viewer's window tests start from a converted folder: each test gets
// a fresh one (`c`, filled by the test's own conversion) and opens it with
// File > Load Animation, as a user does.
#ifndef TAVISTO_TESTS_VIEWER_FIXTURE_H
#define TAVISTO_TESTS_VIEWER_FIXTURE_H

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "test_clips.h"

class ViewerFixture : public ::testing::Test {
protected:
    // Loads the conversion's manifest; the viewer it opened, or null.
    Tavisto::ViewerFrame* open() {
        Tavisto::TestAccess::openManifest(c.manifest);
        return Tavisto::TestAccess::viewer();
    }

    testclips::Conversion c;
};

#endif
