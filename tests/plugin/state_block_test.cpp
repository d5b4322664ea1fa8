// Blocks a host may hand to setStateInformation that are not saved states: truncated, foreign,
// oversized, malformed or random bytes change nothing and never crash.
#include "plugin_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace
{

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first whatever the machine's byte order, so 0x21324356 becomes 56 43 32
// 21.
void appendInt(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A block with the given magic, length field and text, with or without the trailing zero.
Bytes makeBlock(const std::string& text, uint32_t magic = 0x21324356, int64_t length = -1, bool terminated = true)
{
    // The layout is four bytes of magic, four of length, then the text from offset 8. A negative
    // length stands for the real text size, which excludes the trailing zero. The parameter is 64
    // bits wide so that 0x80000010 arrives as a positive number and is written as given instead of
    // being taken for that default.
    Bytes bytes;
    appendInt(bytes, magic);
    appendInt(bytes, static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(text.size()) : length));
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

// A state that differs from the defaults in every part, so that a block which changed anything
// would show.
const std::string changedState =
    "<tavrinState hostFactoryProgram=\"6\" activeAB=\"1\"><PARAM id=\"mix\" value=\"12.0\"/>"
    "<PARAM id=\"air\" value=\"-40.0\"/><Presentation qualityMode=\"2\" moduleOrder=\"1099528536836\"/>"
    "<BankA body=\"20.0\"/></tavrinState>";

// Every test starts from a model moved away from its defaults and a saved copy of it. A load that
// resets the model therefore shows up just as one that applies the block does.
class StateBlock : public tavrin::test::ProcessorTest
{
protected:
    void SetUp() override
    {
        model.applyFactoryProgram(4);
        model.selectBank(1);
        model.setParameterValue("air", 31.4f, true);
        model.setModuleOrder({ 3, 1, 4, 0, 2 });
        model.getPresentation().setProperty("qualityMode", 1, nullptr);
        // The baseline has to be taken last, since any change after it would make every later
        // comparison fail.
        before = save();
    }

    // States are compared as whole serialised blocks, by size and content, so saving an untouched
    // model twice must give identical bytes.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        return block;
    }

    // For an empty vector data() may be null, so the "Empty" case can pass a null pointer with
    // size 0.
    void load(const Bytes& bytes) { processor->setStateInformation(bytes.data(), static_cast<int>(bytes.size())); }

    void expectUnchanged(const std::string& what)
    {
        // The byte comparison covers what is saved. The two getters below are checked as well, so
        // that the values the model reports agree with it.
        EXPECT_EQ(save(), before) << what;
        EXPECT_EQ(model.getQualityMode(), 1) << what;
        EXPECT_EQ(model.getModuleOrder(), (ModuleOrder { 3, 1, 4, 0, 2 })) << what;
    }

    // What must hold after any block at all.
    void expectConsistent(const std::string& what)
    {
        // Unlike expectUnchanged this allows new values, provided that each parameter is finite
        // and within the limits of its own table row. The finite test is stated separately to make
        // NaN and infinity explicit.
        for (int i = 0; i < parameterCount; ++i)
        {
            const auto& row = parameterInfoTable[static_cast<size_t>(i)];
            const float v = model.getParameter(i)->getPlainValue();
            ASSERT_TRUE(std::isfinite(v) && v >= row.minValue && v <= row.maxValue) << row.paramID << " " << what;
        }
        // Stored bank values are only required to be finite here, while the range check above
        // applies to the live parameters.
        for (int b = 0; b < 2; ++b)
            for (float v : model.getBank(b))
                ASSERT_TRUE(std::isfinite(v)) << what;
        ASSERT_TRUE(model.getQualityMode() >= 0 && model.getQualityMode() <= 2) << what;
        ASSERT_TRUE(model.getCurrentProgram() >= 0 && model.getCurrentProgram() <= 11) << what;
        ASSERT_TRUE(model.getActiveBank() == 0 || model.getActiveBank() == 1) << what;
        // Sorting a copy tests for a permutation: { 4, 0, 1, 2, 3 } sorts to 0 to 4 and passes,
        // whereas a repeated 0 leaves another index missing and fails.
        auto order = model.getModuleOrder();
        std::sort(order.begin(), order.end());
        ASSERT_EQ(order, (ModuleOrder { 0, 1, 2, 3, 4 })) << what;
    }

    juce::MemoryBlock before;
};

// The block is held as a function, so the large ones are built when their test runs and not when
// the table is registered.
struct BadBlockCase
{
    const char* name;
    std::function<Bytes()> make;
};

class StateBlockRejects : public StateBlock, public ::testing::WithParamInterface<BadBlockCase>
{
};

TEST_P(StateBlockRejects, WithoutChangingAnything)
{
    load(GetParam().make());
    expectUnchanged(GetParam().name);
}

// Most rows damage changedState in one respect, so a rejection can be traced to that respect.
// 0x80000010 is negative when read as a signed 32-bit number, and 0x7FFFFFFF may overflow if the
// header size is added to it. Cutting 14 characters removes exactly "</tavrinState>". The final
// 0xF0 announces a four-byte UTF-8 character with neither further bytes nor a trailing zero behind
// it, so a decoder that trusts it would read past the block.
INSTANTIATE_TEST_SUITE_P(
    Table, StateBlockRejects,
    ::testing::Values(
        BadBlockCase { "Empty", [] { return Bytes(); } },
        BadBlockCase { "HeaderOnly",
                       [] {
                           // Only the header is left, but its length field still claims the full
                           // text.
                           auto block = makeBlock(changedState);
                           block.resize(8);
                           return block;
                       } },
        BadBlockCase { "LengthZero", [] { return makeBlock(changedState, 0x21324356, 0); } },
        BadBlockCase { "OtherMagic", [] { return makeBlock(changedState, 0x21334356); } },
        BadBlockCase { "LengthWithTopBitSet", [] { return makeBlock(changedState, 0x21324356, 0x80000010); } },
        BadBlockCase { "LengthBeyondTheBlock", [] { return makeBlock(changedState, 0x21324356, static_cast<int64_t>(changedState.size()) + 100); } },
        BadBlockCase { "LengthOfTheLargestInt", [] { return makeBlock(changedState, 0x21324356, 0x7FFFFFFF); } },
        BadBlockCase { "TextNotXml", [] { return makeBlock("these bytes are not a document"); } },
        BadBlockCase { "ForeignRoot", [] { return makeBlock("<someoneElsesState hostFactoryProgram=\"3\"><PARAM id=\"mix\" value=\"1\"/></someoneElsesState>"); } },
        BadBlockCase { "UnclosedRoot", [] { return makeBlock(changedState.substr(0, changedState.size() - 14)); } },
        BadBlockCase { "InvalidUtf8",
                       [] {
                           auto text = changedState;
                           // 0xFF never occurs in valid UTF-8. It replaces the 1 of the "mix"
                           // value, inside a document that is otherwise well formed.
                           text[text.find("12.0")] = static_cast<char>(0xFF);
                           return makeBlock(text);
                       } },
        BadBlockCase { "LeadByteAtTheVeryEnd",
                       [] { return makeBlock(changedState + static_cast<char>(0xF0), 0x21324356, -1, false); } },
        BadBlockCase { "DeeplyNestedElements",
                       [] {
                           // None of the 400000 elements is closed, and a parser that recurses
                           // once per level could run out of stack. The text is about 1.2 MB, well
                           // below the padding used in the next case, so depth is tested apart
                           // from that size.
                           std::string text = "<tavrinState hostFactoryProgram=\"6\">";
                           for (int i = 0; i < 400000; ++i)
                               text += "<a>";
                           return makeBlock(text);
                       } },
        BadBlockCase { "OversizedDocument",
                       [] {
                           // The padding is a proper attribute of 5 MiB placed before activeAB, so
                           // the document stays well formed and stands out only by its size.
                           auto text = changedState;
                           text.insert(text.find("activeAB"), "padding=\"" + std::string(5 * 1024 * 1024, 'x') + "\" ");
                           return makeBlock(text);
                       } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateBlock, AcceptsTheChangedStateItself)
{
    // The rejections above are of the damage, not of the document they start from.
    load(makeBlock(changedState));
    EXPECT_NE(save(), before);
    EXPECT_EQ(plain("mix"), 12.0f);
    EXPECT_EQ(model.getCurrentProgram(), 6);
    EXPECT_EQ(model.getQualityMode(), 2);
}

TEST_F(StateBlock, ASavedBlockCutShortAtAnyLengthChangesNothing)
{
    juce::MemoryBlock saved;
    {
        // Another processor with a different program makes the block, so a cut that was accepted
        // would differ from the baseline. The MemoryBlock keeps the bytes after that processor is
        // gone.
        TavrinProcessor other(tavrinIdentity);
        other.getModel().applyFactoryProgram(10);
        other.getStateInformation(saved);
    }
    const auto* bytes = static_cast<const uint8_t*>(saved.getData());
    // The longest cut leaves out two bytes: a block of 100 is tried up to length 98. Dropping only
    // the last byte would take away just the trailing zero and leave the document whole.
    for (size_t length = 0; length + 1 < saved.getSize(); ++length)
    {
        load(Bytes(bytes, bytes + length));
        ASSERT_EQ(save(), before) << "cut at " << length;
    }
}

TEST_F(StateBlock, ADocumentCutShortWithAMatchingLengthChangesNothing)
{
    // The length field agrees with the cut, so only the document itself is incomplete.
    for (size_t length = 1; length < changedState.size(); ++length)
    {
        // Lengths run from one character to all but the last, so even a root tag lacking only its
        // final ">" must be refused.
        load(makeBlock(changedState.substr(0, length)));
        ASSERT_EQ(save(), before) << "cut at " << length << ": " << changedState.substr(0, length);
    }
}

TEST_F(StateBlock, RandomBlocksChangeNothing)
{
    // The generator's raw sequence is the same on every platform for a given seed, but the
    // standard leaves the distributions to each library, so a failing round may not repeat
    // elsewhere.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string markup = "<>/=\" ?!abcdePARMtavrinStte0123456789.";
    std::uniform_int_distribution<size_t> markupChar(0, markup.size() - 1);

    // The remainder of the round picks the kind of block, which gives 1000 of each. As none may
    // change anything, one baseline serves all rounds.
    for (int round = 0; round < 3000; ++round)
    {
        const size_t size = std::uniform_int_distribution<size_t>(0, 2048)(random);
        Bytes bytes;
        switch (round % 3)
        {
            case 0: // noise
                for (size_t i = 0; i < size; ++i)
                    bytes.push_back(static_cast<uint8_t>(byte(random)));
                break;
            case 1: // the right magic, a random length, noise
                appendInt(bytes, 0x21324356);
                // The length is drawn from the full 32 bits while at most 2048 bytes follow, so it
                // nearly always claims more than is there.
                appendInt(bytes, static_cast<uint32_t>(random()));
                for (size_t i = 0; i < size; ++i)
                    bytes.push_back(static_cast<uint8_t>(byte(random)));
                break;
            default: // a well-formed header around random markup-like text
            {
                std::string text;
                for (size_t i = 0; i < size; ++i)
                    text += markup[markupChar(random)];
                // The header is correct here, so the text gets as far as the XML parser instead of
                // being stopped by the length check.
                bytes = makeBlock(text);
                break;
            }
        }
        load(bytes);
        ASSERT_EQ(save(), before) << "round " << round;
    }
}

TEST_F(StateBlock, DamagedSavedStatesNeverLeaveTheModelInconsistent)
{
    // Flipped bytes may still form a valid state (a changed digit is a changed value), so what
    // must hold is consistency: finite values in range, valid indices and order.
    juce::MemoryBlock saved;
    {
        TavrinProcessor other(tavrinIdentity);
        other.getModel().applyFactoryProgram(3);
        // A reordered module list gives the saved state an order other than plain 0 to 4 for the
        // edits to damage.
        other.getModel().setModuleOrder({ 4, 0, 1, 2, 3 });
        other.getStateInformation(saved);
    }
    const auto* original = static_cast<const uint8_t*>(saved.getData());
    std::mt19937 random(77);
    // The set favours edits that can survive parsing: signs, exponents, digits and the letters of
    // "nan" and "inf". The markup characters and 0xFF break the document itself.
    const std::string replacements = "-.e0123456789nNaAiIfF<>/\"= x\xff";
    for (int round = 0; round < 1500; ++round)
    {
        Bytes bytes(original, original + saved.getSize());
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // Positions run from 8 to size - 2, which is 8 to 98 in a block of 100. The header and
            // the last byte stay intact, so the damage always falls in the document.
            const size_t at = 8 + random() % (bytes.size() - 9);
            bytes[at] = static_cast<uint8_t>(replacements[random() % replacements.size()]);
        }
        // The model is not reset between rounds, so accepted values build up and each block is
        // loaded on top of whatever earlier ones left.
        load(bytes);
        expectConsistent("round " + std::to_string(round));
        // A failed ASSERT in expectConsistent returns only from that helper. Without this check
        // the loop would carry on and repeat the failure for the remaining rounds.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
