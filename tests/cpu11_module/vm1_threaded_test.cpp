// State handlers on another thread while the processor runs and traces.
#include <thread>

#include "vm1_fixture.h"

namespace {

class VM1Threaded : public VM1Test {};

TEST_F(VM1Threaded, BannersFromAnotherThreadReachTheTraceWhole)
{
    Load(02000, {005200, 000776});  // INC R0; BR .-2
    State("DisAsm").ChangeState(1);
    constexpr int kBanners = 200;
    std::thread other([&] {
        for (int i = 0; i < kBanners; ++i)
            cpu_.OnHaltChanged("HALT", 0);
    });
    for (int i = 0; i < 2000; ++i)
        cpu_.ExecuteInstructions(10);
    other.join();
    cpu_.ExecuteInstructions(2);
    size_t count = 0;
    const std::string banner = "\n#################\nHALT - OFF\n#################\n";
    for (size_t at = disAsm_.find(banner); at != std::string::npos; at = disAsm_.find(banner, at + 1))
        ++count;
    EXPECT_EQ(count, size_t(kBanners));
}

// Requests and cancels of one device from two threads while the processor
// takes them: the pending marks stay consistent.
TEST_F(VM1Threaded, PendingMarksFromSeveralThreads)
{
    RecordingDevice dev;
    dev.AttachToBus(&bus_);
    Load(0004, {04000, 0});
    Load(0060, {04000, 0});
    Load(0064, {04000, 0});
    Load(04000, {000002});          // RTI
    Load(02000, {000240, 000776});  // NOP; BR .-2
    auto hammer = [&](uint16_t vector) {
        for (int i = 0; i < 2000; ++i) {
            dev.RequestInterrupt(vector, 4, vector == 060 ? 1 : 2, 1);
            dev.CancelInterrupt(vector);
        }
    };
    std::thread a(hammer, uint16_t(060)), b(hammer, uint16_t(064));
    for (int i = 0; i < 2000; ++i)
        cpu_.ExecuteInstructions(5);
    a.join();
    b.join();
    EXPECT_FALSE(dev.IsVectorPending(060));
    EXPECT_FALSE(dev.IsVectorPending(064));
    EXPECT_EQ(cpu_.QueuedRequests(), 0u);
}

}  // namespace
