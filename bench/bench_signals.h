// Stereo blocks of seeded noise for the DSP benchmarks. The families work in place, so each
// iteration refills the block from its pristine copy (a 2 x n float copy, counted in the time):
// otherwise gains and filters would compound over the iterations towards overflow or denormals.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin::bench
{

struct StereoBlock
{
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> pristineLeft;
    std::vector<float> pristineRight;
    float* channels[2];

    explicit StereoBlock(int n, float amplitude = 0.3f) : left(static_cast<size_t>(n)), right(static_cast<size_t>(n))
    {
        uint32_t x = 12345u;
        for (size_t i = 0; i < left.size(); ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            left[i] = amplitude * (static_cast<float>(x) / 2147483648.0f - 1.0f);
            right[i] = 0.5f * left[i];
        }
        pristineLeft = left;
        pristineRight = right;
        channels[0] = left.data();
        channels[1] = right.data();
    }

    void refill()
    {
        std::copy(pristineLeft.begin(), pristineLeft.end(), left.begin());
        std::copy(pristineRight.begin(), pristineRight.end(), right.begin());
    }
};

// Reports the rate as samples (per channel) per second of processing.
inline void setSampleRate(benchmark::State& state, int blockSize)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blockSize);
}

} // namespace tavrin::bench
