#include "busdriver/core/RegisterPump.h"

#include "sim/CompletionDelivery.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using core::RegisterPump;
using core::StepResult;
using sim::DeliveryMode;

namespace {

// A pump over a few register fields, shaped like the device's pumps: a step
// scans the fields from the first, writes the first one whose wanted value the
// unit has not been sent, and the write lands on the "unit" at its completion.
class FieldPump {
public:
    static constexpr int kFields = 6;

    explicit FieldPump(DeliveryMode mode) : mDelivery(mClock)
    {
        mDelivery.SetMode(mode);
        mDelivery.SetLatency(2);
    }

    void Store(int field, uint32_t value)
    {
        mWanted[field].store(value);
        mPump.Kick();
    }

    void Settle()
    {
        switch (mDelivery.Mode()) {
        case DeliveryMode::Queued:
            mDelivery.DrainAll();
            break;
        case DeliveryMode::Scheduled:
            mClock.RunUntil([&] { return !mPump.IsBusy(); }, 1000);
            break;
        case DeliveryMode::Worker:
            mDelivery.WaitWorkerIdle();
            break;
        default:
            break;
        }
    }

    bool UnitMatchesWanted() const
    {
        for (int i = 0; i < kFields; ++i) {
            if (mUnit[i] != mWanted[i].load()) {
                return false;
            }
        }
        return true;
    }

    sim::VirtualClock mClock;
    sim::CompletionDelivery mDelivery;
    RegisterPump mPump{[this] { return Step(); }};
    std::array<std::atomic<uint32_t>, kFields> mWanted{};
    std::array<uint32_t, kFields> mApplied{};
    std::array<uint32_t, kFields> mUnit{};
    std::vector<std::pair<int, uint32_t>> mWrites;
    int mSteps = 0;
    int mFailIssueOf = -1;
    std::atomic<int> mInFlight{0};
    // Test hooks: inside a step before field `field` is compared, and inside a
    // write's completion before it reports to the pump.
    std::function<void(int step, int field)> mDuringScan;
    std::function<void(int field)> mInCompletion;

private:
    StepResult Step()
    {
        ++mSteps;
        for (int i = 0; i < kFields; ++i) {
            if (mDuringScan) {
                mDuringScan(mSteps, i);
            }
            const uint32_t wanted = mWanted[i].load();
            if (wanted == mApplied[i]) {
                continue;
            }
            mApplied[i] = wanted;
            if (i == mFailIssueOf) {
                return StepResult::NotIssued;
            }
            EXPECT_EQ(mInFlight.exchange(1), 0) << "two writes in flight";
            mWrites.emplace_back(i, wanted);
            mDelivery.Deliver([this, i, wanted] {
                mUnit[i] = wanted;
                mInFlight = 0;
                if (mInCompletion) {
                    mInCompletion(i);
                }
                mPump.WriteCompleted();
            });
            return StepResult::Issued;
        }
        return StepResult::Done;
    }
};

const DeliveryMode kAllModes[] = {DeliveryMode::Inline, DeliveryMode::Queued, DeliveryMode::Scheduled,
                                  DeliveryMode::Worker};

} // namespace

TEST(RegisterPump, AKickWhileIdleWritesAtOnce)
{
    FieldPump p(DeliveryMode::Queued);
    p.Store(2, 7);
    ASSERT_EQ(p.mWrites.size(), 1u);
    EXPECT_EQ(p.mWrites[0], std::make_pair(2, 7u));
    EXPECT_TRUE(p.mPump.IsBusy());
    p.Settle();
    EXPECT_EQ(p.mUnit[2], 7u);
    EXPECT_FALSE(p.mPump.IsBusy());
}

// However many kicks arrive while a write is in flight, the ending pass runs
// the step once more, and only once.
TEST(RegisterPump, KicksDuringAWriteReRunTheEndingPassOnce)
{
    struct Case {
        int kicksInFlight;
        int expectedSteps; // the write, the pass that finds nothing, the re-run
    };
    const Case cases[] = {{0, 2}, {1, 3}, {5, 3}};
    for (const Case& c : cases) {
        FieldPump p(DeliveryMode::Queued);
        p.Store(0, 1);
        for (int k = 0; k < c.kicksInFlight; ++k) {
            p.mPump.Kick();
        }
        EXPECT_EQ(p.mSteps, 1);
        p.Settle();
        EXPECT_EQ(p.mSteps, c.expectedSteps) << c.kicksInFlight;
        EXPECT_FALSE(p.mPump.IsBusy());
    }
}

// A field stored after the pass has already compared it still reaches the
// unit: stored from inside this pump's write completion, or from another
// context while the final scan is past the field.
TEST(RegisterPump, AChangeBehindThePassIsNotLost)
{
    enum class Where { InCompletion, DuringFinalScan };
    for (const Where where : {Where::InCompletion, Where::DuringFinalScan}) {
        for (const DeliveryMode mode : {DeliveryMode::Inline, DeliveryMode::Queued, DeliveryMode::Scheduled}) {
            FieldPump p(mode);
            bool stored = false;
            auto storeBehind = [&] {
                stored = true;
                p.Store(0, 77);
            };
            if (where == Where::InCompletion) {
                p.mInCompletion = [&](int field) {
                    if (field == 3 && !stored) {
                        storeBehind();
                    }
                };
            } else {
                // Step 2 is the pass that finds nothing left after the write of field 3.
                p.mDuringScan = [&](int step, int field) {
                    if (step == 2 && field == FieldPump::kFields - 1 && !stored) {
                        storeBehind();
                    }
                };
            }
            p.Store(3, 5);
            p.Settle();
            EXPECT_TRUE(stored);
            EXPECT_EQ(p.mUnit[0], 77u) << int(where) << " mode " << int(mode);
            EXPECT_EQ(p.mUnit[3], 5u);
            EXPECT_FALSE(p.mPump.IsBusy());
        }
    }
}

TEST(RegisterPump, EveryDeliveryGivesTheSameEndState)
{
    const std::vector<std::pair<int, uint32_t>> stores = {{4, 40}, {1, 10}, {2, 20}, {4, 41}};
    std::vector<std::pair<int, uint32_t>> inlineWrites;
    std::array<uint32_t, FieldPump::kFields> inlineUnit{};
    for (const DeliveryMode mode : kAllModes) {
        FieldPump p(mode);
        for (const auto& [field, value] : stores) {
            p.Store(field, value);
        }
        p.Settle();
        EXPECT_FALSE(p.mPump.IsBusy());
        EXPECT_TRUE(p.UnitMatchesWanted()) << int(mode);
        if (mode == DeliveryMode::Inline) {
            inlineWrites = p.mWrites;
            inlineUnit = p.mUnit;
        }
        EXPECT_EQ(p.mUnit, inlineUnit) << int(mode);
        if (mode == DeliveryMode::Queued) {
            // Changed while the first write was in flight: written one at a time,
            // in field order, from the completions.
            const std::vector<std::pair<int, uint32_t>> expected = {{4, 40}, {1, 10}, {2, 20}, {4, 41}};
            EXPECT_EQ(p.mWrites, expected);
        }
    }
}

TEST(RegisterPump, AWriteThatCannotBeIssuedCountsAsSentAndThePumpGoesOn)
{
    for (const DeliveryMode mode : kAllModes) {
        FieldPump p(mode);
        p.mFailIssueOf = 1;
        p.Store(0, 1);
        p.Store(1, 2);
        p.Store(2, 3);
        p.Settle();
        EXPECT_EQ(p.mUnit[0], 1u) << int(mode);
        EXPECT_EQ(p.mUnit[1], 0u) << int(mode);
        EXPECT_EQ(p.mUnit[2], 3u) << int(mode);
        EXPECT_FALSE(p.mPump.IsBusy());
        // Not retried by later kicks; sent again once its value changes.
        p.mPump.Kick();
        p.Settle();
        EXPECT_EQ(p.mWrites.size(), 2u);
        p.mFailIssueOf = -1;
        p.Store(1, 4);
        p.Settle();
        EXPECT_EQ(p.mUnit[1], 4u) << int(mode);
    }
}

// Three threads store random fields while a worker thread delivers the
// completions: one write in flight throughout, and at rest the unit holds
// every wanted value.
TEST(RegisterPump, StressFromThreadsWithWorkerCompletions)
{
    FieldPump p(DeliveryMode::Worker);
    std::vector<std::thread> storers;
    for (int t = 0; t < 3; ++t) {
        storers.emplace_back([&p, t] {
            std::mt19937 random(1234 + t);
            for (int i = 0; i < 3000; ++i) {
                p.Store(int(random() % FieldPump::kFields), random() % 5);
            }
        });
    }
    for (auto& t : storers) {
        t.join();
    }
    p.Settle();
    EXPECT_FALSE(p.mPump.IsBusy());
    EXPECT_TRUE(p.UnitMatchesWanted());
}

// A stop ends the pass with the write in flight at its completion, drops
// kicks until the restart, and keeps what was stored meanwhile for the next
// kick: with the completion inside the write call too.
TEST(RegisterPump, AStoppedPumpEndsItsPassAndStartsNoneUntilRestartedAndKicked)
{
    for (const DeliveryMode mode : {DeliveryMode::Queued, DeliveryMode::Inline}) {
        FieldPump p(mode);
        p.mInCompletion = [&](int) { p.mPump.Stop(); };
        p.Store(0, 1);
        p.Store(1, 2);
        p.Settle();
        EXPECT_EQ(p.mWrites, (std::vector<std::pair<int, uint32_t>>{{0, 1}})) << int(mode);
        EXPECT_FALSE(p.mPump.IsBusy());
        p.mInCompletion = nullptr;
        p.Store(2, 3);
        p.Settle();
        EXPECT_EQ(p.mWrites.size(), 1u);
        p.mPump.Restart();
        EXPECT_EQ(p.mWrites.size(), 1u);
        p.mPump.Kick();
        p.Settle();
        EXPECT_TRUE(p.UnitMatchesWanted()) << int(mode);
    }
}
