/*
 * Tests DisplayScheduler by rendering a solid colour through a drawing callback and recording what
 * a RecordingSink is sent. Each test makes a scheduler on the main queue, pumps MainQueue so its
 * renders run, and checks the draw times, the first four bytes of each frame sent, and stats().
 * The sink can block a transfer until released or throw on it, which lets tests catch a transfer
 * in flight. TearDown lets go of the scheduler and pumps briefly, so no render scheduled by one
 * test runs into the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PushDisplay/DisplayScheduler.h"
#include "platform/MainQueue.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Head = std::vector<std::uint8_t>;

// The first wire word of a frame filled with pure red, per pixel order.
const Head redBGR{0xF8, 0xF3, 0xF8, 0xFF};
const Head redRGB{0xE7, 0x0B, 0xE7, 0x07};

// Multiplying by 0x10001 adds the value shifted 16 bits to itself, so a packed value below 65536
// fills both halves of the word before the XOR; the bytes are then taken low byte first.
Head headOf(DisplayColor c, PixelOrder order) {
    const std::uint32_t word =
        (std::uint32_t{pack(order, c.r, c.g, c.b)} * 0x10001u) ^ DisplayFormat::xorWord;
    return {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
}

// Records what it is sent; can hold a transfer until released, or fail every transfer.
class RecordingSink : public FrameSink {
public:
    // Counts the attempt before waiting, so waitForAttempts sees a transfer that hold() is still
    // blocking.
    double send(const PushFrame& frame) override {
        checkFrameLength(frame);
        std::unique_lock lock(mutex_);
        ++attempts_;
        changed_.notify_all();
        // Blocks the scheduler's transfer until release(); a held transfer is what later tests use
        // to pile up renders or keep the scheduler alive.
        changed_.wait(lock, [&] { return open_; });
        // A failing transfer still counts as an attempt but leaves no head, so sent() stays
        // unchanged.
        if (failing_) throw std::runtime_error("Display transfer failed: unplugged");
        heads_.emplace_back(frame.bytes.begin(), frame.bytes.begin() + 4);
        changed_.notify_all();
        // Taken as seconds: the test of a late sink expects lastTransferMs to read 0.004 × 1000 =
        // 4.0.
        return 0.004;
    }

    void hold() {
        set([&] { open_ = false; });
    }
    void release() {
        set([&] { open_ = true; });
    }
    void fail() {
        set([&] { failing_ = true; });
    }

    std::vector<Head> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    // Counts only transfers that succeeded, not attempts.
    std::size_t sent() const { return heads().size(); }
    int attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout = 2s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return heads_.size() >= count; });
    }
    bool waitForAttempts(int count, std::chrono::milliseconds timeout = 2s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return attempts_ >= count; });
    }

private:
    // Every change is made under the lock and wakes all waiters, both a held send() and the
    // waitFor helpers.
    template <class F>
    void set(F change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    bool failing_ = false;
    int attempts_ = 0;
    std::vector<Head> heads_;
};

class DisplaySchedulerTest : public ::testing::Test {
protected:
    // The drawing callback records when it ran and clears to `color`, so a test picks the next
    // frame's content by changing `color` before invalidating.
    std::shared_ptr<DisplayScheduler> make(double maxFPS = 60, double keepAlive = 0.25,
                                           PixelOrder order = PixelOrder::bgr565) {
        return DisplayScheduler::create(order, maxFPS, keepAlive, [this](Canvas& canvas) {
            drawTimes.push_back(Clock::now());
            canvas.clear(color);
        });
    }

    bool pumpUntilDrawn(std::size_t count) {
        return MainQueue::pumpUntil([&] { return drawTimes.size() >= count; }, 2s);
    }

    // Reset first, then pump, so renders already queued run and drop their own hold on the
    // scheduler within this test.
    void TearDown() override {
        scheduler.reset();
        MainQueue::pumpFor(5ms);  // renders still scheduled run and let go of their scheduler
    }

    DisplayColor color{255, 0, 0};
    std::vector<Clock::time_point> drawTimes;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<DisplayScheduler> scheduler;
};

// No render happens until invalidate(); ten calls in a row must yield a single draw. Encoding
// happens even with no sink, so lastEncodeMs is positive while framesSent stays 0; renderFPS is
// still 0 since no measuring window has ended.
TEST_F(DisplaySchedulerTest, StartsIdleAndFoldsChangesIntoOneRender) {
    scheduler = make();
    MainQueue::pumpFor(30ms);
    EXPECT_TRUE(drawTimes.empty());
    EXPECT_EQ(scheduler->stats(), DisplayStats{});

    for (int i = 0; i < 10; ++i) scheduler->invalidate();
    MainQueue::pumpFor(100ms);
    EXPECT_EQ(drawTimes.size(), 1u);
    const DisplayStats stats = scheduler->stats();
    EXPECT_EQ(stats.framesRendered, 1);
    EXPECT_EQ(stats.framesSent, 0);
    EXPECT_GE(stats.lastRenderMs, 0);
    EXPECT_GT(stats.lastEncodeMs, 0);
    EXPECT_EQ(stats.renderFPS, 0);
}

TEST_F(DisplaySchedulerTest, PacesRendersAtTheFrameRateCap) {
    scheduler = make(30);
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(1));
    MainQueue::pumpFor(10ms);
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(2));
    // One interval after the previous render at the soonest, so not at once.
    const auto gap = drawTimes[1] - drawTimes[0];
    // At 30 frames per second the interval is 1,000,000,000 / 30 = 33,333,333 ns after integer
    // division.
    EXPECT_GE(gap, std::chrono::nanoseconds(1'000'000'000 / 30));
}

TEST_F(DisplaySchedulerTest, RendersWithoutSinkAndALateSinkGetsTheLastFrameAtOnce) {
    scheduler = make(60, 10);
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(1));
    MainQueue::pumpFor(20ms);
    EXPECT_EQ(scheduler->stats().framesSent, 0);

    color = {0, 0, 255};
    scheduler->setSink(sink);
    ASSERT_TRUE(sink->waitForSent(1));
    // The first frame a new sink receives is still red even though `color` has already changed to
    // blue.
    EXPECT_EQ(sink->heads()[0], redBGR);  // the last picture, before anything is drawn anew
    ASSERT_TRUE(pumpUntilDrawn(2));
    ASSERT_TRUE(sink->waitForSent(2));
    EXPECT_EQ(sink->heads()[1], headOf(color, PixelOrder::bgr565));
    ASSERT_TRUE(MainQueue::pumpUntil([&] { return scheduler->stats().framesSent == 2; }, 2s));
    EXPECT_DOUBLE_EQ(scheduler->stats().lastTransferMs, 4.0);
}

// The failing sink is set before any invalidate(); the test expects the scheduler to send right
// away, fail, and report the error on the main queue.
TEST_F(DisplaySchedulerTest, AFailedTransferDropsTheSinkAndIsReportedOnceOnTheMainQueue) {
    scheduler = make(60, 0.05);
    std::vector<std::string> errors;
    bool reportedOnMain = true;
    std::shared_ptr<FrameSink> failedSink;
    scheduler->setOnTransferError([&](std::exception_ptr error, const std::shared_ptr<FrameSink>& failed) {
        reportedOnMain = reportedOnMain && MainQueue::isCurrent();
        failedSink = failed;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    });
    sink->fail();
    scheduler->setSink(sink);
    ASSERT_TRUE(MainQueue::pumpUntil([&] { return !errors.empty(); }, 2s));
    EXPECT_TRUE(reportedOnMain);
    EXPECT_EQ(errors, std::vector<std::string>{"Display transfer failed: unplugged"});
    EXPECT_EQ(failedSink, sink) << "the error names the sink it came from";

    // No more sending, no keep-alives, until a new sink is set.
    scheduler->invalidate();
    MainQueue::pumpFor(200ms);
    // The invalidate still draws a second frame with no sink, but the sink sees no second attempt
    // and no keep-alive.
    EXPECT_EQ(drawTimes.size(), 2u);
    EXPECT_EQ(sink->attempts(), 1);
    EXPECT_EQ(errors.size(), 1u);
    DisplayStats stats = scheduler->stats();
    EXPECT_EQ(stats.transferErrors, 1);
    EXPECT_EQ(stats.framesSent, 0);

    auto next = std::make_shared<RecordingSink>();
    scheduler->setSink(next);
    ASSERT_TRUE(next->waitForSent(1));
    EXPECT_EQ(next->heads()[0], redBGR);
}

// With keep-alives every 0.05 s over 530 ms, about ten resends fit; the bounds 4 to 11 leave room
// for a loaded machine.
TEST_F(DisplaySchedulerTest, KeepAlivesResendTheLastFrameWhileNothingChanges) {
    scheduler = make(60, 0.05);
    scheduler->setSink(sink);
    ASSERT_TRUE(pumpUntilDrawn(1));
    ASSERT_TRUE(sink->waitForSent(1));
    MainQueue::pumpFor(530ms);
    DisplayStats stats = scheduler->stats();
    EXPECT_GE(stats.keepAlivesSent, 4);
    EXPECT_LE(stats.keepAlivesSent, 11);
    // One rendered frame plus every resend of it.
    EXPECT_EQ(stats.framesSent, stats.keepAlivesSent + 1);
    EXPECT_EQ(stats.framesRendered, 1);
    for (const Head& head : sink->heads()) EXPECT_EQ(head, redBGR);

    // No sink, no keep-alive; a sink again, keep-alives again.
    scheduler->setSink(nullptr);
    // A keep-alive already under way when the sink was dropped may still land; wait until the
    // count stays put, however slowly a loaded machine runs the transfer queue.
    std::size_t before = sink->sent();
    // `before` is refreshed after each pass; the loop stops at the first 100 ms pump that adds no
    // send, or after two seconds.
    for (const auto deadline = Clock::now() + 2s; Clock::now() < deadline; before = sink->sent()) {
        MainQueue::pumpFor(100ms);
        if (sink->sent() == before) break;
    }
    MainQueue::pumpFor(200ms);
    EXPECT_EQ(sink->sent(), before);
    scheduler->setSink(sink);
    MainQueue::pumpFor(300ms);
    EXPECT_GE(scheduler->stats().keepAlivesSent, stats.keepAlivesSent + 2);
}

// The first transfer is held while three more frames are drawn; after release only the newest of
// them should follow, so two frames are sent out of four rendered.
TEST_F(DisplaySchedulerTest, TheNewestFrameWinsBehindASlowTransfer) {
    scheduler = make(1000, 10);
    scheduler->setSink(sink);
    sink->hold();
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(1));
    ASSERT_TRUE(sink->waitForAttempts(1));
    const std::vector<DisplayColor> colors{{0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        color = colors[i];
        scheduler->invalidate();
        ASSERT_TRUE(pumpUntilDrawn(i + 2));
    }
    sink->release();
    ASSERT_TRUE(sink->waitForSent(2));
    MainQueue::pumpFor(50ms);
    EXPECT_EQ(sink->heads(), (std::vector<Head>{redBGR, headOf(colors.back(), PixelOrder::bgr565)}));
    EXPECT_EQ(scheduler->stats().framesRendered, 4);
    EXPECT_EQ(scheduler->stats().framesSent, 2);
}

// Changing the pixel order alone, with no invalidate(), must cause a second draw, whose head is
// the red frame in the new order.
TEST_F(DisplaySchedulerTest, ANewPixelOrderRendersANewFrame) {
    scheduler = make();
    scheduler->setSink(sink);
    ASSERT_TRUE(pumpUntilDrawn(1));
    ASSERT_TRUE(sink->waitForSent(1));
    scheduler->setPixelOrder(PixelOrder::rgb565);
    EXPECT_EQ(scheduler->pixelOrder(), PixelOrder::rgb565);
    ASSERT_TRUE(pumpUntilDrawn(2));
    ASSERT_TRUE(sink->waitForSent(2));
    EXPECT_EQ(sink->heads(), (std::vector<Head>{redBGR, redRGB}));
}

// Two frames over a window just past two seconds; for a 2.05 s window the expected rate is 2 /
// 2.05, about 0.98.
TEST_F(DisplaySchedulerTest, RenderRateIsMeasuredOverWindowsOfMoreThanTwoSeconds) {
    // The window starts somewhere within the making, however long a loaded machine takes for it.
    const auto makingStarted = Clock::now();
    scheduler = make();
    const auto made = Clock::now();
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(1));
    EXPECT_EQ(scheduler->stats().renderFPS, 0);
    std::this_thread::sleep_until(made + 2050ms);
    scheduler->invalidate();
    ASSERT_TRUE(pumpUntilDrawn(2));
    // The window ends once the second frame is encoded, after its drawing and before the pump returns.
    const auto rendered = Clock::now();
    const auto rate = [](Clock::time_point from, Clock::time_point to) {
        return 2 / std::chrono::duration<double>(to - from).count();
    };
    // The earliest possible start and latest end give the lowest rate, the latest start and
    // earliest end the highest, so the reported rate must lie between them.
    EXPECT_GE(scheduler->stats().renderFPS, rate(makingStarted, rendered));
    EXPECT_LE(scheduler->stats().renderFPS, rate(made, drawTimes[1]));
}

// Once reset() has run, only the pending render should still hold the scheduler; after it is drawn
// the scheduler must go, and the 30 ms keep-alive must then send nothing more.
TEST_F(DisplaySchedulerTest, AScheduledRenderKeepsTheSchedulerAndTheKeepAliveDoesNot) {
    scheduler = make(60, 0.03);
    scheduler->setSink(sink);
    std::weak_ptr<DisplayScheduler> weak = scheduler;
    scheduler.reset();
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(pumpUntilDrawn(1));
    EXPECT_TRUE(MainQueue::pumpUntil([&] { return weak.expired(); }, 2s));
    const std::size_t sent = sink->sent();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->sent(), sent);
}

// The held transfer is the scheduler's last owner, so its destruction runs on the transfer queue's
// thread when the transfer ends.
TEST_F(DisplaySchedulerTest, ItsLastOwnerMayLetGoOnTheTransferQueue) {
    scheduler = make(60, 0.02);
    scheduler->setSink(sink);
    sink->hold();
    ASSERT_TRUE(pumpUntilDrawn(1));
    ASSERT_TRUE(sink->waitForAttempts(1));
    // Only the transfer in progress holds the scheduler now; it goes away on that queue's own
    // thread when the transfer ends, which must not wait for itself.
    std::weak_ptr<DisplayScheduler> weak = scheduler;
    scheduler.reset();
    sink->release();
    const auto deadline = Clock::now() + 2s;
    while (!weak.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(sink->sent(), 1u);
}

TEST(DisplaySchedulerDeathTest, MisuseStopsTheProgram) {
    // Death tests run in child processes; the threadsafe style starts the test binary afresh,
    // which suits a process that has other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A cap of zero frames per second must end the program with a message naming the frame-rate
    // cap.
    EXPECT_DEATH(DisplayScheduler::create(PixelOrder::bgr565, 0, 0.25, [](Canvas&) {}), "frame-rate cap");
    EXPECT_DEATH(
        {
            auto scheduler = DisplayScheduler::create(PixelOrder::bgr565, 60, 0.25, [](Canvas&) {});
            std::thread([&] { scheduler->invalidate(); }).join();
        },
        "off the main queue");
}

}  // namespace
}  // namespace corvane
