// The settings menu, its choices and the window size they give.
#include "editor_fixture.h"

#include "DocumentOpener.h"
#include "SettingsMenu.h"

#include <gtest/gtest.h>

using namespace tavrin::editortest;

namespace
{
// The items of a menu and its sub-menus, depth first, as (id, text, ticked); headers and
// sub-menus with id 0.
struct MenuRow
{
    // The number that handleMenuResult takes. JUCE reports 0 when a menu is dismissed, so no item
    // that can be chosen may use it.
    int id;
    juce::String text;
    bool ticked;
    bool header;
};

// Adds an item's own row before those of its sub-menu, which gives the order in which the expected
// texts are listed. Separators have no text and get no row.
void collect(const juce::PopupMenu& menu, std::vector<MenuRow>& rows)
{
    // The iterator stays on one level by default, so the sub-menus are reached through the
    // recursion below.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        rows.push_back({ item.itemID, item.text, item.isTicked, item.isSectionHeader });
        if (item.subMenu != nullptr)
            collect(*item.subMenu, rows);
    }
}

// Builds the menu from the model anew on each call, so the ticks show the settings of that moment.
// The rows hold copies and outlive the menu.
std::vector<MenuRow> rowsOf(const VocalParameterModel& model)
{
    std::vector<MenuRow> rows;
    collect(addSettingsMenuItems(model), rows);
    return rows;
}

// Returns null when no row has the id. The pointer goes into the caller's vector: with a temporary
// from rowsOf it is valid until the end of that full expression, so use it there and do not keep
// it. With id 0 it would find the first header or sub-menu.
const MenuRow* rowWithId(const std::vector<MenuRow>& rows, int id)
{
    for (const auto& r : rows)
        if (r.id == id)
            return &r;
    return nullptr;
}
} // namespace

// The widths fit a base of 1510 units: 100 % is a scale of 0.8203125, giving 1238.7 and so 1239,
// and 150 % is 1.2305, giving 1858. A choice resizes the window at once, without a timer tick.
TEST(SettingsMenu, TheSizeItemsGiveTheirWindowsAndTickTheNearestPreset)
{
    EditorUnderTest t;
    ProcessorListener host(t.processor);
    struct Row { int id; int w, h; };
    for (const auto& r : { Row { 2001, 929, 345 }, Row { 2002, 1239, 461 }, Row { 2003, 1548, 576 }, Row { 2004, 1858, 691 } })
    {
        t.editor->handleMenuResult(r.id);
        EXPECT_EQ(t.editor->getWidth(), r.w) << r.id;
        EXPECT_EQ(t.editor->getHeight(), r.h) << r.id;
        EXPECT_TRUE(rowWithId(rowsOf(t.model()), r.id)->ticked) << r.id;
    }
    // One notification for each of the four choices; the resizing adds none.
    EXPECT_EQ(host.nonParameterChanges, 4);

    // A stored 2.0 is clamped for the window and ticks no size.
    t.presentation().setProperty("uiScale", 2.0, nullptr);
    // Result 0 chooses nothing but still fits the window to the stored scale, here 2265 = 1.5 x
    // 1510.
    t.editor->handleMenuResult(0);
    EXPECT_EQ(t.editor->getWidth(), 2265);
    EXPECT_EQ(t.editor->getHeight(), 842);
    // The limit applies to the window alone; the stored value is left as it was.
    EXPECT_EQ(static_cast<double>(t.presentation()["uiScale"]), 2.0);
    for (int id = 2001; id <= 2004; ++id)
        EXPECT_FALSE(rowWithId(rowsOf(t.model()), id)->ticked) << id;

    // The model's own default (1.0251655...) ticks 125 %.
    TavrinProcessor fresh(tavrinIdentity);
    // The 125 % preset is 1.25 x 0.8203125 = 1.02539, about 0.0002 from the default, so the tick
    // has to allow a small difference.
    EXPECT_TRUE(rowWithId(rowsOf(fresh.getModel()), 2003)->ticked);
    EXPECT_FALSE(rowWithId(rowsOf(fresh.getModel()), 2002)->ticked);
}

TEST(SettingsMenu, ChoicesReachTheSettingsAndOnlyARealChoiceNotifiesTheHost)
{
    EditorUnderTest t;
    ProcessorListener host(t.processor);
    // Read first, so that the test does not depend on the setting's default.
    const bool exportBefore = static_cast<bool>(t.presentation()["highQualityOnExport"]);
    // Item 5011 is a toggle: the same id switches the setting on and off, and each time counts as
    // a real choice.
    t.editor->handleMenuResult(5011);
    EXPECT_NE(static_cast<bool>(t.presentation()["highQualityOnExport"]), exportBefore);
    EXPECT_EQ(t.model().getHighQualityOnExport(), ! exportBefore);
    t.editor->handleMenuResult(5011);
    EXPECT_EQ(static_cast<bool>(t.presentation()["highQualityOnExport"]), exportBefore);
    EXPECT_EQ(host.nonParameterChanges, 2);

    // The id less 3000 is the quality mode. 3000 comes last so that mode 0 has to be set back from
    // mode 2.
    for (int id : { 3001, 3002, 3000 })
    {
        t.editor->handleMenuResult(id);
        EXPECT_EQ(t.model().getQualityMode(), id - 3000);
        EXPECT_TRUE(rowWithId(rowsOf(t.model()), id)->ticked);
    }

    t.editor->handleMenuResult(5021);
    // No tick or refresh is called here, so the choice itself has to bring the panel up to date.
    EXPECT_TRUE(t.panel().rackDark);
    EXPECT_TRUE(rowWithId(rowsOf(t.model()), 5021)->ticked);
    t.editor->handleMenuResult(5020);
    EXPECT_FALSE(t.panel().rackDark);

    // The choices above have already notified the host, so the count is compared with this value
    // and not with 0.
    const int notified = host.nonParameterChanges;
    const auto size = t.editor->getBounds();
    t.editor->handleMenuResult(0);
    EXPECT_EQ(host.nonParameterChanges, notified) << "dismissing the menu notifies nothing";
    EXPECT_EQ(t.editor->getBounds(), size);

    // The pages open over the panel.
    t.editor->handleMenuResult(5003);
    EXPECT_TRUE(t.editor->getOverlay().isVisible());
    EXPECT_EQ(t.editor->getOverlay().getPage(), 5003);
    // The overlay is still open on the first page, so this choice has to switch the page. Pages
    // are known by their menu ids.
    t.editor->handleMenuResult(5004);
    EXPECT_EQ(t.editor->getOverlay().getPage(), 5004);
}

TEST(SettingsMenu, EveryTextIsChineseWithLanguageOneAndEnglishOtherwise)
{
    TavrinProcessor processor(tavrinIdentity);
    auto& presentation = processor.getModel().getPresentation();
    presentation.setProperty("uiLanguage", 1, nullptr);
    // Listed in the order of collect, with section headers and sub-menu titles in their places.
    // The percentages read the same in both languages.
    const char* chinese[] = { "\xe9\x9f\xb3\xe8\xb4\xa8\xe4\xb8\x8e\xe5\xaf\xbc\xe5\x87\xba", // 音质与导出
                              "\xe9\x9f\xb3\xe8\xb4\xa8", "\xe4\xbd\x8e\xe5\xbb\xb6\xe8\xbf\x9f\xe6\xa8\xa1\xe5\xbc\x8f",
                              "\xe6\xa0\x87\xe5\x87\x86", "\xe9\xab\x98\xe9\x9f\xb3\xe8\xb4\xa8",
                              "\xe7\xa6\xbb\xe7\xba\xbf\xe5\xaf\xbc\xe5\x87\xba\xe6\x97\xb6\xe4\xbd\xbf\xe7\x94\xa8\xe9\xab\x98\xe9\x9f\xb3\xe8\xb4\xa8",
                              "\xe7\x95\x8c\xe9\x9d\xa2", "\xe7\x95\x8c\xe9\x9d\xa2\xe9\xa2\x9c\xe8\x89\xb2",
                              "\xe6\xb5\x85\xe8\x89\xb2", "\xe9\xbb\x91\xe8\x89\xb2", "\xe7\x95\x8c\xe9\x9d\xa2\xe5\xa4\xa7\xe5\xb0\x8f",
                              "75%", "100%", "125%", "150%", "\xe5\xb8\xae\xe5\x8a\xa9\xe4\xb8\x8e\xe4\xbf\xa1\xe6\x81\xaf",
                              "\xe6\x93\x8d\xe4\xbd\x9c\xe6\x8c\x87\xe5\xaf\xbc", "\xe8\xaf\xb4\xe6\x98\x8e\xe4\xb9\xa6 (PDF)",
                              "\xe6\x8f\x92\xe4\xbb\xb6\xe8\xaf\xa6\xe6\x83\x85" };
    const auto zh = rowsOf(processor.getModel());
    // Has to stop the test on a mismatch, because the loop runs over the menu's rows and a longer
    // menu would read past the array.
    ASSERT_EQ(zh.size(), std::size(chinese));
    for (size_t i = 0; i < zh.size(); ++i)
        EXPECT_EQ(zh[i].text, juce::String::fromUTF8(chinese[i])) << i;

    presentation.setProperty("uiLanguage", 2, nullptr);
    const char* english[] = { "PROCESSING & EXPORT", "QUALITY", "LOW LATENCY", "STANDARD", "HIGH QUALITY",
                              "HIGH QUALITY OFFLINE EXPORT", "INTERFACE", "INTERFACE COLOUR", "LIGHT", "BLACK",
                              "INTERFACE SIZE", "75%", "100%", "125%", "150%", "HELP & INFORMATION",
                              "GETTING STARTED", "USER MANUAL (PDF)", "PLUGIN DETAILS" };
    const auto en = rowsOf(processor.getModel());
    ASSERT_EQ(en.size(), std::size(english));
    for (size_t i = 0; i < en.size(); ++i)
        EXPECT_EQ(en[i].text, english[i]) << i;
    EXPECT_TRUE(en[0].header);
    // Low latency is listed first in its sub-menu although its id is 3001 and not the lowest, so
    // position and mode must not be mixed up.
    EXPECT_EQ(en[2].id, 3001);
}

// Both schemes are applied to the same object, dark and then light, so the second call has to
// replace the colours of the first.
TEST(SettingsMenu, TheLookColoursTheMenuForTheScheme)
{
    SettingsLook look;
    look.applyScheme(true);
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xff23242b));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colour(0xffffffff));
    look.applyScheme(false);
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xfff3f3f6));
    EXPECT_EQ(look.findColour(juce::PopupMenu::headerTextColourId), juce::Colour(0xff606373));
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 12.0f);
}

TEST(SettingsMenu, TheMenuOpensFromItsButtonAndAResultAfterTheEditorClosedGoesNowhere)
{
    EditorUnderTest t;
    t.panel().handleButton("menu");
    // Returns true if a menu was open, which shows that the button opened one.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // The menu's result arrives through the message loop, so the loop has to run for the dismissal
    // to be carried through before the menu is opened again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    t.panel().handleButton("menu");
    t.editor.reset(); // closes the menu; its late result must not reach the destroyed panel
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // False means that no menu was left open once the editor had gone.
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}

TEST(UserManual, TheMenuOpensTheManualBesideTheModuleFile)
{
    EditorUnderTest t;
    t.editor->handleMenuResult(5001);
    // Has to stop the test when the list is empty, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(t.openedDocuments.size(), 1u);
    const auto manual = t.openedDocuments.front();
    EXPECT_EQ(manual.getFileName(), "User-Manual.pdf");
    EXPECT_EQ(manual.getParentDirectory().getFileName(), "Resources");
    // Two levels up from the manual, past "Resources", lies the folder that holds the running
    // binary.
    EXPECT_EQ(manual.getParentDirectory().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory());
}

TEST(UserManual, ADocumentIsOpenedOnlyWhenItIsARegularFileWithItsPathAsOneArgument)
{
#if ! JUCE_LINUX
    GTEST_SKIP() << "the desktop's handler is started this way on Linux; Windows uses the shell's open verb";
#endif
    // createTempFile only picks an unused name, so the directory still has to be made.
    const auto dir = juce::File::createTempFile("manual");
    ASSERT_TRUE(dir.createDirectory());
    // A shell that parsed this name would split it at the space and run touch, leaving a file
    // "pwned". It has no slash, so it is still a single file name.
    const auto tricky = dir.getChildFile("a b;$(touch pwned)`x`'q\"&|*.pdf");
    ASSERT_TRUE(tricky.replaceWithText("%PDF-1.4\n"));

    std::vector<std::vector<std::string>> spawned;
    // Stands in for the process start: it keeps the argument list and reports success, so no
    // viewer opens.
    const documentOpener::Spawn record = [&](const std::vector<std::string>& argv) {
        spawned.push_back(argv);
        return true;
    };
    EXPECT_TRUE(documentOpener::openDocument(tricky, record));
    ASSERT_EQ(spawned.size(), 1u);
    // The program and one path: the space in the name must not split it into more arguments.
    ASSERT_EQ(spawned[0].size(), 2u);
    EXPECT_EQ(spawned[0][0], "xdg-open");
    EXPECT_EQ(spawned[0][1], tricky.getFullPathName().toStdString());

    EXPECT_FALSE(documentOpener::openDocument(dir.getChildFile("missing.pdf"), record));
    EXPECT_FALSE(documentOpener::openDocument(dir, record)) << "a directory";
    EXPECT_FALSE(documentOpener::openDocument(juce::File("/dev/null"), record)) << "a device";
    // Still one, so the three refusals came before anything was started.
    EXPECT_EQ(spawned.size(), 1u);

    // The real spawn starts a program by its path with the argument untouched and no shell.
    const auto script = dir.getChildFile("record-args");
    const auto out = dir.getChildFile("args.txt");
    // The script writes its argument count and its first argument to a file. The line ending is
    // given because JUCE writes "\r\n" by default, and a carriage return after /bin/sh would
    // become part of the interpreter's name.
    ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out.getFullPathName() + "'\n",
                                    false, false, "\n"));
    ASSERT_TRUE(script.setExecutePermission(true));
    ASSERT_TRUE(documentOpener::systemSpawn()({ script.getFullPathName().toStdString(), tricky.getFullPathName().toStdString() }));
    // The script may still be running when the spawn returns, so its output is awaited for up to
    // 200 x 10 ms = 2 s.
    for (int i = 0; i < 200 && ! out.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    // The shell creates the file before printf fills it, so seeing it does not yet mean that its
    // text is there.
    juce::Thread::sleep(20);
    const auto lines = juce::StringArray::fromLines(out.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], tricky.getFullPathName());
    // touch would write to the working directory, so that is checked below as well as the folder
    // of the document.
    EXPECT_FALSE(dir.getChildFile("pwned").exists());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    dir.deleteRecursively();
}

// A menu choice changes the model, and the processor takes it up when it processes its next block.
// The blocks are therefore played by hand: 512 samples at 48 kHz last 10.7 ms, so 40 of them cover
// about 0.43 s, enough for each change to finish.
TEST(SettingsMenu, EachQualitySettingReachesTheProcessorAtItsNextBlock)
{
    EditorUnderTest t;
    t.processor.setPlayConfigDetails(2, 2, 48000.0, 512);
    t.processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    const auto play = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            // processBlock works in place, so the last block's output has to be cleared to feed
            // silence again.
            block.clear();
            t.processor.processBlock(block, midi);
        }
    };
    play(4);
    ASSERT_EQ(t.processor.getCurrentQualityMode(), 0);

    // High quality: the next block starts the crossfade to the high-quality chain.
    t.editor->handleMenuResult(3002);
    play(1);
    EXPECT_TRUE(t.processor.isCrossfadingChains());
    play(40);
    EXPECT_TRUE(t.processor.isHighQualityChainHeard());

    // Low latency: the next block starts the 0.02 s fade, after which the mode switches.
    t.editor->handleMenuResult(3001);
    play(1);
    // The fade of 0.02 s is 960 samples, so one block of 512 ends in the middle of it.
    EXPECT_LT(t.processor.getTransitionGain(), 1.0f);
    play(40);
    EXPECT_EQ(t.processor.getCurrentQualityMode(), 1);

    // Offline export in high quality: a standard-mode offline render runs the high-quality chain.
    t.editor->handleMenuResult(3000);
    play(40);
    EXPECT_FALSE(t.processor.isHighQualityChainHeard());
    t.processor.setNonRealtime(true);
    // The expected mode is worked out from the setting instead of assuming its default. With the
    // toggle below, both states are covered.
    EXPECT_EQ(t.processor.effectiveQualityMode(), t.model().getHighQualityOnExport() ? 2 : 0);
    t.editor->handleMenuResult(5011);
    EXPECT_EQ(t.processor.effectiveQualityMode(), t.model().getHighQualityOnExport() ? 2 : 0);
    t.processor.releaseResources();
}
