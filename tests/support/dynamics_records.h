// Owners for the dynamics records in tests. The records point into storage beside them, so each
// owner is created on the heap once and never copied or moved, as the processing chain does.
#pragma once

#include "tavrin_dsp.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrin::test
{

struct OwnedMultiband
{
    MultibandState state {};
    float storage[24] {};

    OwnedMultiband() = default;
    OwnedMultiband(const OwnedMultiband&) = delete;
    OwnedMultiband& operator=(const OwnedMultiband&) = delete;

    static std::unique_ptr<OwnedMultiband> prepared(double sampleRate, int channels, float amount)
    {
        auto owner = std::make_unique<OwnedMultiband>();
        multibandDefaults(&owner->state);
        multibandPrepare(&owner->state, sampleRate, channels, amount, owner->storage);
        return owner;
    }
};

struct OwnedConditioner
{
    ConditionerState state {};
    float storage[24] {};

    OwnedConditioner() = default;
    OwnedConditioner(const OwnedConditioner&) = delete;
    OwnedConditioner& operator=(const OwnedConditioner&) = delete;

    static std::unique_ptr<OwnedConditioner> prepared(double sampleRate, int channels, float amount, bool enabled)
    {
        auto owner = std::make_unique<OwnedConditioner>();
        conditionerPrepare(&owner->state, sampleRate, channels, amount, enabled, owner->storage);
        return owner;
    }
};

struct OwnedChain
{
    DynamicsChainState state {};

    OwnedChain() = default;
    OwnedChain(const OwnedChain&) = delete;
    OwnedChain& operator=(const OwnedChain&) = delete;

    static std::unique_ptr<OwnedChain> prepared(double sampleRate, int channels, bool enabled)
    {
        auto owner = std::make_unique<OwnedChain>();
        dynamicsChainPrepare(&owner->state, sampleRate, channels, enabled);
        return owner;
    }
};

using Channels = std::vector<std::vector<float>>;

// Runs process(channelPointers, blockLength, channelCount) over the whole signal in blocks of
// blockSize samples (the last one shorter), in place.
template <typename Process>
void inBlocks(Channels& signal, int blockSize, Process&& process)
{
    const int length = signal.empty() ? 0 : static_cast<int>(signal[0].size());
    const int count = static_cast<int>(signal.size());
    std::vector<float*> pointers(signal.size());
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        for (int c = 0; c < count; ++c)
            pointers[static_cast<size_t>(c)] = signal[static_cast<size_t>(c)].data() + start;
        process(pointers.data(), n, count);
    }
}

inline std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out(a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += b[i];
    return out;
}

} // namespace tavrin::test
