// The spectrum analyser and the level meters: bins per rate, band smoothing of silence and of a
// steady tone, draining the analysis ring, meter ballistics, peak hold and workload.
#include "DisplayRecords.h"

#include "realtime_trap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
// Writes samples into the ring as the audio thread does; returns how many fitted.
int writeToFifo(AnalysisFifo& fifo, int count, const std::function<float(int)>& sample)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.fifo.prepareToWrite(count, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        fifo.samples[start1 + i] = sample(i);
    for (int i = 0; i < size2; ++i)
        fifo.samples[start2 + i] = sample(size1 + i);
    fifo.fifo.finishedWrite(size1 + size2);
    return size1 + size2;
}

int writeSilence(AnalysisFifo& fifo, int count)
{
    return writeToFifo(fifo, count, [](int) { return 0.0f; });
}

// The records are large; the tests keep them on the heap as the editor keeps them in its panel.
struct Analyser
{
    std::unique_ptr<SpectrumAnalyser> analyser = std::make_unique<SpectrumAnalyser>();
    std::unique_ptr<AnalysisFifo> fifo = std::make_unique<AnalysisFifo>();
};
} // namespace

TEST(SpectrumAnalyser, BandsCoverTheirBinsAtEachRate)
{
    struct Row { double rate; int band; int low; int high; };
    const Row rows[] = {
        { 48000.0, 0, 3, 4 },     // 80 .. 99.7 Hz, bins of 23.4 Hz
        { 48000.0, 23, 547, 683 }, // 12.83 .. 16 kHz
        { 192000.0, 0, 1, 1 },    // below one bin: both ends go to bin 1
        { 192000.0, 1, 1, 1 },
        { 44100.0, 23, 596, 743 },
    };
    auto analyser = std::make_unique<SpectrumAnalyser>();
    for (const auto& row : rows)
    {
        analyser->setSampleRate(row.rate);
        EXPECT_EQ(analyser->binLow[row.band], row.low) << row.rate << " Hz, band " << row.band;
        EXPECT_EQ(analyser->binHigh[row.band], row.high) << row.rate << " Hz, band " << row.band;
    }

    // Neighbouring bands share their boundary bin.
    analyser->setSampleRate(48000.0);
    for (int j = 5; j < SpectrumAnalyser::bandCount; ++j)
        EXPECT_EQ(analyser->binLow[j], analyser->binHigh[j - 1]) << "band " << j;
}

TEST(SpectrumAnalyser, ARateThatIsNotFiniteOrNotPositiveKeepsEveryBandInsideTheSpectrum)
{
    Analyser a;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : { nan, inf, -inf, 0.0, -44100.0, 0.5 })
    {
        a.analyser->setSampleRate(rate);
        EXPECT_TRUE(std::isfinite(a.analyser->sampleRate) && a.analyser->sampleRate >= 1.0) << rate;
        for (int j = 0; j < SpectrumAnalyser::bandCount; ++j)
        {
            EXPECT_GE(a.analyser->binLow[j], 1) << rate;
            EXPECT_LE(a.analyser->binHigh[j], SpectrumAnalyser::fftSize / 2) << rate;
            EXPECT_LE(a.analyser->binLow[j], a.analyser->binHigh[j]) << rate;
        }
    }

    // A NaN rate from the processor on every tick still lets frames be analysed: the rate is
    // settled once instead of restarting the frame at each read.
    a.analyser->readFifo(*a.fifo, nan);
    for (int tick = 0; tick < 3; ++tick)
    {
        writeSilence(*a.fifo, 1024);
        a.analyser->readFifo(*a.fifo, nan);
    }
    EXPECT_LT(a.analyser->bandDb[10], -100.0f);
}

TEST(SpectrumAnalyser, SilenceDrivesEveryBandTowardsMinus254DbAtThirteenPercentAFrame)
{
    Analyser a;
    a.analyser->readFifo(*a.fifo, 48000.0);

    // The first frame needs 2048 samples, each further one 1024 (half-overlapping frames).
    writeSilence(*a.fifo, 2047);
    a.analyser->readFifo(*a.fifo, 48000.0);
    EXPECT_FLOAT_EQ(a.analyser->bandDb[0], -100.0f);

    writeSilence(*a.fifo, 1);
    a.analyser->readFifo(*a.fifo, 48000.0);
    const float afterOne = -100.0f + (-254.0f + 100.0f) * 0.13f;
    for (int j = 0; j < SpectrumAnalyser::bandCount; ++j)
        EXPECT_NEAR(a.analyser->bandDb[j], afterOne, 1e-3f) << "band " << j;

    writeSilence(*a.fifo, 4 * 1024);
    a.analyser->readFifo(*a.fifo, 48000.0);
    const float afterFive = -254.0f + 154.0f * std::pow(0.87f, 5.0f);
    EXPECT_NEAR(a.analyser->bandDb[7], afterFive, 1e-2f);

    // A change of rate restarts the bands at -100 dB.
    a.analyser->readFifo(*a.fifo, 96000.0);
    EXPECT_FLOAT_EQ(a.analyser->bandDb[7], -100.0f);
}

TEST(SpectrumAnalyser, ASteadyToneRisesThirtyFourPercentOfTheWayEachFrame)
{
    // 64 cycles per frame (1500 Hz at 48 kHz), so every frame of the tone holds the same samples
    // and the band's target is the same each time: the gaps shrink by 0.66 per frame.
    Analyser a;
    a.analyser->readFifo(*a.fifo, 48000.0);
    const auto tone = [](int i) { return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 64.0 * i / 2048.0)); };
    int written = 0;
    const auto feed = [&](int count) {
        writeToFifo(*a.fifo, count, [&](int i) { return tone(written + i); });
        written += count;
        a.analyser->readFifo(*a.fifo, 48000.0);
    };

    // The band that holds bin 64 and both its neighbours, which the window's leakage reaches.
    int toneBand = -1;
    for (int j = 0; j < SpectrumAnalyser::bandCount; ++j)
        if (a.analyser->binLow[j] <= 63 && a.analyser->binHigh[j] >= 65)
            toneBand = j;
    ASSERT_GE(toneBand, 0);

    feed(2048);
    const double b1 = a.analyser->bandDb[toneBand];
    feed(1024);
    const double b2 = a.analyser->bandDb[toneBand];
    feed(1024);
    const double b3 = a.analyser->bandDb[toneBand];
    EXPECT_GT(b1, -100.0);
    EXPECT_NEAR((b3 - b2) / (b2 - b1), 0.66, 1e-3);
    EXPECT_NEAR((b2 - b1) / (b1 + 100.0), 0.66, 1e-3);
}

TEST(SpectrumAnalyser, AFullRingIsDrainedInOneTickWithoutAllocating)
{
    Analyser a;
    a.analyser->readFifo(*a.fifo, 48000.0);

    // The ring hands out at most capacity - 1 samples; fill it completely.
    const int written = writeSilence(*a.fifo, AnalysisFifo::capacity + 100);
    ASSERT_EQ(written, AnalysisFifo::capacity - 1);
    ASSERT_GT(written + 1, (SpectrumAnalyser::maxReadsPerCall - 1) * SpectrumAnalyser::readSize);

    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        a.analyser->readFifo(*a.fifo, 48000.0);
        violations = trap.violations();
    }
    EXPECT_EQ(a.fifo->fifo.getNumReady(), 0);
    if (tavrin::test::RealtimeTrap::available())
        EXPECT_EQ(violations.total(), 0u) << violations.describe();

    // 32767 samples make 30 frames (2048, then one per 1024): the bands moved 30 times.
    const float expected = -254.0f + 154.0f * std::pow(0.87f, 30.0f);
    EXPECT_NEAR(a.analyser->bandDb[3], expected, 1e-2f);
    EXPECT_EQ(a.analyser->frameFill, 1024 + (written - 2048) % 1024);
}

TEST(LevelMeters, AHoldStandsForAHalfSecondAndThenFallsAtPoint23PerSecond)
{
    LevelMeters meters;
    const double loud[3] = { -6.0, -6.0, -6.0 };
    const double dt = 1.0 / 64.0; // exact in binary, so hold times add up exactly
    for (int i = 0; i < 128; ++i)
        meters.advance(dt, loud, true);
    const double peak = meters.hold[0];
    EXPECT_NEAR(peak, 0.9, 1e-3); // -6 dB on the 60 dB scale
    EXPECT_DOUBLE_EQ(meters.meter[0], peak);

    // The signal stops: the meter falls at once, the hold stands 0.55 s (35 ticks of 1/64 s; the
    // 36th reaches 0.5625 s), then falls 0.23 per second until it meets the meter.
    const double quiet[3] = { -100.0, -100.0, -100.0 };
    for (int i = 1; i <= 35; ++i)
    {
        meters.advance(dt, quiet, true);
        ASSERT_LT(meters.meter[0], peak);
        ASSERT_DOUBLE_EQ(meters.hold[0], peak) << "tick " << i;
    }
    double previous = meters.hold[0];
    for (int i = 36; i <= 60; ++i)
    {
        meters.advance(dt, quiet, true);
        if (meters.hold[0] > meters.meter[0])
            EXPECT_NEAR(previous - meters.hold[0], 0.23 * dt, 1e-12) << "tick " << i;
        previous = meters.hold[0];
    }
    for (int i = 0; i < 640; ++i)
        meters.advance(dt, quiet, true);
    EXPECT_DOUBLE_EQ(meters.hold[0], meters.meter[0]);
}

TEST(LevelMeters, LevelsFollowWithTheirOwnTimesAndInactiveMetersFallToZero)
{
    LevelMeters meters;
    const double levels[3] = { -12.0, -12.0, -12.0 };
    meters.advance(0.065, levels, true);
    // One rise time of the input meter covers 1 - 1/e of the way from -100 dB.
    EXPECT_NEAR(meters.levelDb[0], -12.0 - 88.0 * std::exp(-1.0), 1e-9);
    EXPECT_NEAR(meters.levelDb[1], -12.0 - 88.0 * std::exp(-0.065 / 0.08), 1e-9);
    EXPECT_NEAR(meters.levelDb[2], -12.0 - 88.0 * std::exp(-0.065 / 0.07), 1e-9);

    for (int i = 0; i < 60; ++i)
        meters.advance(1.0 / 30.0, levels, true);
    EXPECT_NEAR(meters.meter[1], 0.8, 1e-3);
    EXPECT_NEAR(meters.workload, 0.8, 1e-3); // (-12 + 36) / 30

    // Non-finite levels count as -100 dB, like an inactive signal.
    const double broken[3] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -12.0 };
    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        for (int i = 0; i < 300; ++i)
            meters.advance(1.0 / 30.0, broken, false);
        violations = trap.violations();
    }
    if (tavrin::test::RealtimeTrap::available())
        EXPECT_EQ(violations.total(), 0u) << violations.describe();
    for (int m = 0; m < LevelMeters::meterCount; ++m)
    {
        EXPECT_EQ(meters.meter[m], 0.0) << m;
        EXPECT_EQ(meters.hold[m], 0.0) << m;
        EXPECT_NEAR(meters.levelDb[m], -100.0, 1e-6) << m;
    }
    EXPECT_EQ(meters.workload, 0.0);
}
