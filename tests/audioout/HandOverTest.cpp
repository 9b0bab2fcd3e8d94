// The hand-over of a sound thread's notifications: each event takes one of a
// fixed set of slots, so that a real-time thread never waits on the
// allocator, and gives it back when delivered; more at once than there are
// slots still arrive whole.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "generator/audioout/WaveOut.h"
#include "tests/audioout/QtSupport.h"

namespace orv {
namespace {

class Counter : public QObject {
public:
    bool event(QEvent* e) override
    {
        ReceiveHandOver();
        if (e->type() != WaveOutEvent::EventType())
            return QObject::event(e);
        ++Received;
        return true;
    }
    int Received = 0;
};

void PostFrom(int threads, int each, Counter& to)
{
    std::vector<std::thread> posting;
    for (int t = 0; t < threads; ++t)
        posting.emplace_back([&to, each] {
            for (int i = 0; i < each; ++i)
                WaveOutEvent::Post(&to, WaveOutNotification::Done, nullptr);
        });
    for (std::thread& t : posting)
        t.join();
}

TEST(HandOver, NotificationsTakeSlotsThatComeBackWhenDelivered)
{
    test::App();
    Counter counter;
    const std::size_t before = HandOverEvent::Overflowed();
    PostFrom(2, 50, counter);
    EXPECT_EQ(HandOverEvent::Overflowed(), before);
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.Received, 100);

    // A flood beyond the slots is served by the allocator, and delivered.
    PostFrom(2, 300, counter);
    EXPECT_GE(HandOverEvent::Overflowed(), before + 600 - 256);
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.Received, 700);

    // Delivered, they gave their slots back.
    const std::size_t after = HandOverEvent::Overflowed();
    PostFrom(2, 100, counter);
    EXPECT_EQ(HandOverEvent::Overflowed(), after);
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.Received, 900);
}

}  // namespace
}  // namespace orv
