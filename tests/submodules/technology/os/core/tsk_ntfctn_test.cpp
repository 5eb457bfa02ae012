// Notification lists: ordering, registration rules and self-removal.
#include <gtest/gtest.h>

#include <string>

#include "rtl_capture.h"
#include "TSK_pub.h"

namespace {

// Shared log for all listeners in a test: each callback appends its listener's tag, so the call
// order reads as a string such as "bca", and it keeps the info pointer of the latest send.
struct Recorder {
    std::string calls;
    void* lastInfo = nullptr;
};

// The list links in ws itself, so a Listener must stay alive while it is registered. When
// stopOnCall is set, the callback stops this listener's own registration in the middle of a send.
struct Listener {
    TSK_ntfctn_ws_type ws{};
    char tag;
    Recorder* recorder;
    TSK_ntfctn_list_type* stopOnCall = nullptr;
};

// p_arg is the Listener passed to TSK_ntfctn_start, so one callback serves every listener.
void record(void* p_info, void* p_arg) {
    auto* l = static_cast<Listener*>(p_arg);
    l->recorder->calls += l->tag;
    l->recorder->lastInfo = p_info;
    if (l->stopOnCall != nullptr) {
        TSK_ntfctn_stop(l->stopOnCall, &l->ws);
    }
}

class NotificationList : public ::testing::Test {
protected:
    void SetUp() override { TSK_ntfctn_init(&mList); }
    // Stops all three listeners, including ones never started or already stopped, where stop
    // returns -1 and the result is ignored. The list must be empty before TSK_ntfctn_delete,
    // because deleting a list that still has a listener is fatal (see the death test below).
    void TearDown() override {
        for (Listener* l : {&a, &b, &c}) {
            TSK_ntfctn_stop(&mList, &l->ws);
        }
        TSK_ntfctn_delete(&mList);
    }
    sint start(Listener& l, sint32 order) {
        return TSK_ntfctn_start(&mList, &l.ws, order, record, &l);
    }

    TSK_ntfctn_list_type mList;
    Recorder rec;
    Listener a{{}, 'a', &rec};
    Listener b{{}, 'b', &rec};
    Listener c{{}, 'c', &rec};
};

TEST_F(NotificationList, ListenersRunInAscendingOrderNewestFirstWithinAnOrder) {
    EXPECT_EQ(0, start(a, 5));
    EXPECT_EQ(0, start(b, 1));
    int info = 42;
    TSK_ntfctn_send(&mList, &info);
    // b (order 1) runs before a (order 5). c is added later at order 5 and then runs ahead of a,
    // so a newer listener goes first within the same order.
    EXPECT_EQ("ba", rec.calls);
    EXPECT_EQ(&info, rec.lastInfo);

    EXPECT_EQ(0, start(c, 5));
    rec.calls.clear();
    TSK_ntfctn_send(&mList, nullptr);
    EXPECT_EQ("bca", rec.calls);
}

TEST_F(NotificationList, RegistrationRules) {
    EXPECT_EQ(0, start(a, 3));
    EXPECT_EQ(-1, start(a, 3));
    EXPECT_EQ(-1, start(a, 7)) << "a listener already in the list keeps its place";
    EXPECT_EQ(-1, TSK_ntfctn_start(nullptr, &b.ws, 0, record, &b));
    EXPECT_EQ(-1, TSK_ntfctn_start(&mList, nullptr, 0, record, &b));
    // Stopping a listener that was never started is refused with -1, the same as a second stop.
    EXPECT_EQ(-1, TSK_ntfctn_stop(&mList, &b.ws));
    EXPECT_EQ(0, start(b, 3));

    EXPECT_EQ(0, TSK_ntfctn_stop(&mList, &b.ws));
    EXPECT_EQ(-1, TSK_ntfctn_stop(&mList, &b.ws));
    TSK_ntfctn_send(&mList, nullptr);
    EXPECT_EQ("a", rec.calls);
}

TEST_F(NotificationList, AListenerMayRemoveItselfWhileBeingCalled) {
    b.stopOnCall = &mList;
    start(a, 1);
    start(b, 2);
    start(c, 3);
    TSK_ntfctn_send(&mList, nullptr);
    TSK_ntfctn_send(&mList, nullptr);
    // The first send calls a, then b (which stops itself), then c, giving "abc". The second send
    // calls only a and c, giving "ac".
    EXPECT_EQ("abcac", rec.calls);
}

void deleteAListWithAListener() {
    installPrintingTrap();
    TSK_ntfctn_list_type list;
    TSK_ntfctn_init(&list);
    Recorder r;
    Listener l{{}, 'l', &r};
    TSK_ntfctn_start(&list, &l.ws, 0, record, &l);
    TSK_ntfctn_delete(&list);
}

TEST(NotificationListDeathTest, DeletingAListWithListenersIsFatal) {
    EXPECT_DEATH(deleteAListWithAListener(), "errnum=6E5D8053");
}

} // namespace
