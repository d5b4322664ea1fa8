// The panel's construction, destruction, painting entry points and widget layout.
#include "EditorImpl.h"

#include "ControlMaps.h"
#include "EditorFonts.h"
#include "EditorResources.h"
#include "LayoutRect.h"
#include "PanelPainting.h"
#include "SettingsOverlay.h"
#include "TavrinProcessor.h"

namespace
{
// Indexed by ModuleSlot, so the order here decides which plate gets which id.
constexpr const char* plateComponentIds[panel::moduleCount] = { "handle-pre", "handle-dynamics", "handle-character",
                                                                "handle-polish", "handle-intelligence" };
// Ties a readout to its knob: "value-output" shows the knob "output". buildControls strips the
// prefix and applyLayout adds it back, so both depend on the same text.
constexpr const char* valuePrefix = "value-";

// Gives a null image when the resource is empty or cannot be decoded.
juce::Image decodeImage(EmbeddedResource resource)
{
    if (resource.isEmpty())
        return {};
    return juce::ImageFileFormat::loadFrom(resource.data, resource.size);
}

// An empty request selects the built-in archive; the constructor tests the same emptiness to
// decide where the phrases come from.
EmbeddedResource archiveSource(EmbeddedResource requested)
{
    return requested.isEmpty() ? editorResources::rackZip() : requested;
}

// A controls.json bounds array as the integer rectangle of the widget (each number truncated).
bool readControlBounds(const juce::var& value, juce::Rectangle<int>& out)
{
    juce::Rectangle<float> r;
    if (! readLayoutRect(value, r))
        return false;
    // The casts drop the fraction, so a width of 40.9 becomes 40. When the array cannot be read,
    // out keeps its old value.
    out = { static_cast<int>(r.getX()), static_cast<int>(r.getY()), static_cast<int>(r.getWidth()),
            static_cast<int>(r.getHeight()) };
    return true;
}

// An empty record stands in for the display curves when their creation failed.
const DisplayCurves& emptyDisplayCurves()
{
    // Static, so that the reference returned stays valid after the call.
    static const DisplayCurves empty {};
    return empty;
}
} // namespace

double panelClockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// The order of the body matters: the plates exist before the widgets, the widgets before the
// manifest settings that look them up by id, and all of them before applyLayout places them.
// archiveSource is called twice with the same argument and so names the same resource for both the
// data and its size.
TavrinEditor::Impl::Impl(TavrinEditor& owner, TavrinProcessor& p, EmbeddedResource uiArchive)
    : editor(owner),
      processor(p),
      model(p.getModel()),
      archive(archiveSource(uiArchive).data, archiveSource(uiArchive).size),
      logoImage(decodeImage(editorResources::studioLogoPng())),
      displayCurves(displayCurvesCreate()),
      lastTickTime(panelClockSeconds()),
      tubeIdleImage(decodeImage(editorResources::tubeIdlePng())),
      tubeLitImage(decodeImage(editorResources::tubeLitPng()))
{
    setSize(panel::designWidth, panel::designHeight);
    setComponentID("physical-panel");

    for (ModuleSlot i = 0; i < panel::moduleCount; ++i)
    {
        auto& plate = plates[i];
        plate.setComponentID(plateComponentIds[i]);
        plate.setWantsKeyboardFocus(true);
        addAndMakeVisible(plate);
        // The inputs are gathered anew at each paint, so a plate shows the state of that moment.
        // The slot i is captured by value because the loop variable is gone by then.
        plate.paintHook = [this, i](juce::Graphics& g) { paintPlate(g, i, makePaintInputs()); };
        plate.mouseDownHook = [this, i](const juce::MouseEvent& e) { beginPlateDrag(i, e); };
        plate.mouseDragHook = [this, i](const juce::MouseEvent& e) { dragPlate(i, e); };
        plate.mouseUpHook = [this](const juce::MouseEvent&) { endPlateDrag(true); };
        plate.escapeHook = [this] { endPlateDrag(false); };
    }

    // Fills rotaries, valueLabels, faceButtons and controlBounds, which the steps below search by
    // id.
    buildControls();

    // Every readout shows and edits the knob with the same id.
    for (auto& [knobId, label] : valueLabels)
        if (auto it = rotaries.find(knobId); it != rotaries.end())
            label->linkedRotary = it->second.get();

    // If this entry yields no object, the lookups below find no arrays and their loops are
    // skipped.
    manifest = archive.loadJsonEntry("native/manifest.json");
    const bool embedded = uiArchive.isEmpty();
    if (embedded)
        phraseLibrary.share(embeddedPanelPhrases());
    else
        readTextPaths(phraseLibrary, archive.loadJsonEntry("native/text-paths.json"));

    // Reads at most three columns; with a shorter list the remaining rectangles keep their earlier
    // values.
    if (const auto* columns = manifest["displays"]["meterColumns"].getArray())
        for (int i = 0; i < 3 && i < columns->size(); ++i)
            readLayoutRect((*columns)[i], meterColumns[i]);

    phrasePainter.library = &phraseLibrary;
    if (embedded)
        phraseLibrary.typeface = embeddedRegularTypeface();
    // Reached with a null typeface when a supplied archive's phrases brought none or the embedded
    // face could not be made; the archive's own font is then tried.
    if (phraseLibrary.typeface == nullptr)
    {
        const auto fontBytes = archive.loadRegularFont();
        if (fontBytes.getSize() > 0)
            phraseLibrary.typeface = juce::Typeface::createSystemTypefaceFor(fontBytes.getData(), fontBytes.getSize());
    }

    // Each caption receives a pointer to phraseLibrary, so the library has to outlive the
    // captions.
    if (const auto* entries = manifest["typography"]["entries"].getArray())
        for (const auto& entry : *entries)
            plateCaptions.push_back(std::make_unique<PlateCaption>(entry, &phraseLibrary));

    configureFromManifest();

    applyLayout();
    refreshFromState(false);
    // Started last, so the first tick finds the panel fully built and laid out.
    startTimerHz(30);
}

TavrinEditor::Impl::~Impl()
{
    // Both timers stop first, so that no callback runs while the members below are taken apart.
    motionTimer.stopTimer();
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();

    plateShadow.reset();
    // An attachment refers to its slider and unregisters from it when destroyed, so the
    // attachments must go while the knobs still exist.
    knobAttachments.clear();
    motionTimer.step = nullptr;
}

// Turns the control list into widgets. An id known as a knob makes a knob whatever its kind says;
// other items go by kind, and an unknown kind makes no widget.
void TavrinEditor::Impl::buildControls()
{
    const auto controls = archive.loadControlsJson();
    const auto* items = controls.getArray();
    if (items == nullptr)
        return;

    for (const auto& item : *items)
    {
        const auto id = item["id"].toString();
        const auto kind = item["kind"].toString();
        juce::Rectangle<int> bounds;
        if (! readControlBounds(item["bounds"], bounds))
            continue;
        // Recorded before the widget is chosen, so items that make no widget have bounds too. For
        // a repeated id the last rectangle stays, and applyLayout uses that one.
        controlBounds[id] = bounds;

        // The first widget of an id stays; a later item with the same id makes none.
        if (controlMaps::find(controlMaps::knobParameterIds, id) != nullptr)
        {
            if (rotaries.count(id) != 0)
                continue;
            auto knob = std::make_unique<Rotary>();
            knob->setComponentID(id);
            knob->setBounds(bounds);
            wireKnob(id, *knob);
            // Moving the unique_ptr leaves the knob at its address, so the references that
            // wireKnob handed out remain valid.
            rotaries.emplace(id, std::move(knob));
        }
        else if (kind == "value")
        {
            // "value-deess" gives "deess"; an id without the prefix gives an empty string. A
            // readout whose knob id is not in the parameter table is skipped.
            const auto knobId = id.contains(valuePrefix) ? id.fromFirstOccurrenceOf(valuePrefix, false, false)
                                                         : juce::String();
            const auto* parameterId = controlMaps::find(controlMaps::knobParameterIds, knobId);
            if (parameterId == nullptr || valueLabels.count(knobId) != 0)
                continue;
            auto label = std::make_unique<NumericValue>();
            label->setComponentID(id);
            label->setBounds(bounds);
            label->bankGetter = [this] { return model.getActiveBank(); };
            // The parameter id is copied into the closure, which therefore does not depend on the
            // table pointer. A typed value goes through commitParameterValue and so gets its undo
            // snapshot and change gesture.
            label->commitValue = [this, parameterId = *parameterId](double value) {
                commitParameterValue(parameterId, static_cast<float>(value));
            };
            addAndMakeVisible(*label);
            valueLabels.emplace(knobId, std::move(label));
        }
        else if (kind == "button")
        {
            if (faceButtons.count(id) != 0)
                continue;
            auto button = std::make_unique<FaceButton>(id);
            button->setComponentID(id);
            button->setBounds(bounds);
            button->onClick = [this, id] { handleButton(id); };
            addAndMakeVisible(*button);
            faceButtons.emplace(id, std::move(button));
        }
    }
}

// Applies manifest settings to widgets that buildControls has already made. Entries without a
// matching widget and recorded bounds are ignored.
void TavrinEditor::Impl::configureFromManifest()
{
    if (const auto* buttons = manifest["buttons"].getArray())
        for (const auto& entry : *buttons)
        {
            const auto id = entry["id"].toString();
            const auto button = faceButtons.find(id);
            const auto bounds = controlBounds.find(id);
            if (button == faceButtons.end() || bounds == controlBounds.end())
                continue;
            auto& b = *button->second;
            b.buttonId = id;
            b.isToolbar = entry["module"].toString() == "toolbar";
            b.isToneButton = controlMaps::find(controlMaps::toneModeIndices, id) != nullptr;
            buttonLabels[id] = entry["label"];
            juce::Rectangle<float> face;
            // The manifest gives the face in panel coordinates while the button paints in its own,
            // so the widget's position is subtracted: a face at x 112 in a widget at x 100 starts
            // at 12. Without a readable rectangle the face is the whole widget.
            b.faceRect = readLayoutRect(entry["rect"], face) ? face - bounds->second.getPosition().toFloat()
                                                             : bounds->second.withZeroOrigin().toFloat();
        }

    if (const auto* knobs = manifest["knobs"].getArray())
        for (const auto& entry : *knobs)
        {
            const auto id = entry["id"].toString();
            const auto knob = rotaries.find(id);
            if (knob == rotaries.end() || controlBounds.count(id) == 0)
                continue;
            // A missing number reads as 0, because an empty juce::var converts to zero.
            knob->second->defaultValue = static_cast<double>(entry["defaultValue"]);
            knob->second->defaultAngle = static_cast<double>(entry["defaultAngle"]);
            knob->second->isDbScale8 = id == "stability" || id == "deess";
        }
}

// Callers need no null check: if displayCurvesCreate returned null, they get the shared empty
// record.
const DisplayCurves& TavrinEditor::Impl::curves() const noexcept
{
    return displayCurves != nullptr ? *displayCurves : emptyDisplayCurves();
}

// Passed by position, so the order of the values must match PanelPaintInputs. The moving flag is
// true during a plate drag or while the motion timer runs, and each screen counts as on only when
// both the plug-in and its own module are enabled.
PanelPaintInputs TavrinEditor::Impl::makePaintInputs()
{
    const auto on = [this](const char* id) { return model.getParameterValue(id) > 0.5f; };
    return { rackDark, currentLanguage, manifest, controlBounds, panelImage, tubeIdleImage, tubeLitImage, logoImage,
             tubeDrive, levelMeters, meterColumns, curves(), phrasePainter,
             dragIndex >= 0 || motionTimer.isTimerRunning(), on("pluginEnabled") && on("dynamicsEnabled"),
             on("pluginEnabled") && on("smartEnabled") };
}

void TavrinEditor::Impl::paint(juce::Graphics& g)
{
    paintPanelComponent(g, makePaintInputs());
}

// Ends any plate drag first, then gives every widget its parent and bounds, and only then arranges
// the plates in the model's order. Widgets are children of their plates, so they move along with
// them.
void TavrinEditor::Impl::applyLayout()
{
    endPlateDrag(false);
    setSize(panel::designWidth, panel::designHeight);

    for (auto& [id, knob] : rotaries)
        if (auto it = controlBounds.find(id); it != controlBounds.end())
            placeOnPlate(*knob, it->second);
    for (auto& [id, button] : faceButtons)
        if (auto it = controlBounds.find(id); it != controlBounds.end())
            placeOnPlate(*button, it->second);
    for (auto& caption : plateCaptions)
        caption->setVisible(false);
    for (auto& [knobId, label] : valueLabels)
    {
        // The bounds are stored under the readout's full id, while valueLabels is keyed by the
        // bare knob id.
        if (auto it = controlBounds.find(valuePrefix + knobId); it != controlBounds.end())
            placeOnPlate(*label, it->second);
        label->phraseLibraryRef = &phraseLibrary;
        label->setFont(valueFieldFont(&phraseLibrary));
    }

    moduleOrder = model.getModuleOrder();
    layoutPlates(false);
}

// The widget's centre decides its plate, so one that overhangs an edge still belongs to a single
// plate. The test uses the slot's home rectangle from panel::plateRect, not where the plate stands
// now, which keeps the result independent of the module order.
void TavrinEditor::Impl::placeOnPlate(juce::Component& component, juce::Rectangle<int> r)
{
    const juce::Point<int> centre(r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2);
    for (ModuleSlot i = 0; i < panel::moduleCount; ++i)
    {
        const auto home = panel::plateRect(i);
        if (home.contains(centre))
        {
            plates[i].addAndMakeVisible(component);
            // Converts panel coordinates to plate coordinates: a widget at (130, 240) on a plate
            // whose home is (100, 200) goes to (30, 40).
            component.setBounds(r.translated(-home.getX(), -home.getY()));
            return;
        }
    }
    // A widget whose centre lies on no plate becomes a direct child of the panel and keeps its
    // panel coordinates.
    addAndMakeVisible(component);
    component.setBounds(r);
}
