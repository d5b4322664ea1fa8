#pragma once

// The physical panel: one component of 2095 x 779 panel units holding every widget, the five
// module plates, the asset archive, the display records and the two timers. Drawn scaled into
// the editor window.
//
// Threads: message thread only. The 30 Hz timer reads what the audio thread publishes
// (DisplayState atomics, the analysis ring as its only reader, the parameters' plain values)
// without locks and never waits for the audio thread.

#include "AssetArchive.h"
#include "DisplayPainting.h"
#include "DisplayRecords.h"
#include "FaceButton.h"
#include "NumericValue.h"
#include "PanelGeometry.h"
#include "PanelPainting.h"
#include "RackModule.h"
#include "Rotary.h"
#include "SettingsMenu.h"
#include "TavrinEditor.h"
#include "TextPaths.h"
#include "VocalParameterModel.h"

#include "tavrin_dsp.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TavrinProcessor;

class TavrinEditor::Impl : public juce::Component, public juce::Timer
{
public:
    // Drives the plate slide at 60 Hz while plates move.
    struct MotionTimer : juce::Timer
    {
        std::function<void()> step; // empty until the first slide
        double lastMotionTime = 0.0; // milliseconds

        void timerCallback() override
        {
            if (step)
                step();
        }
    };

    struct CurvesDeleter
    {
        void operator()(DisplayCurves* c) const noexcept { displayCurvesDestroy(c); }
    };

    Impl(TavrinEditor& owner, TavrinProcessor& processor, EmbeddedResource uiArchive);
    ~Impl() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // Controls and commands.
    void handleButton(const juce::String& id);
    void commitParameterValue(const juce::String& parameterId, float plainValue);

    // Settings menu (asynchronous; the result reaches the editor's handleMenuResult).
    void showMenu();

    // Module plates.
    void layoutPlates(bool animate);
    void startMotion();
    void stepMotion();
    void beginPlateDrag(ModuleSlot slot, const juce::MouseEvent& event);
    void dragPlate(ModuleSlot slot, const juce::MouseEvent& event);
    void endPlateDrag(bool commit);

    // Brings every widget in line with the model; tick: the timer's call, which repaints only
    // what may have changed.
    void refreshFromState(bool tick);

    // Places every widget on its plate or the panel; called once at the end of construction.
    void applyLayout();
    void placeOnPlate(juce::Component& component, juce::Rectangle<int> r);

    // Members, in construction order -----------------------------------------------------------
    TavrinEditor& editor;
    TavrinProcessor& processor;
    VocalParameterModel& model;
    AssetArchive archive;
    TextPathLibrary phraseLibrary;
    juce::Rectangle<float> meterColumns[3];
    LevelMeters levelMeters;
    juce::var manifest;
    std::map<juce::String, std::unique_ptr<Rotary>> rotaries;          // by knob id
    std::map<juce::String, std::unique_ptr<NumericValue>> valueLabels; // by knob id
    std::vector<std::unique_ptr<PlateCaption>> plateCaptions;
    std::map<juce::String, std::unique_ptr<FaceButton>> faceButtons;   // by control id
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> knobAttachments;
    juce::Image panelImage;
    juce::Image logoImage;
    juce::String currentLanguage;
    int toneIndex = -1;
    float levelReadings[4] = { -120.0f, -120.0f, -120.0f, -180.0f };
    SpectrumAnalyser spectrum;
    std::unique_ptr<DisplayCurves, CurvesDeleter> displayCurves;
    DisplayPaintState phrasePainter;
    bool displayActive = false;
    double tubeDrive = 0.0;
    ActivityState activityState {};
    double lastTickTime = 0.0; // seconds
    SettingsLook settingsLook;
    bool rackDark = false;
    juce::Image tubeIdleImage;
    juce::Image tubeLitImage;
    std::map<juce::String, juce::Rectangle<int>> controlBounds;
    RackModule plates[panel::moduleCount]; // by ModuleSlot
    ModuleOrder moduleOrder { 0, 1, 2, 3, 4 };
    int dragIndex = -1;
    int dragStartX = 0;
    float dragStartMouseX = 0.0f;
    std::unique_ptr<juce::DropShadower> plateShadow;
    int targetX[panel::moduleCount] {};
    double currentX[panel::moduleCount] {};
    MotionTimer motionTimer;
    double appliedScale = 0.0;

private:
    // The manifest's caption of each configured button ({"en", "zh"}), by id.
    std::map<juce::String, juce::var> buttonLabels;

    void buildControls();
    void configureFromManifest();
    void wireKnob(const juce::String& id, Rotary& knob);
    void repaintAfterRefresh(bool fullRepaint);
    const DisplayCurves& curves() const noexcept;
    PanelPaintInputs makePaintInputs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Impl)
};

// The seconds clock the panel's followers use (the high-resolution millisecond clock x 0.001).
double panelClockSeconds() noexcept;
