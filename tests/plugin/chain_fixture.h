// A processing chain on the parameters of a real processor's model, and helpers that run
// stereo signals through it the way a host delivers blocks.
#pragma once

#include "ChainEngine.h"
#include "TavrinProcessor.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrin::test
{

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;

    int length() const { return static_cast<int>(left.size()); }
};

// Two different seeded noises at about -12 dBFS, so channel mistakes show.
inline Stereo stereoNoise(int length, uint32_t seed = 7)
{
    return { noise(length, seed, 0.25f), noise(length, seed * 31u + 5u, 0.25f) };
}

class ChainTest : public ::testing::Test
{
protected:
    std::unique_ptr<TavrinProcessor> processor = std::make_unique<TavrinProcessor>(tavrinIdentity);
    VocalParameterModel& model = processor->getModel();

    void set(const char* paramID, float plainValue) { model.setParameterValue(paramID, plainValue, false); }

    // Every module, the low cut and the stabiliser off; the chain is then the head, the five
    // transparent steps and the tail.
    void switchEverythingOff()
    {
        for (const char* id : { "preEnabled", "preColourEnabled", "preCompressionEnabled", "analogLowCutEnabled",
                                "dynamicsEnabled", "toneEnabled", "polishEnabled", "midBoostEnabled", "smartEnabled",
                                "smoothTransientEnabled", "stabilizerEnabled" })
            set(id, 0.0f);
    }

    std::unique_ptr<ChainEngine> preparedChain(double sampleRate, int maxBlock, int qualityMode, int channels = 2)
    {
        auto chain = std::make_unique<ChainEngine>(model);
        chain->prepare(sampleRate, maxBlock, channels, qualityMode);
        return chain;
    }

    // Runs the signal through the chain in host blocks of blockSize samples (the last may be
    // shorter), in place. before(offset) runs before each block.
    template <typename Before>
    static void run(ChainEngine& chain, Stereo& signal, int blockSize, int qualityMode, AnalysisFifo* dynamicsFifo,
                    AnalysisFifo* intelligenceFifo, Before before)
    {
        float* data[2] = { signal.left.data(), signal.right.data() };
        for (int offset = 0; offset < signal.length(); offset += blockSize)
        {
            before(offset);
            const int len = std::min(blockSize, signal.length() - offset);
            juce::AudioBuffer<float> block(data, 2, offset, len);
            chain.process(block, qualityMode, dynamicsFifo, intelligenceFifo);
        }
    }

    static void run(ChainEngine& chain, Stereo& signal, int blockSize, int qualityMode,
                    AnalysisFifo* dynamicsFifo = nullptr, AnalysisFifo* intelligenceFifo = nullptr)
    {
        run(chain, signal, blockSize, qualityMode, dynamicsFifo, intelligenceFifo, [](int) {});
    }
};

} // namespace tavrin::test
