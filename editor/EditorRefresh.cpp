// The panel following the model (refreshFromState) and the 30 Hz timer that advances the
// display records from what the audio thread published.
#include "ControlMaps.h"
#include "EditorImpl.h"
#include "EditorTexts.h"
#include "TavrinProcessor.h"

#include <cmath>

namespace
{
// The switch whose value enables a knob; nullptr for the knobs that are always enabled.
const char* enablingParameterOf(const juce::String& knobId)
{
    if (knobId == "calibrate")
        return "pluginEnabled";
    if (knobId == "tone")
        return "toneEnabled";
    if (knobId == "air" || knobId == "body")
        return "polishEnabled";
    if (knobId == "stability" || knobId == "deess")
        return "smartEnabled";
    return nullptr;
}

// The first three regions are in the coordinates of their own plate, the meter window in those of
// the panel. Each must cover what its display draws, since an ordinary tick repaints nothing else
// there.
const juce::Rectangle<int> preDisplayRegion { 17, 77, 220, 358 };
const juce::Rectangle<int> dynamicsDisplayRegion { 10, 372, 274, 180 };
const juce::Rectangle<int> adaptiveDisplayRegion { 18, 336, 398, 194 };
const juce::Rectangle<int> meterWindowRegion { 1838, 197, 158, 466 };

constexpr juce::uint32 lightValueText = 0xff191a1e;
constexpr juce::uint32 darkValueText = 0xfff7f7fb;

// Level used for the glow when a reading is not finite.
float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

// Pulls everything from the model and pushes it into the widgets, so a change from the host, a
// preset or the menu arrives by the same path. It runs on each timer tick, so costly steps are
// held behind change checks.
void TavrinEditor::Impl::refreshFromState(bool tick)
{
    const auto& presentation = model.getPresentation();
    const bool wasDark = rackDark;
    rackDark = static_cast<bool>(presentation.getProperty(presentationKeys::rackDark, false));

    // During a drag the order is left alone, or a tick could move the plates under the mouse. The
    // next refresh after the drag picks up the model's order.
    if (dragIndex < 0)
    {
        const auto order = model.getModuleOrder();
        if (order != moduleOrder)
        {
            moduleOrder = order;
            layoutPlates(false);
        }
    }

    // Only the value 1 selects Chinese; a missing property reads as 0 and gives English.
    const juce::String lang = static_cast<int>(presentation.getProperty(presentationKeys::uiLanguage)) == 1 ? "zh" : "en";
    // Rounded and then clamped to 0..3 because it indexes the four tone captions; 1.6 becomes 2.
    // toneIndex starts at -1, so the first refresh always counts as a change.
    const int mode = juce::jlimit(0, 3, static_cast<int>(std::lround(model.getParameterValue("toneMode"))));
    const bool fullRepaint = lang != currentLanguage || mode != toneIndex || rackDark != wasDark || ! tick;

    if (lang != currentLanguage || mode != toneIndex)
    {
        currentLanguage = lang;
        toneIndex = mode;
        // Loaded once and then kept. After a failed load the image stays null and is tried again
        // at the next language or tone change, not on every tick.
        if (panelImage.isNull())
        {
            const auto loaded = archive.loadPanelImage("native/base-gold-zh.png");
            if (loaded.isValid())
                panelImage = juce::SoftwareImageType().convert(loaded);
        }
    }
    const bool chinese = currentLanguage == "zh";

    for (auto& [id, knob] : rotaries)
    {
        const char* enabling = enablingParameterOf(id);
        const bool enabled = enabling == nullptr || model.getParameterValue(enabling) > 0.5f;
        knob->isDark = rackDark;
        knob->setEnabled(enabled);
        if (fullRepaint)
            knob->repaint();
        if (auto label = valueLabels.find(id); label != valueLabels.end())
            label->second->setEnabled(enabled);
    }

    for (auto& [id, button] : faceButtons)
    {
        const bool wasLit = button->lit;
        button->isDark = rackDark;
        bool lit = false;
        if (const auto* parameterId = controlMaps::find(controlMaps::switchParameterIds, id))
            lit = model.getParameterValue(*parameterId) > 0.5f;
        // The order of these steps matters: "toneWarm" inverts its switch value, and then a button
        // listed in toneModeIndices has its light replaced by the comparison with the current
        // tone.
        if (id == "toneWarm")
            lit = ! lit;
        const int* toneOfButton = controlMaps::find(controlMaps::toneModeIndices, id);
        if (toneOfButton != nullptr)
            lit = *toneOfButton == toneIndex;
        if (id == "abA")
            lit = model.getActiveBank() == 0;
        if (id == "abB")
            lit = model.getActiveBank() == 1;
        button->lit = lit;

        // The manifest's caption is set first and the fixed texts then replace it, so the tone and
        // short captions must stay below it. Buttons without a manifest label keep the caption
        // they have.
        if (auto label = buttonLabels.find(id); label != buttonLabels.end())
        {
            button->captionText = label->second[chinese ? "zh" : "en"].toString();
            if (button->isToneButton && toneOfButton != nullptr)
            {
                const auto& caption = editorTexts::toneCaptions[*toneOfButton];
                button->captionText = juce::String::fromUTF8(chinese ? caption.zh : caption.en);
            }
            if (! chinese && id == "preLowCut")
                button->captionText = editorTexts::lowCutShortCaption;
            if (! chinese && id == "dynStabilizer")
                button->captionText = editorTexts::stabilizerShortCaption;
        }
        if (id == "undo")
            button->setEnabled(model.canUndo());
        if (id == "redo")
            button->setEnabled(model.canRedo());
        if (fullRepaint || lit != wasLit)
            button->repaint();
    }

    const auto valueText = juce::Colour(rackDark ? darkValueText : lightValueText);
    for (auto& [knobId, label] : valueLabels)
    {
        // A label in use is skipped, otherwise the next tick would overwrite what the user is
        // typing.
        if (label->isBeingEdited())
            continue;
        label->setColour(juce::Label::textColourId, valueText);
        const auto* parameterId = controlMaps::find(controlMaps::knobParameterIds, knobId);
        if (parameterId == nullptr)
            continue;
        const double v = model.getParameterValue(*parameterId);
        const bool isDb = knobId == "stability" || knobId == "deess" || knobId == "output";
        // Sent without notification, so that showing the model's value is not taken for an edit
        // and written back to the parameter.
        label->setText(formatKnobValue(v, ! isDb), juce::dontSendNotification);
    }

    repaintAfterRefresh(fullRepaint);
}

void TavrinEditor::Impl::repaintAfterRefresh(bool fullRepaint)
{
    if (fullRepaint)
    {
        for (auto& plate : plates)
            plate.repaint();
        repaint();
        return;
    }
    // Without a full repaint only the three plate displays and the meter window are redrawn; knobs
    // and captions wait for a change of their own.
    plates[0].repaint(preDisplayRegion);
    plates[1].repaint(dynamicsDisplayRegion);
    plates[4].repaint(adaptiveDisplayRegion);
    repaint(meterWindowRegion);
}

// Works in a fixed order: read the published values, decide whether there is signal, advance the
// tube glow, meters and curves, then refresh. The widgets are thus repainted from records that
// already belong to this tick.
void TavrinEditor::Impl::timerCallback()
{
    auto& display = processor.getDisplayState();
    constexpr auto relaxed = std::memory_order_relaxed;

    // Relaxed loads keep each value whole but do not tie them together, so readings of one tick
    // may stem from different audio blocks. That is enough for a display.
    levelReadings[0] = display.inputLevelDb.load(relaxed);
    levelReadings[1] = display.calibratedLevelDb.load(relaxed);
    levelReadings[2] = display.outputLevelDb.load(relaxed);
    levelReadings[3] = display.calibratedPeakDb.load(relaxed);
    const double sampleRate = display.sampleRate.load(relaxed);
    const auto blockCounter = static_cast<uint64_t>(display.blockCounter.load(relaxed));
    const int blockSize = display.lastBlockSize.load(relaxed);

    const double now = panelClockSeconds();
    // The time without activity after which the display goes idle: four blocks or 0.25 s,
    // whichever is longer. 512 samples at 48 kHz give 0.043 s, so 0.25 applies; 8192 at 44.1 kHz
    // give 0.74 s.
    const double window = juce::jmax(4.0 * blockSize / sampleRate, 0.25);
    displayActivityUpdate(&activityState, blockCounter, now, window, levelReadings[1], levelReadings[3]);

    const auto on = [this](const char* id) { return model.getParameterValue(id) > 0.5f; };
    const bool pluginOn = on("pluginEnabled");
    const bool preOn = pluginOn && on("preEnabled");

    spectrum.readFifo(display.dynamicsFifo, sampleRate);

    // One flat array carries everything to displayCurvesUpdate: spectrum bands from 0, smart band
    // levels from 24, their gains from 36, single values at 48 and 49, dynamics reductions from
    // 50. These offsets must match what that function reads.
    DisplayCurvesInput frame {};
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
        frame.values[i] = spectrum.bandDb[i];
    for (int i = 0; i < DisplayState::smartBandCount; ++i)
    {
        frame.values[24 + i] = display.smartBandLevelsDb[i].load(relaxed);
        frame.values[36 + i] = display.smartBandGainsDb[i].load(relaxed);
    }
    frame.values[48] = display.deEssReductionDb.load(relaxed);
    frame.values[49] = display.dynamicCutDepth.load(relaxed);
    for (int i = 0; i < DisplayState::dynamicsBandCount; ++i)
        frame.values[50 + i] = display.dynamicsBandReductionDb[i].load(relaxed);

    displayActive = activityState.seen != 0 && now - activityState.lastTime <= window;
    const bool driveOn = preOn && (on("preColourEnabled") || on("preCompressionEnabled"));
    // Limited to 1..80 ms, so after a stall of two seconds the glow and meters move on by 0.08 s
    // instead of jumping.
    const double dt = juce::jlimit(0.001, 0.08, now - lastTickTime);

    {
        // When idle, both readings become -100, which the formula below turns into 0. A peak that
        // is not finite falls back to the RMS value.
        const float rms = displayActive ? finiteOr(levelReadings[1], -100.0f) : -100.0f;
        const float peak = displayActive ? finiteOr(levelReadings[3], rms) : -100.0f;
        double target = 0.0;
        // Peak counts from -48 to -3 dB and RMS from -54 to -9 dB, each mapped to 0..1; the
        // weights add up to 1. Peak -12 and RMS -18 both map to 0.8 and give 0.68 + 0.19, about
        // 0.87.
        if (driveOn)
            target = 0.78 * std::pow(juce::jlimit(0.0, 1.0, (peak + 48.0) / 45.0), 0.62)
                     + 0.22 * std::pow(juce::jlimit(0.0, 1.0, (rms + 54.0) / 45.0), 0.72);
        // The glow rises faster than it fades. With ticks 33 ms apart it closes about 30% of the
        // gap when rising and 17% when falling; the exponential keeps the speed the same at other
        // tick intervals.
        const double tau = target > tubeDrive ? 0.095 : 0.18;
        tubeDrive = target + (tubeDrive - target) * std::exp(-dt / tau);
        // The exponential only approaches zero, so the small remainder is cut off.
        if (tubeDrive < 0.001)
            tubeDrive = 0.0;
    }

    const double levels[LevelMeters::meterCount] = { levelReadings[0], levelReadings[1], levelReadings[2] };
    levelMeters.advance(dt, levels, displayActive);

    const bool pluginStillOn = on("pluginEnabled");
    const bool smartOn = pluginStillOn && on("smartEnabled");
    const bool dynamicsOn = pluginStillOn && on("dynamicsEnabled");
    if (displayCurves != nullptr)
        displayCurvesUpdate(displayCurves.get(), frame.values, displayActive, smartOn, dynamicsOn, now - lastTickTime);
    // Stored only after dt and the curves' elapsed time have been taken from the old value. The
    // curves receive that time without the 80 ms limit.
    lastTickTime = now;

    refreshFromState(true);

    // Size watch: a "uiScale" set from outside, or a window size the host changed, is put right
    // within one tick.
    const double s = panel::usableUiScale(
        static_cast<double>(model.getPresentation().getProperty(presentationKeys::uiScale, panel::defaultUiScale)));
    // Id 0 matches no menu entry, so the call only refreshes and applies the stored scale. It also
    // records that scale, which ends the mismatch.
    if (s != appliedScale || editor.getHeight() != panel::windowHeightFor(s)
        || editor.getWidth() != panel::windowWidthFor(s))
        editor.handleMenuResult(0);
}
