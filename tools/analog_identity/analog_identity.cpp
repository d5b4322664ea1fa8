// Records every output of the analog families (stages, detectors, kernels, noise, models,
// wrappers, processors) over seeded signals at several sample rates, so that two builds of the
// library can be compared bit for bit:
//   analog_identity record FILE [sdkmwp]  writes the outputs and hashes of the final state records
//                                         (families: stages, detection, kernels and noise,
//                                         models, wrappers, processors; all by default)
//   analog_identity compare A B           compares two recordings case by case
// Record with a build of the old code, then with the new one, and compare. The full build makes
// the tool; against a DSP-only build:
//   g++ -O2 -std=c++17 -Idsp tools/analog_identity/analog_identity.cpp build/dsp/dsp/libtavrin_dsp.a
#include "analog_detect_internal.h"
#include "analog_internal.h"
#include "analog_stage_internal.h"
#include "tavrin_dsp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace tavrin::dsp;

namespace
{

constexpr double pi = 3.14159265358979323846;

// ---- recording ----------------------------------------------------------------------------

// A case keeps the count of its values, a hash over all of them (in order, with their kind) and
// every 16th value, so that a difference can be sized without storing gigabytes.
struct Case
{
    std::string name;
    // Counts values, not bytes. State records are counted apart, in the next field, although both
    // feed the same hash.
    uint64_t count = 0;
    uint64_t states = 0;
    // The hash of an empty case; begin passes the same number. Changing it, or the multiplier used
    // in mix and putState, makes earlier recordings differ in every case.
    uint64_t hash = 1469598103934665603ull;
    std::vector<double> sample;
};

// The whole recording in memory. The put functions write to the last element, so begin has to run
// before the first value of a case.
std::vector<Case> cases;

void begin(const std::string& name) { cases.push_back({ name, 0, 0, 1469598103934665603ull, {} }); }

// Feeds eight bytes, lowest first, each by XOR and then a multiplication. The multiplication makes
// the order count: the same values in another order give another hash.
void mix(uint64_t bits)
{
    Case& c = cases.back();
    for (int i = 0; i < 8; ++i)
        c.hash = (c.hash ^ ((bits >> (8 * i)) & 0xFFu)) * 1099511628211ull;
}

// Hashes the bit pattern rather than the number, so 0.0 and -0.0 differ, and so do two NaNs with
// different payloads. Values 0, 16, 32 and so on of the case are also kept as samples.
void putDouble(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, 8);
    mix(b);
    Case& c = cases.back();
    if (c.count++ % 16 == 0)
        c.sample.push_back(v);
}

// The upper half is filled with a fixed tag, so a float does not hash like a double whose upper
// half is zero and whose lower half has the same bits. The sample widens to double without loss.
void putFloat(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    mix(b | 0xF1F1F1F100000000ull);
    Case& c = cases.back();
    if (c.count++ % 16 == 0)
        c.sample.push_back(v);
}

template <class T>
void putState(const T& record)
{
    // Takes the raw bytes of the record, padding included, which is why the cases start from
    // zeroed memory. A change of layout, such as a new or reordered field, therefore changes the
    // hash even when the outputs stay the same.
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    Case& c = cases.back();
    for (size_t i = 0; i < sizeof(T); ++i)
        c.hash = (c.hash ^ p[i]) * 1099511628211ull;
    ++c.states;
}

template <class T>
T* zeroed()
{
    // Runs no constructor; the caller prepares the record and releases it with std::free. The zero
    // bytes also give padding a fixed content for putState.
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// ---- signals ------------------------------------------------------------------------------

struct Rng
{
    // Must not start at zero: the shifts and XORs would then give zero for ever.
    uint32_t s;
    double next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // A state that is not zero lies between 1 and 4294967295, so the result is above 0 and
        // below 1.
        return static_cast<double>(s) / 4294967296.0;
    }
    double bipolar() { return 2.0 * next() - 1.0; }
};

// The position of a name is the kind number in makeSignal, so the two lists must keep the same
// order. The names also go into the case names, so renaming one makes it mismatch older
// recordings.
const char* signalNames[] = { "silence",  "noise-60", "noise-24", "noise-12",  "noise0",   "noise+20",
                              "sine100",  "sine1k",   "sine9k",   "sine15k",   "sweep",    "transients",
                              "steps",    "specials", "denormal", "chirp",     "burst-gap" };
constexpr int signalCount = sizeof(signalNames) / sizeof(signalNames[0]);

// Gives the same samples for the same arguments, which is what makes two recordings comparable. A
// kind outside the switch yields silence.
std::vector<float> makeSignal(int kind, double rate, int n, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    // The product wraps at 32 bits and spreads neighbouring seeds apart: seed 1 starts at
    // 2654448106 and seed 2 at 1013916571.
    Rng r { seed * 2654435761u + 12345u };
    const auto sine = [&](double f, double a, int i) { return a * std::sin(2.0 * pi * f * i / rate); };
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        switch (kind)
        {
        case 0: v = 0.0; break;
        case 1: v = 0.001 * r.bipolar(); break;
        case 2: v = 0.063 * r.bipolar(); break;
        case 3: v = 0.25 * r.bipolar(); break;
        case 4: v = r.bipolar(); break;
        case 5: v = 10.0 * r.bipolar(); break;
        case 6: v = sine(100.0, 0.1, i); break;
        case 7: v = sine(1000.0, 0.5, i); break;
        case 8: v = sine(9000.0, 0.7, i); break;
        // Keeps the tone under the Nyquist limit. At 44100 Hz the bound is 19845, so 15000 Hz
        // stays; at 32000 Hz it is 14400, and the tone would drop to 9600 Hz.
        case 9: v = sine(15000.0 < 0.45 * rate ? 15000.0 : 0.3 * rate, 1.0, i); break;
        case 10:
        {
            // The swing runs between 0 and 1 three times a second and sets the noise level between
            // -50 and 0 dB. At 0.5 the level is -25 dB, a factor of about 0.056.
            const double swing = 0.5 + 0.5 * std::sin(2.0 * pi * 3.0 * i / rate);
            const double level = std::pow(10.0, (-50.0 + 50.0 * swing) / 20.0);
            v = level * r.bipolar();
            break;
        }
        case 11:
            // A single spike every 997 samples, with a 440 Hz tone added in the middle third of
            // every 6000 samples: 2000 to 3999, then 8000 to 9999.
            v = (i % 997 == 0) ? 0.9 : 0.0;
            if ((i / 2000) % 3 == 1)
                v += sine(440.0, 0.4, i);
            if (i > n * 3 / 4)
                v = 0.0; // long decay into silence
            break;
        case 12: v = i < n / 4 ? 0.5 : (i < n / 2 ? -0.5 : (i < 3 * n / 4 ? 1.5 : 0.0)); break;
        case 13:
        {
            // The first draw picks the class: five bands of one percent each give NaN, the two
            // infinities, a huge and a tiny value. The rest take a second draw for ordinary noise,
            // so the number of draws per sample varies.
            const double u = r.next();
            if (u < 0.01)
                v = std::numeric_limits<double>::quiet_NaN();
            else if (u < 0.02)
                v = std::numeric_limits<double>::infinity();
            else if (u < 0.03)
                v = -std::numeric_limits<double>::infinity();
            else if (u < 0.04)
                v = 1e30;
            else if (u < 0.05)
                v = 1e-40;
            else
                v = 0.3 * r.bipolar();
            break;
        }
        // Lies below the smallest normal float, about 1.18e-38, so the samples are still subnormal
        // or zero after the cast.
        case 14: v = 1e-39 * r.bipolar(); break;
        case 15:
        {
            const double t = static_cast<double>(i) / rate;
            const double T = static_cast<double>(n) / rate;
            const double f0 = 20.0, f1 = 0.45 * rate;
            const double k = std::log(f1 / f0) / T;
            // The phase is the integral of a frequency that grows exponentially from f0 to f1 over
            // the length. At 48000 Hz it rises from 20 to 21600 Hz in 0.4 seconds.
            v = 0.5 * std::sin(2.0 * pi * f0 * (std::exp(k * t) - 1.0) / k);
            break;
        }
        // Bursts and gaps of 3000 samples. The generator does not advance in a gap, so the next
        // burst goes on where the last one stopped.
        case 16: v = ((i / 3000) % 2 == 0) ? 0.8 * r.bipolar() : 0.0; break;
        }
        x[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return x;
}

const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
// Kept apart from the usual rates because they get one shorter pass per stage. The NaN checks what
// the prepare functions do with a rate that is no number.
const double oddRates[] = { 8000.0, 22050.0, 88200.0, 176400.0, 384000.0,
                            std::numeric_limits<double>::quiet_NaN() };

// Gives 0.4 seconds of samples, 19200 at 48000 Hz. Converting a NaN to int is undefined, so a rate
// that is not finite takes the length for 48000 Hz.
int lengthFor(double rate) { return static_cast<int>((std::isfinite(rate) ? rate : 48000.0) * 0.4); }

// ---- stages -------------------------------------------------------------------------------

template <class State>
void stageCases(const char* name, void (*prepare)(State*, double), void (*reset)(State*),
                void (*processMode)(State*, float*, float, int), void (*process)(State*, float*, float))
{
    // A fresh state for each combination of rate, signal and mode keeps the cases independent, so
    // a difference points to one combination.
    for (double rate : rates)
        for (int sig = 0; sig < signalCount; ++sig)
        {
            const auto x = makeSignal(sig, rate, lengthFor(rate), 1u + static_cast<uint32_t>(sig));
            // Mode 7 is a marker of this loop: it selects the process function without a mode
            // argument, while the other numbers are passed to processMode.
            for (int mode : { 0, 2, 4, 7 })
            {
                State* s = zeroed<State>();
                prepare(s, rate);
                begin(std::string(name) + " rate " + std::to_string(static_cast<int>(rate)) + " " +
                      signalNames[sig] + " mode " + std::to_string(mode));
                float out[4];
                for (float v : x)
                {
                    if (mode == 7)
                        process(s, out, v);
                    else
                        processMode(s, out, v, mode);
                    for (float o : out)
                        putFloat(o);
                }
                // Hashed after the last output, so a difference that is still inside the state and
                // has not reached an output is found as well.
                putState(*s);
                std::free(s);
            }
        }
    // Odd rates, switching modes every 613 samples and a reset in the middle.
    for (double rate : oddRates)
    {
        const int n = lengthFor(rate);
        const auto x = makeSignal(10, rate, n, 99u);
        State* s = zeroed<State>();
        prepare(s, rate);
        begin(std::string(name) + " odd rate " + std::to_string(rate) + " switching");
        float out[4];
        // The mode follows from i / 613: samples 0 to 612 use mode 0, sample 613 starts mode 2,
        // 1839 starts mode 3, and 2452 returns to mode 0.
        const int modes[] = { 0, 2, 4, 3 };
        for (int i = 0; i < n; ++i)
        {
            // The signal and the mode pattern carry on across the reset, so the second half shows
            // whether the state restarts cleanly in the middle of a run.
            if (i == n / 2)
                reset(s);
            processMode(s, out, x[static_cast<size_t>(i)], modes[(i / 613) % 4]);
            for (float o : out)
                putFloat(o);
        }
        putState(*s);
        std::free(s);
    }
}

// ---- detection pieces ---------------------------------------------------------------------

void detectorCases()
{
    // Two kinds of case per rate and signal: the full detector for each type and mode, then one
    // that runs the peak and band detectors side by side.
    for (double rate : rates)
        for (int sig = 0; sig < signalCount; ++sig)
        {
            const auto x = makeSignal(sig, rate, lengthFor(rate) / 2, 7u + static_cast<uint32_t>(sig));
            for (int type = 0; type < 3; ++type)
                for (int mode : { 0, 2, 4 })
                {
                    AnalogDetector* d = zeroed<AnalogDetector>();
                    // Defaults come before prepare in each of these cases. Keep that order, as the
                    // recorded outputs depend on the state both calls leave.
                    analogDetectorDefaults(d);
                    analogDetectorPrepare(d, rate, type);
                    begin("detector rate " + std::to_string(static_cast<int>(rate)) + " " + signalNames[sig] +
                          " type " + std::to_string(type) + " mode " + std::to_string(mode));
                    for (float v : x)
                    {
                        DetectorGains g;
                        analogDetect(d, &g, v, mode);
                        putFloat(g.colourA);
                        putFloat(g.compressionA);
                        putFloat(g.combinedA);
                        putFloat(g.colourB);
                        putFloat(g.compressionB);
                        putFloat(g.combinedB);
                        // The readings are recorded after every sample together with the six
                        // gains, so a change in metering shows even where the gains agree.
                        for (double r : d->readingsDb)
                            putDouble(r);
                    }
                    putState(*d);
                    std::free(d);
                }
            AnalogDetector* d = zeroed<AnalogDetector>();
            analogDetectorDefaults(d);
            analogDetectorPrepare(d, rate, 1);
            AnalogBandDetector* b = zeroed<AnalogBandDetector>();
            analogBandDefaults(b);
            analogBandPrepare(b, rate);
            begin("peak and band rate " + std::to_string(static_cast<int>(rate)) + " " + signalNames[sig]);
            for (float v : x)
            {
                putFloat(analogPeakDetect(d, v));
                putFloat(analogBandDetect(b, v));
                // Both curves are evaluated at fixed inputs after each sample, so the values
                // change in the recording only if the curve or the detector's state does.
                putDouble(analogBandCurve(b, -20.0, 0));
                putDouble(analogBandCurve(b, -25.0, 1));
            }
            putState(*d);
            putState(*b);
            std::free(d);
            std::free(b);
        }
}

void kernelCases()
{
    // The rates come from the library's own table, so a block added there adds cases here, and two
    // recordings then differ in their case count.
    for (int block = 0; block < analogRateBlockCount; ++block)
    {
        const double rate = analogRateSections[block].sampleRate;
        const auto x = makeSignal(10, rate, 20000, 5u);
        for (int type = 0; type < 3; ++type)
            for (int entry = 1; entry <= 7; ++entry)
            {
                // The entry loop runs from 1 to 7, so entry 0 of a block is not recorded. The
                // sections and the kernel passed here must share the same block and entry index.
                AnalogKernel* k = zeroed<AnalogKernel>();
                analogKernelPrepare(k, &analogRateSections[block].entries[entry],
                                    &analogRateKernels[block].entries[entry], analogRateKernels[block].poles, type);
                begin("kernel block " + std::to_string(block) + " type " + std::to_string(type) + " entry " +
                      std::to_string(entry));
                for (float v : x)
                {
                    // One sample is pushed and one is read, in that order, so the output for a
                    // sample already includes it.
                    analogKernelPush(k, v);
                    putFloat(analogKernelRead(k));
                }
                putState(*k);
                std::free(k);
            }
    }
    for (double rate : rates)
        for (int k = 0; k < 3; ++k)
        {
            // Each generator gets its own level and its own seed, so the three sequences are told
            // apart in the recording.
            AnalogNoise* n = zeroed<AnalogNoise>();
            analogNoisePrepare(n, noiseLevels[k], rate, 0x1234567u + static_cast<uint32_t>(k));
            begin("noise rate " + std::to_string(static_cast<int>(rate)) + " generator " + std::to_string(k));
            for (int i = 0; i < 10000; ++i)
                putFloat(analogNoiseNext(n));
            putState(*n);
            std::free(n);
        }
}

// ---- models -------------------------------------------------------------------------------

void modelCases()
{
    struct Setup
    {
        const char* name;
        float weights[9];
        float mix;
        uint8_t noise;
        int mode;
        // Whether the detector gains are passed; if not, the model gets a null pointer in their
        // place.
        bool gains;
    };
    // Filled by position, so a new field in Setup has to be added to every row. The nine weights
    // of each row add up to one: the fourth has eight of 0.1 and one of 0.2.
    const Setup setups[] = {
        { "dry", { 1, 0, 0, 0, 0, 0, 0, 0, 0 }, 1.0f, 0, 0, false },
        { "colour second path", { 0, 0, 1, 0, 0, 0, 0, 0, 0 }, 1.0f, 0, 2, false },
        { "compression second path", { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, 1.0f, 0, 4, true },
        { "combined mixed noise", { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f }, 0.37f, 1, 0, false },
        { "first path noise", { 0, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f, 0.05f, 0.05f }, 0.0f, 1, 0, true },
        { "entry 3 mode 3", { 0, 0, 0, 1, 0, 0, 0, 0, 0 }, 0.5f, 1, 3, false },
        { "entry 5 mode 5", { 0, 0, 0, 0, 0, 1, 0, 0, 0 }, 0.8f, 0, 5, false },
        { "entry 7 mode 7", { 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f }, 0.2f, 1, 7, true },
        { "mode 9", { 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0 }, 0.6f, 0, 9, false },
    };
    // Indexes into signalNames. With 4 rates, 3 types, 9 setups and these 8 signals there are 864
    // cases, hence the subset and the shorter signals.
    const int sigs[] = { 0, 2, 4, 8, 10, 11, 13, 15 };
    for (double rate : rates)
        for (int type = 0; type < 3; ++type)
            for (const Setup& setup : setups)
                for (int sig : sigs)
                {
                    const auto x = makeSignal(sig, rate, lengthFor(rate) / 3, 11u + static_cast<uint32_t>(sig));
                    AnalogQuality* q = zeroed<AnalogQuality>(); // holds constructed models
                    analogQualityConstruct(q);
                    // The model lies inside the quality record, so it has no allocation of its
                    // own: hash it before q is freed, and free only q.
                    AnalogModel* m = &q->models[0];
                    analogModelPrepare(m, nullptr, nullptr, rate, type, 0xABCDu);
                    begin("model rate " + std::to_string(static_cast<int>(rate)) + " type " + std::to_string(type) +
                          " " + setup.name + " " + signalNames[sig]);
                    int i = 0;
                    for (float v : x)
                    {
                        DetectorGains g { 1.0f, 0.9f, 0.8f, 0.95f, 1.1f, 0.7f };
                        // One gain wanders slowly between 0.9 and 1.1, with a period of about 6283
                        // samples, so that the gain changes while audio runs. The other five stay
                        // constant.
                        g.colourA = 1.0f + 0.1f * static_cast<float>(std::sin(i * 0.001));
                        putFloat(analogModelProcess(m, v, setup.weights, setup.noise, setup.mix,
                                                    setup.gains ? &g : nullptr, setup.mode));
                        ++i;
                    }
                    putState(*m);
                    std::free(q);
                }
}

// ---- wrappers and processors ---------------------------------------------------------------

void wrapperCases()
{
    for (double rate : { 48000.0, 96000.0 })
        for (int type = 0; type < 3; ++type)
            for (int linked = 0; linked < 2; ++linked)
                for (int wmode : { 0, 2, 4 })
                {
                    AnalogWrapper* w = zeroed<AnalogWrapper>();
                    // The records come from calloc without constructors, so all qualities have to
                    // be constructed before they are prepared, and prepared before the wrapper
                    // processes audio.
                    for (AnalogQuality& q : w->qualities)
                        analogQualityConstruct(&q);
                    for (int t = 0; t < 3; ++t)
                        analogQualityPrepare(&w->qualities[t], rate, t, 0x5151u);
                    w->activeType = type;
                    // Noise follows the linked flag, so the linked cases run with noise and the
                    // others without it. A difference in linked cases alone may come from either.
                    w->noiseEnable = static_cast<uint8_t>(linked);
                    analogWrapperSetLinked(&w, static_cast<uint8_t>(linked));
                    analogWrapperSetMode(&w, wmode);
                    const int n = lengthFor(rate) / 2;
                    // Processed in place: the wrapper overwrites these buffers, which is why they
                    // are not const and why the outputs are read from them.
                    auto l = makeSignal(10, rate, n, 3u);
                    auto r = makeSignal(7, rate, n, 4u);
                    begin("wrapper rate " + std::to_string(static_cast<int>(rate)) + " type " +
                          std::to_string(type) + " linked " + std::to_string(linked) + " mode " +
                          std::to_string(wmode));
                    int block = 0;
                    for (int a = 0; a < n; a += 300, ++block)
                    {
                        const int len = std::min(300, n - a);
                        float* ch[2] = { l.data() + a, r.data() + a };
                        // Blocks 3, 8, 13 and so on pass no second channel. The wrapper cannot
                        // reach r in these blocks, so the untouched input is what gets recorded
                        // for it.
                        if (block % 5 == 3)
                            ch[1] = nullptr;
                        // The first switch changes every 4 blocks and the second every 2, so eight
                        // blocks cover all four combinations: 0/0, 0/1, 1/0, 1/1, two blocks each.
                        const uint8_t comp = (block / 4) % 2, col = (block / 2) % 2;
                        analogWrapperProcess(&w, ch, 2, len, nullptr, comp, col);
                        for (int i = 0; i < len; ++i)
                        {
                            putFloat(l[static_cast<size_t>(a + i)]);
                            putFloat(r[static_cast<size_t>(a + i)]);
                        }
                        // The reading of all qualities is recorded after each block, not just that
                        // of the active type.
                        for (const AnalogQuality& q : w->qualities)
                            putFloat(q.reading);
                    }
                    putState(*w);
                    std::free(w);
                }
}

void processorCases()
{
    struct Pair
    {
        int left, right;
    };
    // Indexes into signalNames for the left and right input. Different signals on the two sides
    // make an exchange or a leak between channels visible.
    const Pair pairs[] = { { 10, 15 }, { 4, 7 }, { 2, 0 }, { 11, 13 }, { 8, 16 }, { 1, 12 } };
    for (double rate : rates)
        for (int colour = 0; colour < 2; ++colour)
            for (int quality = 0; quality < 3; ++quality)
                for (int channels = 1; channels <= 2; ++channels)
                    for (const Pair& pair : pairs)
                    {
                        // Pairs whose left index is odd get 512, the others 97. The loop below
                        // asks for up to 700 samples at a time, so the calls run both under and
                        // over this size.
                        const int maxBlock = (pair.left % 2) ? 512 : 97;
                        AnalogProcessor* p =
                            analogProcessorCreate(rate, channels, maxBlock, static_cast<uint8_t>(colour), 1, quality,
                                                  0x77517865u);
                        const int n = lengthFor(rate) / 2;
                        auto l = makeSignal(pair.left, rate, n, 31u);
                        auto r = makeSignal(pair.right, rate, n, 32u);
                        // These start at zero. A call that passes no aligned buffers leaves its
                        // stretch at zero, and that is recorded like any other output.
                        std::vector<float> al(static_cast<size_t>(n)), ar(static_cast<size_t>(n));
                        begin("processor rate " + std::to_string(static_cast<int>(rate)) + " colour " +
                              std::to_string(colour) + " quality " + std::to_string(quality) + " channels " +
                              std::to_string(channels) + " signals " + signalNames[pair.left] + "/" +
                              signalNames[pair.right]);
                        // The block lengths depend only on the left signal, so cases that differ
                        // in rate, colour, quality or channels cut their input with the same
                        // sequence.
                        Rng blocks { 77u + static_cast<uint32_t>(pair.left) };
                        int a = 0, count = 0;
                        while (a < n)
                        {
                            // Gives 1 to 700 samples, never 0, so the loop always advances; the
                            // next line trims the last block to what is left.
                            int len = 1 + static_cast<int>(blocks.next() * 700.0);
                            len = std::min(len, n - a);
                            // Quality and switch changes on the way: crossfades, hard switches.
                            if (count % 7 == 3)
                                analogProcessorSet(p, 1, (quality + count / 7) % 3);
                            // Calls 5, 27, 49 set the first argument to 0 and calls 16, 38, 60 set
                            // it back to 1, along with the quality the case started with.
                            if (count % 11 == 5)
                                analogProcessorSet(p, static_cast<uint8_t>((count / 11) % 2 == 0 ? 0 : 1),
                                                   quality);
                            // Takes effect only in cases long enough to need more than 40 calls;
                            // the blocks average about 350 samples.
                            if (count == 40)
                                analogProcessorReset(p);
                            float* ch[2] = { l.data() + a, r.data() + a };
                            float* aligned[2] = { al.data() + a, ar.data() + a };
                            analogProcessorProcess(p, ch, len, channels, (count % 3) ? aligned : nullptr);
                            a += len;
                            ++count;
                        }
                        for (int i = 0; i < n; ++i)
                        {
                            putFloat(l[static_cast<size_t>(i)]);
                            putFloat(r[static_cast<size_t>(i)]);
                            putFloat(al[static_cast<size_t>(i)]);
                            putFloat(ar[static_cast<size_t>(i)]);
                        }
                        // The inner records are hashed while the processor still exists;
                        // destroying it first would leave these references dangling.
                        for (int m = 0; m < 3; ++m)
                            putState(*analogProcessorWrapper(p, m));
                        putState(p->delays);
                        analogProcessorDestroy(p);
                    }
}

// ---- file handling ------------------------------------------------------------------------

bool save(const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    // The layout is a case count, then for each case the name length, name, value count, state
    // count, hash, sample count and samples. Numbers are in the machine's own byte order, and load
    // must read the same sequence.
    const uint64_t count = cases.size();
    std::fwrite(&count, 8, 1, f);
    for (const Case& c : cases)
    {
        const uint64_t len = c.name.size(), n = c.sample.size();
        std::fwrite(&len, 8, 1, f);
        std::fwrite(c.name.data(), 1, len, f);
        std::fwrite(&c.count, 8, 1, f);
        std::fwrite(&c.states, 8, 1, f);
        std::fwrite(&c.hash, 8, 1, f);
        std::fwrite(&n, 8, 1, f);
        std::fwrite(c.sample.data(), 8, n, f);
    }
    std::fclose(f);
    return true;
}

// Returns the complete cases up to the first short read, and none if the file cannot be opened. It
// reports no error itself: compare notices through the case count.
std::vector<Case> load(const char* path)
{
    std::vector<Case> out;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return out;
    uint64_t count = 0;
    if (std::fread(&count, 8, 1, f) != 1)
        count = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        Case c;
        uint64_t len = 0, n = 0;
        if (std::fread(&len, 8, 1, f) != 1)
            break;
        c.name.resize(len);
        if (std::fread(&c.name[0], 1, len, f) != len || std::fread(&c.count, 8, 1, f) != 1 ||
            std::fread(&c.states, 8, 1, f) != 1 || std::fread(&c.hash, 8, 1, f) != 1 || std::fread(&n, 8, 1, f) != 1)
            break;
        c.sample.resize(n);
        if (std::fread(c.sample.data(), 8, n, f) != n)
            break;
        out.push_back(std::move(c));
    }
    std::fclose(f);
    return out;
}

int compare(const char* a, const char* b)
{
    const auto x = load(a);
    const auto y = load(b);
    // Two empty recordings count as a failure, so a pair of missing files does not pass as
    // identical.
    if (x.size() != y.size() || x.empty())
    {
        std::printf("case counts differ: %zu vs %zu\n", x.size(), y.size());
        return 1;
    }
    uint64_t total = 0, states = 0;
    int badCases = 0;
    double maxDiff = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        total += x[i].count;
        states += x[i].states;
        // Cases are matched by position and then by name, so both recordings have to be made with
        // the same families. The totals above come from the first recording.
        if (x[i].name != y[i].name || x[i].count != y[i].count || x[i].sample.size() != y[i].sample.size())
        {
            std::printf("case %zu differs in name or size: %s\n", i, x[i].name.c_str());
            ++badCases;
            continue;
        }
        // The hash alone decides whether a case is equal; the samples only help to size a
        // difference.
        if (x[i].hash == y[i].hash)
            continue;
        // May stay at zero for a case that differs, when the change falls between the samples or
        // lies in a state record.
        double caseMax = 0.0;
        for (size_t k = 0; k < x[i].sample.size(); ++k)
        {
            const double d = std::fabs(x[i].sample[k] - y[i].sample[k]);
            // A NaN difference fails the first test, so it needs the second: a NaN on one side
            // counts as infinite, a NaN on both sides as no difference.
            if (d > caseMax || (std::isnan(d) && ! (std::isnan(x[i].sample[k]) && std::isnan(y[i].sample[k]))))
                caseMax = std::isnan(d) ? INFINITY : d;
        }
        if (caseMax > maxDiff)
            maxDiff = caseMax;
        // Prints the first 40 at most; the count in the summary goes on.
        if (badCases < 40)
            std::printf("DIFF %s (sampled max |diff| %g)\n", x[i].name.c_str(), caseMax);
        ++badCases;
    }
    std::printf("%zu cases, %llu outputs and %llu final state records hashed; %d cases differ (sampled max "
                "|diff| %g)\n",
                x.size(), static_cast<unsigned long long>(total), static_cast<unsigned long long>(states), badCases,
                maxDiff);
    return badCases == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "compare")
        return compare(argv[2], argv[3]);
    if (argc < 3 || std::string(argv[1]) != "record")
    {
        std::fprintf(stderr, "usage: %s record FILE [families] | compare A B\n", argv[0]);
        return 2;
    }
    // Searched letter by letter, so their order does not matter and unknown letters are ignored.
    // The families run in the fixed order below, which keeps recordings of the same letters
    // aligned.
    const std::string only = argc > 3 ? argv[3] : "sdkmwp";
    // ANALOG_IDENTITY_NO_AVX2=1 records through the SSE2 loops even where AVX2 is available.
    if (const char* narrow = std::getenv("ANALOG_IDENTITY_NO_AVX2"); narrow != nullptr && narrow[0] == '1')
        analogAllowWideVectors(false);
    if (only.find('s') != std::string::npos)
    {
        stageCases<AnalogDerivativesState>("derivatives", analogDerivativesPrepare, analogDerivativesReset,
                                           analogDerivativesProcessMode, analogDerivativesProcess);
        stageCases<AnalogStandardState>("standard", analogStandardPrepare, analogStandardReset,
                                        analogStandardProcessMode, analogStandardProcess);
        stageCases<AnalogHighState>("high", analogHighPrepare, analogHighReset, analogHighProcessMode,
                                    analogHighProcess);
    }
    if (only.find('d') != std::string::npos)
        detectorCases();
    if (only.find('k') != std::string::npos)
        kernelCases();
    if (only.find('m') != std::string::npos)
        modelCases();
    if (only.find('w') != std::string::npos)
        wrapperCases();
    if (only.find('p') != std::string::npos)
        processorCases();
    // Nothing is written until all chosen cases have run, so an interrupted run leaves the file as
    // it was. The exit code is 1 if the file cannot be opened.
    return save(argv[2]) ? 0 : 1;
}
