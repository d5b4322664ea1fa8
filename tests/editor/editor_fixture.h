/*
 * Builds a panel's two JSON documents from constant tables, packs them into a ZIP in memory and
 * opens an editor over its bytes. Button and knob rows are tied to control rows by id, and a
 * button's face is computed from its control's bounds. A test edits a LayoutDocuments first and
 * then hands it to EditorUnderTest, which packs it once in its constructor, so later edits do not
 * reach the open editor. The remaining helpers make mouse events and log the processor's callbacks
 * in order.
 */
#pragma once

// Layout documents made here for the editor tests: the 46 controls of the panel, a manifest of
// its buttons, knobs, meter columns and a few captions, packed into a ZIP the way the UI archive
// is; and a processor with an editor opened over such an archive. Tests remove or add items to
// show how the panel copes with documents that do not agree.

#include "EditorImpl.h"
#include "PluginIdentity.h"
#include "SettingsOverlay.h"
#include "TavrinEditor.h"
#include "TavrinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavrin::editortest
{

struct ControlRow
{
    const char* kind;
    const char* id;
    int x, y, w, h;
};

// The panel's controls in document order.
inline const std::vector<ControlRow>& panelControls()
{
    // The table is built on first use and shared by reference, so tests change a LayoutDocuments
    // instead. A value row's id is "value-" plus its rotary's id, as in "value-mix" for "mix". The
    // rectangle of outputMatch lies wholly inside that of output, so a point there falls within
    // both.
    static const std::vector<ControlRow> rows {
        { "other", "handle-pre", 104, 162, 19, 21 },       { "button", "preLowCut", 191, 151, 83, 41 },
        { "button", "preOn", 277, 151, 44, 41 },           { "button", "preColor", 102, 573, 218, 55 },
        { "button", "preComp", 102, 627, 218, 54 },        { "other", "handle-dynamics", 362, 162, 19, 21 },
        { "rotary", "calibrate", 387, 248, 196, 203 },     { "value", "value-calibrate", 437, 466, 97, 25 },
        { "button", "dynStabilizer", 486, 151, 88, 41 },   { "button", "dynOn", 576, 151, 41, 41 },
        { "other", "handle-character", 653, 162, 20, 21 }, { "rotary", "tone", 691, 248, 196, 203 },
        { "value", "value-tone", 743, 466, 97, 25 },       { "button", "toneWarm", 806, 151, 77, 41 },
        { "button", "toneOn", 884, 151, 45, 41 },          { "button", "toneGold", 656, 568, 132, 55 },
        { "button", "toneSilver", 794, 568, 134, 55 },     { "button", "tonePearl", 656, 624, 132, 54 },
        { "button", "toneBrass", 794, 624, 134, 54 },      { "other", "handle-polish", 966, 162, 19, 21 },
        { "rotary", "air", 1004, 249, 154, 159 },          { "value", "value-air", 1032, 410, 97, 27 },
        { "rotary", "body", 1003, 471, 156, 159 },         { "value", "value-body", 1033, 632, 96, 28 },
        { "button", "polishForward", 1064, 151, 88, 41 },  { "button", "polishOn", 1155, 151, 44, 41 },
        { "other", "handle-intelligence", 1233, 150, 30, 30 }, { "rotary", "stability", 1258, 249, 158, 162 },
        { "value", "value-stability", 1284, 419, 108, 29 }, { "rotary", "deess", 1450, 249, 157, 162 },
        { "value", "value-deess", 1475, 419, 108, 29 },    { "button", "smartSoft", 1500, 143, 83, 45 },
        { "button", "smartOn", 1588, 143, 44, 45 },        { "rotary", "mix", 1674, 259, 144, 152 },
        { "value", "value-mix", 1703, 409, 91, 30 },       { "rotary", "output", 1673, 483, 146, 150 },
        { "other", "outputMatch", 1706, 561, 75, 31 },     { "value", "value-output", 1702, 632, 92, 30 },
        { "button", "abA", 1528, 78, 51, 47 },             { "button", "abCopy", 1582, 78, 72, 47 },
        { "button", "abB", 1659, 78, 50, 47 },             { "button", "undo", 1721, 78, 49, 47 },
        { "button", "redo", 1778, 78, 48, 47 },            { "button", "power", 1840, 78, 49, 47 },
        { "button", "language", 1895, 78, 49, 47 },        { "button", "menu", 1952, 78, 52, 49 },
    };
    return rows;
}

// The id must also be in panelControls(), because the face rectangle is derived from that row's
// bounds. An unknown id would give an empty rectangle and, after the inset, a negative width and
// height.
struct ButtonRow
{
    const char* id;
    const char* module;
    const char* en;
    const char* zh;
};

inline const std::vector<ButtonRow>& manifestButtons()
{
    // There is one row for each control of kind "button". Labels are UTF-8 bytes, not ASCII, so
    // they have to go through String::fromUTF8. A label need not resemble its id: polishForward
    // reads "MID".
    static const std::vector<ButtonRow> rows {
        { "preLowCut", "pre", "LOW CUT", "\xe4\xbd\x8e\xe5\x88\x87" },
        { "preOn", "pre", "ON", "\xe5\xbc\x80" },
        { "preColor", "pre", "COLOR", "\xe6\x9f\x93\xe8\x89\xb2" },
        { "preComp", "pre", "COMP", "\xe5\x8e\x8b\xe7\xbc\xa9" },
        { "dynStabilizer", "dynamics", "STABILIZER", "\xe7\xa8\xb3\xe5\xb9\x85" },
        { "dynOn", "dynamics", "ON", "\xe5\xbc\x80" },
        { "toneWarm", "character", "WARM", "\xe6\xb8\xa9\xe6\x9a\x96" },
        { "toneOn", "character", "ON", "\xe5\xbc\x80" },
        { "toneGold", "character", "GOLD", "\xe9\x87\x91\xe8\x89\xb2" },
        { "toneSilver", "character", "SILVER", "\xe9\x93\xb6\xe8\x89\xb2" },
        { "tonePearl", "character", "PEARL", "\xe7\x8f\x8d\xe7\x8f\xa0" },
        { "toneBrass", "character", "BRASS", "\xe9\xbb\x84\xe9\x93\x9c" },
        { "polishForward", "polish", "MID", "\xe9\x9d\xa0\xe5\x89\x8d" },
        { "polishOn", "polish", "ON", "\xe5\xbc\x80" },
        { "smartSoft", "intelligence", "SOFT", "\xe6\x9f\x94\xe5\x8c\x96" },
        { "smartOn", "intelligence", "ON", "\xe5\xbc\x80" },
        { "abA", "toolbar", "A", "A" },
        { "abCopy", "toolbar", "COPY", "\xe5\xa4\x8d\xe5\x88\xb6" },
        { "abB", "toolbar", "B", "B" },
        { "undo", "toolbar", "\xe2\x86\x90", "\xe2\x86\x90" },
        { "redo", "toolbar", "\xe2\x86\x92", "\xe2\x86\x92" },
        { "power", "toolbar", "\xe2\x8f\xbb", "\xe2\x8f\xbb" },
        { "language", "toolbar", "\xe4\xb8\xad", "EN" },
        { "menu", "toolbar", "\xe2\x89\xa1", "\xe2\x89\xa1" },
    };
    return rows;
}

// There is one row for each control of kind "rotary". The angle cannot be computed from the value
// alone: stability and deess both default to 3 but have angles of about -55.3 and -30.4.
struct KnobRow
{
    const char* id;
    double defaultValue;
    double defaultAngle;
};

inline const std::vector<KnobRow>& manifestKnobs()
{
    static const std::vector<KnobRow> rows {
        { "calibrate", 50, 2.8810559675088547 }, { "tone", 0, 2.651737785485829 },
        { "air", 0, 2.449010929425412 },         { "body", 0, 2.395542203858132 },
        { "stability", 3, -55.33210759720793 },  { "deess", 3, -30.368009135705975 },
        { "mix", 100, 134.34599124790347 },      { "output", 0, 3.186886019771805 },
    };
    return rows;
}

// Every element is stored as a double, even a whole number. The list rejects narrowing, so int
// variables need an explicit double(), while integer literals such as 1858 convert by themselves.
inline juce::var numberArray(std::initializer_list<double> values)
{
    juce::Array<juce::var> a;
    for (double v : values)
        a.add(v);
    return a;
}

// The documents before packing, for tests to edit.
struct LayoutDocuments
{
    juce::Array<juce::var> controls;
    // Reference counted, so a copied LayoutDocuments shares this manifest with its source and an
    // edit through either shows in both. Adding or removing controls affects just the copy it is
    // called on, because each has its own array.
    juce::DynamicObject::Ptr manifest;

    LayoutDocuments()
    {
        for (const auto& row : panelControls())
        {
            // The raw pointer gets its owner when it is wrapped in a var below; from then on the
            // array's reference keeps the object alive.
            auto item = new juce::DynamicObject();
            item->setProperty("id", row.id);
            item->setProperty("kind", row.kind);
            item->setProperty("bounds", numberArray({ double(row.x), double(row.y), double(row.w), double(row.h) }));
            controls.add(juce::var(item));
        }

        manifest = new juce::DynamicObject();
        manifest->setProperty("width", 2095);
        manifest->setProperty("height", 779);
        juce::Array<juce::var> buttons;
        for (const auto& row : manifestButtons())
        {
            // As an example, preOn at (277, 151, 44, 41) gets the face (279.89, 153.54, 38.15,
            // 34.21): the offsets move the corner inwards, and the size shrinks by more than the
            // offsets so that the right and bottom edges also stay inside.
            const auto b = boundsOf(row.id);
            auto entry = new juce::DynamicObject();
            entry->setProperty("id", row.id);
            entry->setProperty("module", row.module);
            auto label = new juce::DynamicObject();
            label->setProperty("en", juce::String::fromUTF8(row.en));
            label->setProperty("zh", juce::String::fromUTF8(row.zh));
            entry->setProperty("label", juce::var(label));
            // The drawn face sits a little inside the widget's bounds.
            entry->setProperty("rect", numberArray({ b.getX() + 2.89, b.getY() + 2.54, b.getWidth() - 5.85,
                                                     b.getHeight() - 6.79 }));
            buttons.add(juce::var(entry));
        }
        // Setting the property copies the array, so it has to come after the loop; rows added to
        // the local array later would not reach the manifest.
        manifest->setProperty("buttons", buttons);
        juce::Array<juce::var> knobs;
        for (const auto& row : manifestKnobs())
        {
            auto entry = new juce::DynamicObject();
            entry->setProperty("id", row.id);
            entry->setProperty("defaultValue", row.defaultValue);
            entry->setProperty("defaultAngle", row.defaultAngle);
            knobs.add(juce::var(entry));
        }
        manifest->setProperty("knobs", knobs);
        auto displays = new juce::DynamicObject();
        // Three columns 30 wide start 43 apart, which leaves gaps of 13, and each spans y = 214 to
        // 644.
        juce::Array<juce::var> columns { numberArray({ 1858, 214, 30, 430 }), numberArray({ 1901, 214, 30, 430 }),
                                        numberArray({ 1944, 214, 30, 430 }) };
        displays->setProperty("meterColumns", columns);
        manifest->setProperty("displays", juce::var(displays));
        auto typography = new juce::DynamicObject();
        juce::Array<juce::var> entries;
        // These entries carry an id and nothing else, neither text nor position.
        for (const char* id : { "module-pre", "module-dynamics", "knob-calibrate" })
        {
            auto entry = new juce::DynamicObject();
            entry->setProperty("id", id);
            entries.add(juce::var(entry));
        }
        typography->setProperty("entries", entries);
        manifest->setProperty("typography", juce::var(typography));
    }

    // Searches the constant table and not the editable controls, so a removed control still has
    // bounds here. Ids are compared by content, and an unknown one returns an empty rectangle.
    static juce::Rectangle<int> boundsOf(const char* id)
    {
        for (const auto& row : panelControls())
            if (juce::String(row.id) == id)
                return { row.x, row.y, row.w, row.h };
        return {};
    }

    // Counts down so that a removal does not shift items still to be visited; duplicates of the id
    // all go. The manifest keeps its entry, which is how a test makes the two documents disagree.
    void removeControl(const juce::String& id)
    {
        for (int i = controls.size(); --i >= 0;)
            if (controls[i]["id"].toString() == id)
                controls.remove(i);
    }

    // The bounds are an arbitrary var, so a test can pass a malformed value as well as an array of
    // four numbers. Nothing checks for an id already present, so duplicates can be made too.
    void addControl(const juce::String& kind, const juce::String& id, juce::var bounds)
    {
        auto item = new juce::DynamicObject();
        item->setProperty("id", id);
        item->setProperty("kind", kind);
        item->setProperty("bounds", bounds);
        controls.add(juce::var(item));
    }

    void addManifestEntry(const char* list, const juce::String& id)
    {
        auto entry = new juce::DynamicObject();
        entry->setProperty("id", id);
        entry->setProperty("module", "toolbar");
        entry->setProperty("rect", numberArray({ 0, 0, 10, 10 }));
        // The list must name an array directly under the manifest, such as "buttons" or "knobs";
        // "displays" and "typography" are objects and have no array here. getArray() points at the
        // stored array, so the entry is added in place.
        manifest->getProperty(list).getArray()->add(juce::var(entry));
    }

    // The UI archive's entries, deflated as the build packs them.
    juce::MemoryBlock pack() const
    {
        juce::ZipFile::Builder builder;
        const auto addText = [&builder](const juce::String& name, const juce::String& text) {
            // The stream keeps its own copy of the bytes (the true argument), because the builder
            // reads it in writeToStream, after this temporary block is gone. The builder owns the
            // stream. The length is in UTF-8 bytes, not characters, and the default Time keeps the
            // current clock out of the archive.
            builder.addEntry(new juce::MemoryInputStream(juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()), true),
                             9, name, juce::Time());
        };
        addText("controls.json", juce::JSON::toString(juce::var(controls)));
        addText("native/manifest.json", juce::JSON::toString(juce::var(manifest.get())));
        juce::MemoryOutputStream out;
        builder.writeToStream(out, nullptr);
        return out.getMemoryBlock();
    }
};

// A processor with the editor open over an archive of layout documents.
struct EditorUnderTest
{
    explicit EditorUnderTest(const LayoutDocuments& documents = LayoutDocuments()) : archive(documents.pack())
    {
        // The resource is a pointer and a size into archive, which is therefore a member declared
        // before the editor and outlives it.
        editor = std::make_unique<TavrinEditor>(processor, EmbeddedResource { archive.getData(), archive.getSize() });
        // Requested files are recorded for the tests to inspect. The callback captures this and is
        // installed after construction, so a request made inside the editor's constructor would
        // not be recorded.
        editor->openDocument = [this](const juce::File& file) { openedDocuments.push_back(file); };
    }

    // Members are destroyed in reverse order, which would end openedDocuments before the editor.
    // Resetting the editor first keeps the callback's target, the archive and the processor alive
    // until it is gone.
    ~EditorUnderTest() { editor.reset(); }

    TavrinEditor::Impl& panel() { return editor->getPanel(); }
    VocalParameterModel& model() { return processor.getModel(); }
    juce::ValueTree& presentation() { return model().getPresentation(); }

    // The accessors dereference what at() finds, so the id must belong to a control the panel
    // really built. A test that removed a control should look into the panel's maps itself.
    Rotary& knob(const juce::String& id) { return *panel().rotaries.at(id); }
    FaceButton& button(const juce::String& id) { return *panel().faceButtons.at(id); }
    // Takes the knob's id, such as "mix", and not the control id "value-mix".
    NumericValue& field(const juce::String& knobId) { return *panel().valueLabels.at(knobId); }
    float value(const char* parameterId) { return model().getParameterValue(parameterId); }

    TavrinProcessor processor { tavrinIdentity };
    juce::MemoryBlock archive;
    std::unique_ptr<TavrinEditor> editor;
    std::vector<juce::File> openedDocuments;
};

// A mouse event on a component at a position in its own coordinates.
inline juce::MouseEvent mouseEventOn(juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    // The position and time of the press equal those of the event, with one click and no drag, so
    // the drag distance is zero. For a drag, withNewPosition moves the event and keeps the press
    // position. Nothing is dispatched; the caller passes the event to a handler.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, position, now, 1, false);
}

// Records what the processor tells its listeners (the host's side of the wrapper).
struct ProcessorListener : juce::AudioProcessorListener
{
    // The reference is used again in the destructor to unregister, so the processor must outlive
    // this listener; declare the listener after it.
    explicit ProcessorListener(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~ProcessorListener() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        // The value is the parameter's normalised one, 0 to 1. Index 3 moving to 0.5 gives
        // "perform 3 0.5", and a complete gesture reads begin, perform, end, because all three
        // callbacks append to the same vector.
        events.push_back("perform " + juce::String(index) + " " + juce::String(value));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other kinds of change, such as latency or program, are not counted, and this callback
        // adds nothing to events.
        if (details.nonParameterStateChanged)
            ++nonParameterChanges;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + juce::String(index));
    }

    juce::AudioProcessor& processor;
    // Appended without a lock, so a test should read it on the thread that changes the parameters.
    std::vector<juce::String> events;
    int nonParameterChanges = 0;
};

} // namespace tavrin::editortest
