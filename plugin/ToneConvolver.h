#pragma once

#include <vector>

// The tone block's convolution of one or two channels with one mono kernel: zero latency,
// uniformly partitioned, overlap-add in the frequency domain. It computes what the framework's
// juce::dsp::Convolution computes with its own (fallback) FFT, bit for bit: the same block and
// transform sizes, the same complex transform of the real input, the same packed spectra, the
// same float operations in the same order, and the same state carried between calls (including
// the Nyquist bin's imaginary part, which the framework takes from its previous inverse
// transform). It is faster because the transform's butterflies and the spectral
// multiply-accumulate run four at a time in float lanes, the partitions are accumulated in
// registers, and no background thread, queue or crossfade is involved.
//
// prepare allocates and runs on the control thread; reset and process run on the audio thread
// and neither allocate, lock nor wait.
class ToneConvolver
{
public:
    // Splits and transforms the kernel (length samples; an empty kernel is a unit impulse) for
    // blocks of up to maxBlock samples on channels (1 or 2) channels, and clears the state.
    void prepare(const float* kernel, int length, int maxBlock, int channels);

    // Clears every channel's input history, overlap and partial block.
    void reset() noexcept;

    // Convolves numChannels channels (at most the prepared count) of numSamples samples in place.
    // Each channel keeps its own position, so channels may be processed in separate calls.
    void process(float* const* chans, int numChannels, int numSamples) noexcept;

    // The kernel's length in samples (named as the framework's engine names it).
    int getCurrentIRSize() const noexcept { return kernelLength; }
    int blockSize() const noexcept { return block; }
    int transformSize() const noexcept { return size; }

private:
    // One stage of the mixed-radix decimation-in-time transform.
    struct Stage
    {
        int radix = 4;
        int length = 1; // butterflies per group
        int stride = 1; // twiddle step
        int groups = 1;
        std::vector<float> twiddles[2]; // [direction]: (radix - 1) x {re[length], im[length]}
    };

    struct Channel
    {
        std::vector<float> input;    // size: the current partial block, zeros after it
        std::vector<float> segments; // inputSegmentCount packed spectra of packedStride floats
        std::vector<float> partial;  // the older partitions' sum for the current block (packed)
        std::vector<float> overlap;  // size - block samples
        float nyquistImag = 0.0f;    // imaginary part of the previous inverse's second sample
        int position = 0;
        int segment = 0;
    };

    // The complex transform of (inRe, inIm) (inIm null: all zero) into re and im.
    void transform(const float* inRe, const float* inIm, bool inverse) noexcept;
    void forwardPacked(const float* samples, float* packed) noexcept;
    void processChunk(Channel& ch, const float* in, float* out, int count) noexcept;

    int kernelLength = 0;
    int block = 0, size = 0, half = 0;
    int segmentCount = 0, inputSegmentCount = 0, segmentStep = 1;
    int packedStride = 0;
    std::vector<int> leafOrder;     // transform input index for each leaf position
    std::vector<Stage> stages;      // leaf stage last
    std::vector<float> kernelParts; // segmentCount packed kernel spectra
    std::vector<Channel> channelStates;
    // scratch of the audio thread: one transform's real and imaginary parts, its input, and a
    // packed spectrum
    std::vector<float> re, im, xRe, xIm, spectrum;
};
