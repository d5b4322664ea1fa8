// Owners for the dynamics records in tests. The records point into storage beside them, so each
// owner is created on the heap once and never copied or moved, as the processing chain does.
#pragma once

#include "signals.h"
#include "tavrin_dsp.h"

#include <memory>
#include <vector>

namespace tavrin::test
{

// The record and the storage it is given sit in one heap object, so they live and die together.
// Deleting the copy operations also rules out implicit moves, which would leave a record pointing
// into the old object's storage.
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
        // The defaults are written first, so the prepare call works on a filled record rather than
        // a zeroed one.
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

// Unlike the two owners above, this one has no separate storage array: the prepare call gets only
// the record itself.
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

// The result has the length of a: a shorter b leaves the tail of a unchanged, and a longer b is
// cut off. {1, 2, 3} plus {10, 20} gives {11, 22, 3}.
inline std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out(a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += b[i];
    return out;
}

} // namespace tavrin::test
