/*
 * A fake client stream device for engine tests. It owns two halves of kHalfWords words per channel
 * in each direction, with index 0 for input and 1 for output. It tracks use counts per channel,
 * counts change and refresh notices, and returns the period and converter delay a test sets.
 * Setting mWithoutHalves to a channel number makes that output channel report no halves.
 */
#pragma once
// A device for the client stream engine alone: channel halves of its own,
// use counts per channel, and counts of the changes and refreshes it is told of.

#include "busdriver/windows/ClientStreamEngine.h"

#include <array>
#include <cstdint>
#include <vector>

namespace wintest {

class StreamEngineDevice : public windows::ClientStreamDevice {
public:
    static constexpr uint32_t kChannels = 18;
    static constexpr uint32_t kHalfWords = 2048;

    // Every half is sized and zeroed once here, so StreamChannelHalves hands out pointers to 2048
    // zeroed words each.
    StreamEngineDevice()
    {
        for (auto& direction : mHalves) {
            for (auto& channel : direction) {
                for (auto& half : channel) {
                    half.assign(kHalfWords, 0);
                }
            }
        }
    }
    uint32_t PeriodFrames() override { return mPeriod; }
    bool ConverterDelayOn() override { return mDelay; }
    void UseStreamChannel(bool output, uint32_t channel, bool on) override
    {
        // at() throws for channel 18 or above. Going below zero is not prevented, so an off
        // without a matching on shows up in UsesAtBase.
        int& uses = (output ? mOutputUses : mInputUses).at(channel);
        uses += on ? 1 : -1;
    }
    windows::ChannelHalfPair StreamChannelHalves(bool output, uint32_t channel) override
    {
        // Only the output side of that channel is withheld. The default of -1 matches no channel.
        if (mWithoutHalves == int(channel) && output) {
            return {};
        }
        auto& halves = mHalves[output ? 1 : 0][channel];
        return {halves[0].data(), halves[1].data()};
    }
    void WdmChannelsChanged() override { ++mChanged; }
    void RefreshWdmEnables() override { ++mRefreshes; }

    std::vector<uint32_t>& Output(uint32_t channel, uint32_t half) { return mHalves[1][channel][half]; }
    std::vector<uint32_t>& Input(uint32_t channel, uint32_t half) { return mHalves[0][channel][half]; }
    bool UsesAtBase() const
    {
        for (uint32_t c = 0; c < kChannels; ++c) {
            if (mOutputUses[c] != 0 || mInputUses[c] != 0) {
                return false;
            }
        }
        return true;
    }

    uint32_t mPeriod = 256;
    bool mDelay = false;
    int mWithoutHalves = -1;
    std::array<int, kChannels> mOutputUses{};
    std::array<int, kChannels> mInputUses{};
    int mChanged = 0;
    int mRefreshes = 0;
    std::vector<uint32_t> mHalves[2][kChannels][2];
};

} // namespace wintest
