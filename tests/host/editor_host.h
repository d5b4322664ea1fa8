#pragma once

// The plug-in's editor opened through the built module in the test host, driven with real X
// input the way a user works it in a DAW. Panel positions are in the panel's 2095 x 779 units.

#include "EditorSession.h"
#include "host_fixture.h"

#include <memory>

namespace tavrin::test
{

// Centres of the panel's controls (panel units), from the layout of the controls.
struct PanelControl
{
    const char* id;
    float x, y; // centre
};

inline juce::Point<float> controlCentre(const char* id)
{
    static const PanelControl controls[] = {
        { "preLowCut", 232.5f, 171.5f },  { "preOn", 299.0f, 171.5f },    { "preColor", 211.0f, 600.5f },
        { "preComp", 211.0f, 654.0f },    { "dynStabilizer", 530.0f, 171.5f }, { "dynOn", 596.5f, 171.5f },
        { "toneWarm", 844.5f, 171.5f },   { "toneOn", 906.5f, 171.5f },   { "toneGold", 722.0f, 595.5f },
        { "toneSilver", 861.0f, 595.5f }, { "tonePearl", 722.0f, 651.0f }, { "toneBrass", 861.0f, 651.0f },
        { "polishForward", 1108.0f, 171.5f }, { "polishOn", 1177.0f, 171.5f }, { "smartSoft", 1541.5f, 165.5f },
        { "smartOn", 1610.0f, 165.5f },   { "abA", 1553.5f, 101.5f },     { "abCopy", 1618.0f, 101.5f },
        { "abB", 1684.0f, 101.5f },       { "undo", 1745.5f, 101.5f },    { "redo", 1802.0f, 101.5f },
        { "power", 1864.5f, 101.5f },     { "language", 1919.5f, 101.5f }, { "menu", 1978.0f, 102.5f },
        { "air", 1081.0f, 328.5f },       { "output", 1746.0f, 558.0f },  { "value-output", 1748.0f, 647.0f },
        { "value-air", 1080.5f, 423.5f }, { "value-mix", 1748.5f, 424.0f }, { "mix", 1746.0f, 335.0f },
    };
    for (const auto& c : controls)
        if (juce::String(c.id) == id)
            return { c.x, c.y };
    ADD_FAILURE() << "no control " << id;
    return {};
}

// A module with its editor open (at the default 125 % size) and a log of what it tells the host.
class EditorHost : public EachModule
{
protected:
    void SetUp() override
    {
        EachModule::SetUp();
        ASSERT_TRUE(plugin->prepare({}));
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        EachModule::TearDown();
    }

    void openEditor()
    {
        session = std::make_unique<testhost::EditorSession>(*plugin);
        ASSERT_TRUE(session->isOpen()) << "no X display with the XTest extension";
        log = std::make_unique<testhost::HostEventLog>(plugin->getInstance());
    }

    void closeEditor()
    {
        log.reset();
        session.reset();
    }

    juce::Point<int> at(const char* id) const
    {
        const auto c = controlCentre(id);
        return session->panelPoint(c.x, c.y);
    }

    void clickControl(const char* id)
    {
        session->click(at(id));
        testhost::EditorSession::pump(60);
    }

    // Normalised value of a plug-in parameter as the host holds it.
    float hostValue(const char* paramID) const
    {
        auto* p = plugin->findParameter(paramID);
        EXPECT_NE(p, nullptr) << paramID;
        return p == nullptr ? -1.0f : p->getValue();
    }

    int hostIndex(const char* paramID) const
    {
        auto* p = plugin->findParameter(paramID);
        return p == nullptr ? -1 : p->getParameterIndex();
    }

    juce::String presentation(const char* key) const
    {
        auto xml = plugin->getStateXml();
        auto* p = xml == nullptr ? nullptr : xml->getChildByName("Presentation");
        return p == nullptr ? juce::String() : p->getStringAttribute(key);
    }

    std::unique_ptr<testhost::EditorSession> session;
    std::unique_ptr<testhost::HostEventLog> log;
};

} // namespace tavrin::test
