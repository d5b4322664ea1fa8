// Display curves for the editor's screens: grids, interpolation weights and third-octave
// smoothing kernels built once, then eased towards each tick's targets.
#include "display_curves_internal.h"
#include "smart_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavrin::dsp
{

namespace
{

// Turns band levels into smooth curves for drawing. displayCurvesInit computes, for a spectrum and
// an analysis grid, each point's position between two bands, its fixed weights and a smoothing
// kernel. displayCurvesAdvance then interpolates the input bands at every point, eases the stored
// curves towards the results and runs the two level curves through the kernels. Readers copy the
// finished arrays out. The kernels live in separately allocated blocks, so every initialised
// object needs displayCurvesRelease, or displayCurvesDestroy if it came from displayCurvesCreate.
constexpr int points = TAVRIN_DISPLAY_CURVE_POINTS;

struct Grid
{
    double lowHz;
    double highHz;
    const double* centres;
    int bands;
};

// Even steps in log frequency; index 0 gives lowHz and index 511 gives highHz.
double gridFrequency(const Grid& g, int i) noexcept
{
    return g.lowHz * std::pow(g.highHz / g.lowHz, i / 511.0);
}

// Works out everything about a point that depends only on its frequency, so ticks need no
// logarithms. The band centres must ascend.
DisplayPoint makePoint(const Grid& g, double f) noexcept
{
    DisplayPoint p {};
    const double* c = g.centres;
    const int last = g.bands - 1;
    if (f <= c[0])
    {
        p.lowerBand = p.upperBand = 0;
    }
    else if (f >= c[last])
    {
        p.lowerBand = p.upperBand = last;
    }
    else
    {
        int j = 0;
        // Ends without a bounds check because f lies strictly between the first and last centre
        // here.
        while (! (c[j] < f && f <= c[j + 1]))
            ++j;
        const double s = std::log(f / c[j]) / std::log(c[j + 1] / c[j]);
        p.lowerBand = j;
        p.upperBand = j + 1;
        // Smoothstep over the log distance, so the curve is flat at each centre: a quarter of the
        // way gives 0.156, halfway 0.5.
        p.upperShare = static_cast<float>(s * s * (3.0 - 2.0 * s));
    }
    // A tilt of 3 dB per octave around 1 kHz: +3 at 2 kHz, -3 at 500 Hz.
    p.tiltDb = static_cast<float>(3.0 * std::log2(f / 1000.0));
    const double deEss = std::log2(f / 7200.0) / 0.52;
    p.deEssWeight = static_cast<float>(std::exp(-0.5 * deEss * deEss));
    const double cut = std::log2(f / 2800.0) / 0.45;
    p.cutWeight = static_cast<float>(0.75 * std::exp(-0.5 * cut * cut));
    return p;
}

// Visits the taps of point i's kernel: the overlap, in octaves, of each neighbouring point's cell
// [(j - 0.5) d, (j + 0.5) d] with the third-octave window centred on point i.
template <typename Visit>
void forEachTap(double d, int i, Visit&& visit)
{
    const double centre = i * d;
    // On the 80 Hz to 16 kHz grid a cell is about 0.015 octave, so the window reaches 11.14 cells
    // each way. An inner point gets 23 taps, the outermost covering only 0.64 of their cells.
    const double low = centre - 1.0 / 6.0;
    const double high = centre + 1.0 / 6.0;
    // Near the ends the window is cut off at the grid; the later normalisation makes up for the
    // lost taps.
    const int first = std::max(static_cast<int>(std::floor(low / d - 0.5)), 0);
    const int last = std::min(static_cast<int>(std::ceil(high / d + 0.5)), points - 1);
    for (int j = first; j <= last; ++j)
    {
        const double overlap = std::min((j + 0.5) * d, high) - std::max((j - 0.5) * d, low);
        if (overlap > 0.0)
            visit(j, static_cast<float>(overlap));
    }
}

void buildGrid(const Grid& g, DisplayPoint* gridPoints, DisplayKernel* kernels) noexcept
{
    for (int i = 0; i < points; ++i)
        gridPoints[i] = makePoint(g, gridFrequency(g, i));

    const double d = std::log2(g.highHz / g.lowHz) / 511.0;
    size_t total = 0;
    // A first pass only counts. The filling pass visits the same taps, so the block is exactly
    // large enough.
    for (int i = 0; i < points; ++i)
        forEachTap(d, i, [&total](int, float) { ++total; });

    // One block of taps per grid; each kernel is a run inside it.
    auto* taps = static_cast<KernelTap*>(std::malloc(total * sizeof(KernelTap)));
    if (taps == nullptr)
        return; // kernels stay empty: the smoothed curves read 0

    KernelTap* next = taps;
    for (int i = 0; i < points; ++i)
    {
        KernelTap* first = next;
        float sum = 0.0f;
        forEachTap(d, i, [&](int j, float weight) {
            *next++ = KernelTap { j, weight };
            sum += weight;
        });
        // Weights of a kernel sum to 1, so a constant level comes out unchanged, also at the
        // edges.
        for (KernelTap* t = first; t != next; ++t)
            t->weight /= sum;
        kernels[i] = DisplayKernel { first, next, next };
    }
}

// rise and fall are fractions of the remaining distance for this tick, not times.
inline float ease(float value, float target, float rise, float fall) noexcept
{
    return value + (target - value) * (target > value ? rise : fall);
}

inline double interpolate(const float* bands, const DisplayPoint& p) noexcept
{
    const double share = p.upperShare;
    return bands[p.lowerBand] * (1.0 - share) + bands[p.upperBand] * share;
}

inline float clampUnit(double x) noexcept
{
    return static_cast<float>(x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x));
}

// Root of the weighted mean square, so peaks count for more than in a plain average: half the
// weight at 1 and half at 0 gives 0.71. The result goes to a separate array and never feeds back
// into the easing.
void powerAverage(const float* level, const DisplayKernel* kernels, float* display) noexcept
{
    for (int i = 0; i < points; ++i)
    {
        float sum = 0.0f;
        for (const KernelTap* t = kernels[i].first; t != kernels[i].last; ++t)
            sum += t->weight * level[t->point] * level[t->point];
        display[i] = std::sqrt(sum);
    }
}

} // namespace

DisplayCurves* displayCurvesInit(DisplayCurves* c) noexcept
{
    // Expects raw storage: the kernel pointers are overwritten, so an object in use must be
    // released first. Zeroed kernels also serve as the empty ones if allocation fails.
    std::memset(static_cast<void*>(c), 0, sizeof(DisplayCurves));
    for (int i = 0; i < points; ++i)
    {
        // The middle of the scale stands for 0 dB in both of these curves.
        c->eqGain[i] = 0.5f;
        c->reductionDepth[i] = 0.5f;
    }
    // The analyser's 24 bands split 80 Hz .. 16 kHz evenly in log frequency; each centre is the
    // middle of its band.
    double spectrumCentres[24];
    for (int j = 0; j < 24; ++j)
        spectrumCentres[j] = 80.0 * std::pow(200.0, (j + 0.5) / 24.0);
    buildGrid(Grid { 80.0, 16000.0, spectrumCentres, 24 }, c->spectrumPoints, c->spectrumKernels);
    double analysisCentres[TAVRIN_SMART_BANDS];
    for (int j = 0; j < TAVRIN_SMART_BANDS; ++j)
        analysisCentres[j] = smartBands[j].centreHz;
    buildGrid(Grid { 90.0, 10500.0, analysisCentres, TAVRIN_SMART_BANDS }, c->analysisPoints, c->analysisKernels);
    return c;
}

void displayCurvesAdvance(DisplayCurves* c, const float* in, bool active, bool smartOn, bool dynamicsOn,
                          double dtSeconds) noexcept
{
    // A tick with a negative or non-finite time step (a clock that jumped) moves nothing; the
    // smoothed curves are still rebuilt from the current levels.
    const double dt = (std::isfinite(dtSeconds) && dtSeconds > 0.0) ? dtSeconds : 0.0;
    // A step of 0 makes every fraction 0, which is what holds the curves still.
    const auto k = [dt](double tau) { return static_cast<float>(1.0 - std::exp(-dt / tau)); };
    const float spectrumRise = k(0.055), spectrumFall = k(0.16);
    const float levelRise = k(0.14), levelFall = k(0.23);
    const float gainRise = k(0.1), gainFall = k(0.22);
    const float cutRise = k(0.08), cutFall = k(0.2);
    // Input layout: spectrum bands from 0, analysis bands from 24, their gains from 36, the two
    // cut amounts at 48 and 49, and four dynamics reductions from 50. fmax also turns NaN into 0.
    const float D = std::fmax(in[48], 0.0f);
    const float C = std::fmax(in[49], 0.0f);

    for (int i = 0; i < points; ++i)
    {
        const DisplayPoint& p = c->spectrumPoints[i];
        const DisplayPoint& q = c->analysisPoints[i];
        float a = 0.0f, b = 0.0f, g = 0.0f, h = 0.0f;
        if (active)
        {
            // Maps -72 dB to 0 and -6 dB to 1 after the tilt. When inactive the targets stay 0 and
            // the level curves sink.
            a = clampUnit((interpolate(in, p) + p.tiltDb + 72.0) / 66.0);
            b = clampUnit((interpolate(in + 24, q) + 78.0) / 72.0);
            g = smartOn ? static_cast<float>(interpolate(in + 36, q)) : 0.0f;
            h = q.cutWeight * C + q.deEssWeight * D;
        }
        c->spectrumLevel[i] = ease(c->spectrumLevel[i], a, spectrumRise, spectrumFall);
        c->analysisLevel[i] = ease(c->analysisLevel[i], b, levelRise, levelFall);
        // 20 dB span the full height, so a gain of +6 dB gives 0.8; beyond 10 dB either way it is
        // clipped. Reduction goes downwards from the middle, 5 dB giving 0.25.
        const float gt = clampUnit(g / 20.0f + 0.5f);
        c->eqGain[i] = ease(c->eqGain[i], gt, gainRise, gainFall);
        const float rt = clampUnit(0.5f - h / 20.0f);
        c->reductionDepth[i] = ease(c->reductionDepth[i], rt, cutRise, cutFall);
    }

    powerAverage(c->spectrumLevel, c->spectrumKernels, c->spectrumDisplay);
    powerAverage(c->analysisLevel, c->analysisKernels, c->analysisDisplay);

    for (int n = 0; n < 4; ++n)
    {
        const double t = (active && dynamicsOn) ? std::fmax(in[50 + n], 0.0f) : 0.0;
        const double current = c->dynamicsReductionDb[n];
        const double tau = t > current ? 0.075 : 0.23;
        // These values stay in dB and are neither scaled nor clipped at the top.
        c->dynamicsReductionDb[n] = static_cast<float>(t + (current - t) * std::exp(-dt / tau));
    }
}

void displayCurvesRelease(DisplayCurves* c) noexcept
{
    // Each grid's taps are one block, starting at its first kernel.
    std::free(c->spectrumKernels[0].first);
    std::free(c->analysisKernels[0].first);
    for (int i = 0; i < points; ++i)
    {
        // Cleared pointers make a second release harmless, and the smoothed curves read 0
        // afterwards.
        c->spectrumKernels[i] = DisplayKernel { nullptr, nullptr, nullptr };
        c->analysisKernels[i] = DisplayKernel { nullptr, nullptr, nullptr };
    }
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API DisplayCurves* displayCurvesCreate(void)
{
    void* storage = std::malloc(sizeof(DisplayCurves));
    return storage == nullptr ? nullptr : displayCurvesInit(static_cast<DisplayCurves*>(storage));
}

TAVRIN_DSP_API void displayCurvesUpdate(DisplayCurves* c, const float* input, bool active, bool smartOn,
                                        bool dynamicsOn, double dtSeconds)
{
    displayCurvesAdvance(c, input, active, smartOn, dynamicsOn, dtSeconds);
}

// curves receives the six arrays in the order of sources, then the dynamics reductions; gridPoints
// receives the spectrum points followed directly by the analysis points. Both buffers must be
// large enough for all of it.
TAVRIN_DSP_API void displayCurvesRead(const DisplayCurves* c, float* curves, void* gridPoints)
{
    const float* sources[6] = { c->spectrumLevel, c->analysisLevel, c->eqGain,
                                c->reductionDepth, c->spectrumDisplay, c->analysisDisplay };
    for (int k = 0; k < 6; ++k)
        std::memcpy(curves + k * points, sources[k], sizeof(float) * points);
    std::memcpy(curves + 6 * points, c->dynamicsReductionDb, sizeof(c->dynamicsReductionDb));

    auto* out = static_cast<unsigned char*>(gridPoints);
    std::memcpy(out, c->spectrumPoints, sizeof(c->spectrumPoints));
    std::memcpy(out + sizeof(c->spectrumPoints), c->analysisPoints, sizeof(c->analysisPoints));
}

// Returns the number of taps copied, or 0 with out untouched for a point outside the grid or an
// empty kernel. No capacity is passed, so out must have room for the widest kernel.
TAVRIN_DSP_API int64_t displayCurvesReadWeights(const DisplayCurves* c, int analysisGrid, int point, void* out)
{
    if (point < 0 || point >= points)
        return 0;
    const DisplayKernel& kernel = analysisGrid != 0 ? c->analysisKernels[point] : c->spectrumKernels[point];
    const auto count = static_cast<int64_t>(kernel.last - kernel.first);
    if (count > 0)
        std::memcpy(out, kernel.first, sizeof(KernelTap) * static_cast<size_t>(count));
    return count;
}

TAVRIN_DSP_API void displayCurvesDestroy(DisplayCurves* c)
{
    if (c == nullptr)
        return;
    // The taps are reached through the object, so they are freed before it.
    displayCurvesRelease(c);
    std::free(c);
}

} // extern "C"
