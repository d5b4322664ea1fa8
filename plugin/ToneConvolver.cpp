/*
 * Convolves each prepared channel with one kernel that is cut into partitions and kept as packed
 * spectra. prepare fixes the sizes, plans the FFT and transforms the kernel through the same
 * forwardPacked that later transforms the input, so it comes before process. process cuts its
 * input at block borders; processChunk transforms the block filled so far, multiplies it and the
 * older blocks with the partitions, inverts the sum and adds the stored overlap. Channels keep
 * separate histories but share the scratch arrays, so calls on one object must not overlap in
 * time.
 */
#include "ToneConvolver.h"

#include "float_lanes.h"

#include <algorithm>
#include <cmath>
#include <complex>

using tavrin::dsp::Lanes;
using tavrin::dsp::lanes;
using tavrin::dsp::lanesLoad;
using tavrin::dsp::lanesStore;

namespace
{

int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The transform's twiddle factors e^(-+2 pi i k / n), formed the way the framework's own FFT
// forms them: the first quarter from cos and sin in double precision, the rest by symmetry.
std::vector<std::complex<float>> twiddleTable(int n, bool inverse)
{
    constexpr double pi = 3.141592653589793238;
    const double step = (inverse ? 2.0 : -2.0) * pi / static_cast<double>(n);
    std::vector<std::complex<float>> t(static_cast<size_t>(n));
    const auto direct = [&](int k) {
        const double phase = k * step;
        return std::complex<float>(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
    };
    if (n <= 4)
    {
        for (int k = 0; k < n; ++k)
            t[static_cast<size_t>(k)] = direct(k);
        return t;
    }
    for (int k = 0; k < n / 4; ++k)
        t[static_cast<size_t>(k)] = direct(k);
    // A quarter turn is a multiplication by i (inverse) or -i (forward), which swaps the parts and
    // flips one sign. For n = 8, forward entry 3 is entry 1 times -i.
    for (int k = n / 4; k < n / 2; ++k)
    {
        const auto q = t[static_cast<size_t>(k - n / 4)];
        t[static_cast<size_t>(k)] = inverse ? std::complex<float>(-q.imag(), q.real())
                                            : std::complex<float>(q.imag(), -q.real());
    }
    t[static_cast<size_t>(n / 2)] = { -1.0f, 0.0f };
    // Entry k is the conjugate of entry n - k. The loop starts at n/2, its own mirror, so that
    // entry ends as (-1, -0).
    for (int k = n / 2; k < n; ++k)
        t[static_cast<size_t>(k)] = std::conj(t[static_cast<size_t>(n - k)]);
    return t;
}

// z * w as the compiler forms a complex product: (zr wr - zi wi, zr wi + zi wr).
template <typename T>
inline void multiply(T zr, T zi, T wr, T wi, T& r, T& i) noexcept
{
    r = zr * wr - zi * wi;
    i = zr * wi + zi * wr;
}

// One radix-4 butterfly on (r0, i0) .. (r3, i3) with the twiddles of its position.
template <typename T>
inline void radix4(T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3, T w1r, T w1i, T w2r, T w2i, T w3r,
                   T w3i, bool inverse) noexcept
{
    // s0, s1 and s2 are inputs 1, 2 and 3 times their twiddles. r0 and i0 are read into s5 and d0
    // before they are overwritten, so the butterfly works in place.
    T s0r, s0i, s1r, s1i, s2r, s2i;
    multiply(r1, i1, w1r, w1i, s0r, s0i);
    multiply(r2, i2, w2r, w2i, s1r, s1i);
    multiply(r3, i3, w3r, w3i, s2r, s2i);
    const T s3r = s0r + s2r, s3i = s0i + s2i;
    const T s4r = s0r - s2r, s4i = s0i - s2i;
    const T s5r = r0 - s1r, s5i = i0 - s1i;
    const T d0r = r0 + s1r, d0i = i0 + s1i;
    r2 = d0r - s3r;
    i2 = d0i - s3i;
    r0 = d0r + s3r;
    i0 = d0i + s3i;
    // Direction changes only the sign with which i times s4 enters outputs 1 and 3; the twiddles
    // passed in must come from the table of the same direction.
    if (inverse)
    {
        r1 = s5r - s4i;
        i1 = s5i + s4r;
        r3 = s5r + s4i;
        i3 = s5i - s4r;
    }
    else
    {
        r1 = s5r + s4i;
        i1 = s5i - s4r;
        r3 = s5r - s4i;
        i3 = s5i + s4r;
    }
}

// Element 1 takes the difference while element 0 still holds its input; the other order would feed
// the sum into the difference.
template <typename T>
inline void radix2(T& r0, T& i0, T& r1, T& i1, T wr, T wi) noexcept
{
    T sr, si;
    multiply(r1, i1, wr, wi, sr, si);
    r1 = r0 - sr;
    i1 = i0 - si;
    r0 = r0 + sr;
    i0 = i0 + si;
}

// One partition's term of the packed complex product, added in the framework's order:
//   lo = lo + a c - b d,  hi = hi + a d + b c.
template <typename T>
inline void accumulateProduct(T& lo, T& hi, T a, T b, T c, T d) noexcept
{
    // lo gathers real parts, hi imaginary ones. Each product joins the running sum on its own,
    // because forming a c - b d first could round differently.
    lo = lo + a * c;
    lo = lo - b * d;
    hi = hi + a * d;
    hi = hi + b * c;
}

// Four rows of four lanes transposed in place.
inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
{
#if TAVRIN_FLOAT_LANES_SSE2
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
#else
    Lanes r[4] = { a, b, c, d };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            (i == 0 ? a : i == 1 ? b : i == 2 ? c : d).v[j] = r[j].v[i];
#endif
}

// (a0 a1 a2 a3), (b0 b1 b2 b3) <-> evens (a0 a2 b0 b2), odds (a1 a3 b1 b3).
inline void deinterleave(Lanes a, Lanes b, Lanes& even, Lanes& odd) noexcept
{
#if TAVRIN_FLOAT_LANES_SSE2
    even.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
    odd.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1));
#else
    even = lanes(a.v[0], a.v[2], b.v[0], b.v[2]);
    odd = lanes(a.v[1], a.v[3], b.v[1], b.v[3]);
#endif
}

inline void interleave(Lanes even, Lanes odd, Lanes& a, Lanes& b) noexcept
{
#if TAVRIN_FLOAT_LANES_SSE2
    a.v = _mm_unpacklo_ps(even.v, odd.v);
    b.v = _mm_unpackhi_ps(even.v, odd.v);
#else
    a = lanes(even.v[0], odd.v[0], even.v[1], odd.v[1]);
    b = lanes(even.v[2], odd.v[2], even.v[3], odd.v[3]);
#endif
}

// Two floats at p into lanes 0-1 and two at q into lanes 2-3, and back.
inline Lanes loadPairs(const float* p, const float* q) noexcept
{
#if TAVRIN_FLOAT_LANES_SSE2
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    return { _mm_loadh_pi(low, reinterpret_cast<const __m64*>(q)) };
#else
    return lanes(p[0], p[1], q[0], q[1]);
#endif
}

inline void storePairs(float* p, float* q, Lanes a) noexcept
{
#if TAVRIN_FLOAT_LANES_SSE2
    _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(q), a.v);
#else
    p[0] = a.v[0];
    p[1] = a.v[1];
    q[0] = a.v[2];
    q[1] = a.v[3];
#endif
}

} // namespace

void ToneConvolver::prepare(const float* kernel, int length, int maxBlock, int channels)
{
    // A missing or empty kernel becomes a single 1, which passes the input through apart from
    // rounding. The pointer is read during this call only; afterwards the spectra stand for the
    // kernel.
    static const float unitImpulse = 1.0f;
    if (kernel == nullptr || length < 1)
    {
        kernel = &unitImpulse;
        length = 1;
    }
    kernelLength = length;
    channels = std::clamp(channels, 1, 2);
    block = nextPowerOfTwo(std::max(maxBlock, 1));
    // maxBlock 100 gives block 128, size 512 and segmentLength 384; a block of 512 gives size 1024
    // and segmentLength 512. Block plus partition equals size, so the circular convolution does
    // not wrap: 128 + 384 - 1 = 511 samples fit in 512.
    size = block > 128 ? 2 * block : 4 * block;
    half = size / 2;
    const int segmentLength = size - block;
    // 4096 kernel samples make 4096 / 384 + 1 = 11 partitions, or 4096 / 512 + 1 = 9 with the last
    // one empty.
    segmentCount = length / segmentLength + 1;
    // Input history is kept per block, while a partition spans one block or three. Eleven
    // partitions of three blocks need 33 input slots, and the next partition meets the input
    // segmentStep = 3 blocks further back.
    inputSegmentCount = block > 128 ? segmentCount : 3 * segmentCount;
    segmentStep = inputSegmentCount / segmentCount;
    // The packed form uses indexes 0 to size, so size floats are not enough; this stride stays a
    // multiple of four.
    packedStride = size + 4;

    // Factors, outermost first: fours while they divide, then a two.
    stages.clear();
    {
        int n = size, stride = 1;
        while (n > 1)
        {
            Stage st;
            // size is a power of two, so a radix-2 stage can only come last. 512 gives radices 4,
            // 4, 4, 4, 2 with lengths 128, 32, 8, 2, 1 and groups 1, 4, 16, 64, 256.
            st.radix = n % 4 == 0 ? 4 : 2;
            n /= st.radix;
            st.length = n;
            st.stride = stride;
            st.groups = stride;
            stride *= st.radix;
            stages.push_back(std::move(st));
        }
    }
    for (int direction = 0; direction < 2; ++direction)
    {
        const auto table = twiddleTable(size, direction == 1);
        for (auto& st : stages)
        {
            auto& w = st.twiddles[direction];
            w.assign(static_cast<size_t>(2 * (st.radix - 1) * st.length), 0.0f);
            for (int k = 1; k < st.radix; ++k)
                for (int i = 0; i < st.length; ++i)
                {
                    // The index stays inside the table: k is below radix, i is below length, and
                    // radix * length * stride equals size.
                    const auto t = table[static_cast<size_t>(k * i * st.stride)];
                    w[static_cast<size_t>((2 * (k - 1)) * st.length + i)] = t.real();
                    w[static_cast<size_t>((2 * (k - 1) + 1) * st.length + i)] = t.imag();
                }
        }
    }

    // Decimation in time: leaf position of each input sample, as the recursive form visits them.
    leafOrder.assign(static_cast<size_t>(size), 0);
    {
        // For size 8, with stages of radix 4 and 2, the order becomes 0, 4, 1, 5, 2, 6, 3, 7: each
        // leaf pair holds samples four apart.
        const auto visit = [&](auto& self, int level, int inOffset, int outOffset, int stride) -> void {
            const Stage& st = stages[static_cast<size_t>(level)];
            for (int j = 0; j < st.radix; ++j)
            {
                if (st.length == 1)
                    leafOrder[static_cast<size_t>(outOffset + j)] = inOffset + j * stride;
                else
                    self(self, level + 1, inOffset + j * stride, outOffset + j * st.length, stride * st.radix);
            }
        };
        if (! stages.empty())
            visit(visit, 0, 0, 0, 1);
    }

    // These arrays, the stages and leafOrder must be ready before the kernel loop below, which
    // runs forwardPacked through re and im.
    re.assign(static_cast<size_t>(size), 0.0f);
    im.assign(static_cast<size_t>(size), 0.0f);
    xRe.assign(static_cast<size_t>(size), 0.0f);
    xIm.assign(static_cast<size_t>(size), 0.0f);
    spectrum.assign(static_cast<size_t>(packedStride), 0.0f);

    // The kernel's partitions, each segmentLength samples (the last one shorter or empty),
    // zero-padded to the transform size and transformed like the input.
    kernelParts.assign(static_cast<size_t>(segmentCount * packedStride), 0.0f);
    std::vector<float> part(static_cast<size_t>(size));
    for (int s = 0; s < segmentCount; ++s)
    {
        std::fill(part.begin(), part.end(), 0.0f);
        const int start = s * segmentLength;
        // The last partition holds the remainder, here 4096 - 10 * 384 = 256 samples, or none when
        // segmentLength divides length.
        const int count = std::min(segmentLength, length - start);
        std::copy(kernel + start, kernel + start + count, part.begin());
        forwardPacked(part.data(), kernelParts.data() + static_cast<size_t>(s * packedStride));
    }

    channelStates.assign(static_cast<size_t>(channels), Channel {});
    for (auto& ch : channelStates)
    {
        ch.input.assign(static_cast<size_t>(size), 0.0f);
        ch.segments.assign(static_cast<size_t>(inputSegmentCount * packedStride), 0.0f);
        ch.partial.assign(static_cast<size_t>(packedStride), 0.0f);
        ch.overlap.assign(static_cast<size_t>(size - block), 0.0f);
    }
    reset();
}

// Sizes and kernel spectra stay. With position at 0 the next chunk counts as the start of a block
// and rebuilds partial; nyquistImag is cleared because it feeds the next inverse.
void ToneConvolver::reset() noexcept
{
    for (auto& ch : channelStates)
    {
        std::fill(ch.input.begin(), ch.input.end(), 0.0f);
        std::fill(ch.segments.begin(), ch.segments.end(), 0.0f);
        std::fill(ch.partial.begin(), ch.partial.end(), 0.0f);
        std::fill(ch.overlap.begin(), ch.overlap.end(), 0.0f);
        ch.nyquistImag = 0.0f;
        ch.position = 0;
        ch.segment = 0;
    }
}

// Leaves its result in re and im, in natural order and unscaled in both directions, until the next
// call overwrites it. The inputs must not be re or im, since samples are fetched out of order
// while both are written.
void ToneConvolver::transform(const float* inRe, const float* inIm, bool inverse) noexcept
{
    float* const r = re.data();
    float* const m = im.data();
    const int* order = leafOrder.data();
    for (int q = 0; q < size; ++q)
    {
        r[q] = inRe[order[q]];
        m[q] = inIm != nullptr ? inIm[order[q]] : 0.0f;
    }

    const int direction = inverse ? 1 : 0;
    // Stages are stored outermost first, so walking backwards starts at the leaves and ends with
    // the single group that spans all of size.
    for (auto st = stages.rbegin(); st != stages.rend(); ++st)
    {
        const int len = st->length;
        const int span = st->radix * len;
        const float* w = st->twiddles[direction].data();

        if (len >= 4)
        {
            // four butterflies of a group at a time
            for (int g = 0; g < st->groups; ++g)
            {
                float* gr = r + g * span;
                float* gi = m + g * span;
                for (int i = 0; i < len; i += 4)
                {
                    if (st->radix == 4)
                    {
                        Lanes r0 = lanesLoad(gr + i), i0 = lanesLoad(gi + i);
                        Lanes r1 = lanesLoad(gr + len + i), i1 = lanesLoad(gi + len + i);
                        Lanes r2 = lanesLoad(gr + 2 * len + i), i2 = lanesLoad(gi + 2 * len + i);
                        Lanes r3 = lanesLoad(gr + 3 * len + i), i3 = lanesLoad(gi + 3 * len + i);
                        radix4(r0, i0, r1, i1, r2, i2, r3, i3, lanesLoad(w + i), lanesLoad(w + len + i),
                               lanesLoad(w + 2 * len + i), lanesLoad(w + 3 * len + i), lanesLoad(w + 4 * len + i),
                               lanesLoad(w + 5 * len + i), inverse);
                        lanesStore(gr + i, r0);
                        lanesStore(gi + i, i0);
                        lanesStore(gr + len + i, r1);
                        lanesStore(gi + len + i, i1);
                        lanesStore(gr + 2 * len + i, r2);
                        lanesStore(gi + 2 * len + i, i2);
                        lanesStore(gr + 3 * len + i, r3);
                        lanesStore(gi + 3 * len + i, i3);
                    }
                    else
                    {
                        Lanes r0 = lanesLoad(gr + i), i0 = lanesLoad(gi + i);
                        Lanes r1 = lanesLoad(gr + len + i), i1 = lanesLoad(gi + len + i);
                        radix2(r0, i0, r1, i1, lanesLoad(w + i), lanesLoad(w + len + i));
                        lanesStore(gr + i, r0);
                        lanesStore(gi + i, i0);
                        lanesStore(gr + len + i, r1);
                        lanesStore(gi + len + i, i1);
                    }
                }
            }
        }
        else if (len == 1 && st->groups % 4 == 0)
        {
            // the leaf stage: four groups at a time, their elements transposed into lanes
            const Lanes wr = lanes(w[0]), wi = lanes(w[1]);
            for (int g = 0; g < st->groups; g += 4)
            {
                float* gr = r + g * span;
                float* gi = m + g * span;
                if (st->radix == 4)
                {
                    Lanes r0 = lanesLoad(gr), r1 = lanesLoad(gr + 4), r2 = lanesLoad(gr + 8), r3 = lanesLoad(gr + 12);
                    Lanes i0 = lanesLoad(gi), i1 = lanesLoad(gi + 4), i2 = lanesLoad(gi + 8), i3 = lanesLoad(gi + 12);
                    // A leaf group is four consecutive floats. After the transpose r0 holds the
                    // first element of four groups, r1 the second and so on; the second transpose
                    // restores the memory order.
                    transpose(r0, r1, r2, r3);
                    transpose(i0, i1, i2, i3);
                    radix4(r0, i0, r1, i1, r2, i2, r3, i3, wr, wi, lanes(w[2]), lanes(w[3]), lanes(w[4]), lanes(w[5]),
                           inverse);
                    transpose(r0, r1, r2, r3);
                    transpose(i0, i1, i2, i3);
                    lanesStore(gr, r0);
                    lanesStore(gr + 4, r1);
                    lanesStore(gr + 8, r2);
                    lanesStore(gr + 12, r3);
                    lanesStore(gi, i0);
                    lanesStore(gi + 4, i1);
                    lanesStore(gi + 8, i2);
                    lanesStore(gi + 12, i3);
                }
                else
                {
                    Lanes r0, r1, i0, i1;
                    deinterleave(lanesLoad(gr), lanesLoad(gr + 4), r0, r1);
                    deinterleave(lanesLoad(gi), lanesLoad(gi + 4), i0, i1);
                    radix2(r0, i0, r1, i1, wr, wi);
                    Lanes a, b;
                    interleave(r0, r1, a, b);
                    lanesStore(gr, a);
                    lanesStore(gr + 4, b);
                    interleave(i0, i1, a, b);
                    lanesStore(gi, a);
                    lanesStore(gi + 4, b);
                }
            }
        }
        else if (len == 2 && st->radix == 4 && st->groups % 2 == 0)
        {
            // the stage above a radix-2 leaf: both butterflies of two groups at a time
            const Lanes w1r = loadPairs(w, w), w1i = loadPairs(w + 2, w + 2);
            const Lanes w2r = loadPairs(w + 4, w + 4), w2i = loadPairs(w + 6, w + 6);
            const Lanes w3r = loadPairs(w + 8, w + 8), w3i = loadPairs(w + 10, w + 10);
            for (int g = 0; g < st->groups; g += 2)
            {
                float* gr = r + g * span;
                float* gi = m + g * span;
                Lanes r0 = loadPairs(gr, gr + 8), i0 = loadPairs(gi, gi + 8);
                Lanes r1 = loadPairs(gr + 2, gr + 10), i1 = loadPairs(gi + 2, gi + 10);
                Lanes r2 = loadPairs(gr + 4, gr + 12), i2 = loadPairs(gi + 4, gi + 12);
                Lanes r3 = loadPairs(gr + 6, gr + 14), i3 = loadPairs(gi + 6, gi + 14);
                radix4(r0, i0, r1, i1, r2, i2, r3, i3, w1r, w1i, w2r, w2i, w3r, w3i, inverse);
                storePairs(gr, gr + 8, r0);
                storePairs(gi, gi + 8, i0);
                storePairs(gr + 2, gr + 10, r1);
                storePairs(gi + 2, gi + 10, i1);
                storePairs(gr + 4, gr + 12, r2);
                storePairs(gi + 4, gi + 12, i2);
                storePairs(gr + 6, gr + 14, r3);
                storePairs(gi + 6, gi + 14, i3);
            }
        }
        else
        {
            // One butterfly at a time, for stages that cannot fill four lanes: the only stage of
            // size 4, and the upper stage of size 8 with its single group of length 2.
            for (int g = 0; g < st->groups; ++g)
            {
                float* gr = r + g * span;
                float* gi = m + g * span;
                for (int i = 0; i < len; ++i)
                {
                    if (st->radix == 4)
                        radix4(gr[i], gi[i], gr[len + i], gi[len + i], gr[2 * len + i], gi[2 * len + i],
                               gr[3 * len + i], gi[3 * len + i], w[i], w[len + i], w[2 * len + i], w[3 * len + i],
                               w[4 * len + i], w[5 * len + i], inverse);
                    else
                        radix2(gr[i], gi[i], gr[len + i], gi[len + i], w[i], w[len + i]);
                }
            }
        }
    }
}

// Real input makes bin size - i the conjugate of bin i, so the negated mirror value is the
// imaginary part of bin i itself. For size 512, packed[257] is -im[511], the imaginary part of bin
// 1. Writes size + 1 floats and overwrites re and im.
void ToneConvolver::forwardPacked(const float* samples, float* packed) noexcept
{
    // The spectrum of size real samples, packed: real parts of bins 0 .. half-1, a zero, the
    // imaginary parts of bins 1 .. half-1 (read, negated, from their mirror bins), the Nyquist
    // bin's real part.
    transform(samples, nullptr, false);
    for (int i = 0; i < half; ++i)
        packed[i] = re[static_cast<size_t>(i)];
    // Bin 0 of a real signal has no imaginary part; this zero lets the product loops treat it like
    // the other bins.
    packed[half] = 0.0f;
    for (int i = 1; i < half; ++i)
        packed[half + i] = -im[static_cast<size_t>(size - i)];
    packed[size] = re[static_cast<size_t>(half)];
}

// A partly filled block gives output at once: it is transformed again with each chunk, with zeros
// for the samples to come, which cannot affect earlier outputs. count must not pass the end of the
// block. in and out may be the same buffer, as in is copied first.
void ToneConvolver::processChunk(Channel& ch, const float* in, float* out, int count) noexcept
{
    const bool startsBlock = ch.position == 0;
    std::copy(in, in + count, ch.input.begin() + ch.position);

    // Every chunk of a block rewrites the same slot, so it holds the whole block's spectrum once
    // the last chunk has arrived.
    float* seg = ch.segments.data() + static_cast<size_t>(ch.segment * packedStride);
    forwardPacked(ch.input.data(), seg);

    // Complex multiply-accumulate, per element in partition order.
    const int vectorEnd = half & ~3;
    const float* k0 = kernelParts.data();
    // the input partitions that meet the kernel's partitions 1, 2, ... in turn
    const auto nextSegment = [this](int index) noexcept {
        // ch.segment moves down by one per block, so stepping up goes to older blocks. With 33
        // slots, step 3 and segment 32, the visits go 2, 5, 8 and so on. One subtraction is enough
        // because the step is never larger than the ring.
        index += segmentStep;
        return index >= inputSegmentCount ? index - inputSegmentCount : index;
    };
    // The walk ends before it would return to ch.segment, the one slot that changes while this
    // block fills, so the sum stays valid until the block is complete.
    if (startsBlock)
    {
        // the older input blocks against the kernel's later partitions: the same for the rest
        // of this block
        float* acc = ch.partial.data();
        for (int j = 0; j < vectorEnd; j += 4)
        {
            Lanes lo = lanes(0.0f), hi = lanes(0.0f);
            int index = ch.segment;
            for (int s = 1; s < segmentCount; ++s)
            {
                index = nextSegment(index);
                const float* x = ch.segments.data() + static_cast<size_t>(index * packedStride);
                const float* h = k0 + static_cast<size_t>(s * packedStride);
                accumulateProduct(lo, hi, lanesLoad(x + j), lanesLoad(x + half + j), lanesLoad(h + j),
                                  lanesLoad(h + half + j));
            }
            lanesStore(acc + j, lo);
            lanesStore(acc + half + j, hi);
        }
        for (int j = vectorEnd; j < half; ++j)
        {
            float lo = 0.0f, hi = 0.0f;
            int index = ch.segment;
            for (int s = 1; s < segmentCount; ++s)
            {
                index = nextSegment(index);
                const float* x = ch.segments.data() + static_cast<size_t>(index * packedStride);
                const float* h = k0 + static_cast<size_t>(s * packedStride);
                accumulateProduct(lo, hi, x[j], x[half + j], h[j], h[half + j]);
            }
            acc[j] = lo;
            acc[half + j] = hi;
        }
        float nyquist = 0.0f;
        int index = ch.segment;
        for (int s = 1; s < segmentCount; ++s)
        {
            index = nextSegment(index);
            nyquist = nyquist + ch.segments[static_cast<size_t>(index * packedStride + size)]
                                    * k0[static_cast<size_t>(s * packedStride + size)];
        }
        acc[size] = nyquist;
    }

    // This block against the kernel's first partition, on top of the older blocks' sum.
    {
        // partial is only read here and the result goes to spectrum; adding in place would count
        // this block again with its next chunk.
        const float* acc = ch.partial.data();
        float* y = spectrum.data();
        for (int j = 0; j < vectorEnd; j += 4)
        {
            Lanes lo = lanesLoad(acc + j), hi = lanesLoad(acc + half + j);
            accumulateProduct(lo, hi, lanesLoad(seg + j), lanesLoad(seg + half + j), lanesLoad(k0 + j),
                              lanesLoad(k0 + half + j));
            lanesStore(y + j, lo);
            lanesStore(y + half + j, hi);
        }
        for (int j = vectorEnd; j < half; ++j)
        {
            float lo = acc[j], hi = acc[half + j];
            accumulateProduct(lo, hi, seg[j], seg[half + j], k0[j], k0[half + j]);
            y[j] = lo;
            y[half + j] = hi;
        }
        y[size] = acc[size] + seg[size] * k0[size];
    }

    // The full spectrum for the inverse: bins above half mirror those below, conjugated; the
    // Nyquist bin's imaginary part is the negated one the last inverse left behind.
    {
        const float* y = spectrum.data();
        float* xr = xRe.data();
        float* xi = xIm.data();
        xr[0] = y[0];
        xi[0] = 0.0f;
        for (int i = 1; i < half; ++i)
        {
            xr[i] = y[i];
            xi[i] = y[half + i];
        }
        xr[half] = y[size];
        // In exact arithmetic an imaginary value in this bin reaches only im, not re, so it can
        // change the output through rounding alone.
        xi[half] = -ch.nyquistImag;
        for (int i = half + 1; i < size; ++i)
        {
            xr[i] = y[size - i];
            // The mirror bin size - i keeps its imaginary part at half + size - i, which is 3 *
            // half - i. For size 512 and i = 257 that is index 511, bin 255.
            xi[i] = -y[3 * half - i];
        }
    }
    transform(xRe.data(), xIm.data(), true);
    const float scale = 1.0f / static_cast<float>(size);
    {
        float* r = re.data();
        const Lanes s4 = lanes(scale);
        int i = 0;
        for (; i + 4 <= size; i += 4)
            lanesStore(r + i, lanesLoad(r + i) * s4);
        for (; i < size; ++i)
            r[i] = r[i] * scale;
        // Kept per channel, because im is shared scratch and the next transform overwrites it.
        ch.nyquistImag = im[1] * scale;
    }

    // overlap-add
    const float* time = re.data();
    const float* over = ch.overlap.data();
    // Only the new samples go out; earlier chunks delivered the rest. The first block samples of
    // overlap line up with the current block.
    for (int j = 0; j < count; ++j)
        out[j] = time[ch.position + j] + over[ch.position + j];

    ch.position += count;
    if (ch.position == block)
    {
        // The next block relies on zeros after its partial data. Input past the first block
        // samples is never written, so this clears all of it.
        std::fill(ch.input.begin(), ch.input.begin() + block, 0.0f);
        ch.position = 0;
        float* t = re.data();
        // Tails that reach beyond the next block are still to be played. With block 128 and size
        // 512, overlap entries 128 to 383 join the new tail before the copy moves everything
        // forward by one block; with size 2 * block the loop is empty.
        for (int j = block; j < size - block; ++j)
            t[j] = t[j] + ch.overlap[static_cast<size_t>(j)];
        std::copy(t + block, t + size, ch.overlap.begin());
        // Steps to the oldest slot, which the next block overwrites. It is no longer needed: with
        // 33 slots the products reach back 30 blocks at most.
        ch.segment = ch.segment > 0 ? ch.segment - 1 : inputSegmentCount - 1;
    }
}

void ToneConvolver::process(float* const* chans, int numChannels, int numSamples) noexcept
{
    numChannels = std::min(numChannels, static_cast<int>(channelStates.size()));
    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = channelStates[static_cast<size_t>(c)];
        float* data = chans[c];
        int done = 0;
        while (done < numSamples)
        {
            // A chunk ends at the block border wherever the call starts. With block 128 and calls
            // of 100 samples, the first call runs one chunk of 100, the second runs 28 and then
            // 72.
            const int count = std::min(numSamples - done, block - ch.position);
            processChunk(ch, data + done, data + done, count);
            done += count;
        }
    }
}
