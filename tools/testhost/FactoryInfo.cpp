/*
 * Reads what a VST3 module declares about itself by loading its binary and calling its exported
 * functions directly. Each of the two queries loads the module afresh, works through the factory,
 * and unloads it on return, so results are copied into plain values and every interface is
 * released before that. Class IDs travel as byte arrays, with helpers converting them from and to
 * four 32-bit words.
 */
#include "FactoryInfo.h"

#include "HostedPlugin.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>

namespace tavrin::testhost
{

namespace
{

using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

// The module binary, loaded and entered for the lifetime of this object.
class LoadedModule
{
public:
    explicit LoadedModule(const juce::File& bundle)
    {
        // A missing binary or a failed load leaves the factory null, which is how callers learn of
        // it.
        const auto binary = moduleBinaryOf(bundle);
        if (! binary.existsAsFile() || ! library.open(binary.getFullPathName()))
            return;
       #if JUCE_WINDOWS
        using EntryFunction = bool (*)();
        if (auto entry = reinterpret_cast<EntryFunction>(library.getFunction("InitDll")))
            entered = entry();
        exitName = "ExitDll";
       #else
        using EntryFunction = bool (*)(void*);
        // Outside Windows the entry function takes the library's native handle. It has to run
        // before the factory is requested.
        if (auto entry = reinterpret_cast<EntryFunction>(library.getFunction("ModuleEntry")))
            entered = entry(library.getNativeHandle());
        exitName = "ModuleExit";
       #endif
        if (auto get = reinterpret_cast<GetFactoryFunction>(library.getFunction("GetPluginFactory")))
            factory = get();
    }

    // The order matters: the factory's code lives in the library, so it is released first, then
    // the module's exit function runs, and the library closes last. Exit is called only if entry
    // reported success.
    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        using ExitFunction = bool (*)();
        if (entered)
            if (auto exit = reinterpret_cast<ExitFunction>(library.getFunction(exitName)))
                exit();
        library.close();
    }

    // Borrowed: this object holds the reference and releases it, so callers must not release the
    // pointer or keep it longer than the module.
    Steinberg::IPluginFactory* getFactory() const noexcept { return factory; }

private:
    juce::DynamicLibrary library;
    juce::String exitName;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

// The SDK's text fields are fixed-size arrays. Bounding the length by the capacity keeps the read
// inside a field that has no terminating zero.
juce::String fromChars(const char* text, size_t capacity)
{
    return juce::String::fromUTF8(text, static_cast<int>(strnlen(text, capacity)));
}

ClassId toClassId(const Steinberg::TUID tuid)
{
    // The size comes from cid because an array parameter is really a pointer, so sizeof tuid would
    // give the pointer's size.
    ClassId cid {};
    std::memcpy(cid.data(), tuid, cid.size());
    return cid;
}

} // namespace

// The error text is set only when no factory is found. If the factory refuses its general
// information, those fields keep their defaults and the classes are still read.
std::optional<FactoryInfo> readFactoryInfo(const juce::File& bundle, juce::String& error)
{
    LoadedModule module(bundle);
    auto* factory = module.getFactory();
    if (factory == nullptr)
    {
        error = "no VST3 factory in " + bundle.getFullPathName();
        return std::nullopt;
    }

    FactoryInfo info;
    Steinberg::PFactoryInfo factoryInfo;
    if (factory->getFactoryInfo(&factoryInfo) == Steinberg::kResultOk)
    {
        info.vendor = fromChars(factoryInfo.vendor, sizeof factoryInfo.vendor);
        info.url = fromChars(factoryInfo.url, sizeof factoryInfo.url);
        info.email = fromChars(factoryInfo.email, sizeof factoryInfo.email);
        info.flags = factoryInfo.flags;
    }

    // Stays null for a factory that offers only the basic interface. On success it holds its own
    // reference, released after the loop.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2));

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        FactoryClass c;
        Steinberg::PClassInfo2 info2;
        Steinberg::PClassInfo info1;
        // The richer class record is tried first, for each class separately. The fallback fills
        // just ID, cardinality, category and name.
        if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == Steinberg::kResultOk)
        {
            c.cid = toClassId(info2.cid);
            c.cardinality = info2.cardinality;
            c.category = fromChars(info2.category, sizeof info2.category);
            c.name = fromChars(info2.name, sizeof info2.name);
            c.classFlags = info2.classFlags;
            c.subCategories = fromChars(info2.subCategories, sizeof info2.subCategories);
            c.vendor = fromChars(info2.vendor, sizeof info2.vendor);
            c.version = fromChars(info2.version, sizeof info2.version);
            c.sdkVersion = fromChars(info2.sdkVersion, sizeof info2.sdkVersion);
        }
        else if (factory->getClassInfo(i, &info1) == Steinberg::kResultOk)
        {
            c.cid = toClassId(info1.cid);
            c.cardinality = info1.cardinality;
            c.category = fromChars(info1.category, sizeof info1.category);
            c.name = fromChars(info1.name, sizeof info1.name);
        }
        // Added even if neither record could be read, so positions in the list match the factory's
        // class indices.
        info.classes.push_back(c);
    }

    if (factory2 != nullptr)
        factory2->release();
    return info;
}

// Creates a real instance of the class and asks it for the interface. False can therefore also
// mean that the module did not load or the instance could not be created.
bool classAnswersInterface(const juce::File& bundle, const ClassId& cid, const ClassId& iid)
{
    LoadedModule module(bundle);
    auto* factory = module.getFactory();
    if (factory == nullptr)
        return false;

    Steinberg::TUID classTuid;
    Steinberg::TUID interfaceTuid;
    std::memcpy(classTuid, cid.data(), sizeof classTuid);
    std::memcpy(interfaceTuid, iid.data(), sizeof interfaceTuid);

    Steinberg::FUnknown* object = nullptr;
    if (factory->createInstance(classTuid, Steinberg::FUnknown::iid, reinterpret_cast<void**>(&object))
            != Steinberg::kResultOk
        || object == nullptr)
        return false;

    void* answer = nullptr;
    const bool answered = object->queryInterface(interfaceTuid, &answer) == Steinberg::kResultOk && answer != nullptr;
    // A successful query adds a reference of its own, so the answer and the object are each
    // released, both before the module unloads.
    if (answer != nullptr)
        static_cast<Steinberg::FUnknown*>(answer)->release();
    object->release();
    return answered;
}

ClassId classIdFromWords(uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4)
{
    // The SDK's byte order for an ID differs between Windows and other platforms. The macro
    // applies the right one, and FUID reverses it in classIdToString(), so the same words come
    // back.
    const Steinberg::TUID tuid = INLINE_UID(word1, word2, word3, word4);
    return toClassId(tuid);
}

juce::String classIdToString(const ClassId& cid)
{
    Steinberg::TUID tuid;
    std::memcpy(tuid, cid.data(), sizeof tuid);
    const auto fuid = Steinberg::FUID::fromTUID(tuid);
    juce::String text;
    // Each word is padded to eight digits, so 0x1A2B prints as 00001A2B. Widening the unsigned
    // word to 64 bits keeps a set top bit from being read as a sign.
    for (auto word : { fuid.getLong1(), fuid.getLong2(), fuid.getLong3(), fuid.getLong4() })
        text << (text.isEmpty() ? "" : " ") << juce::String::toHexString(static_cast<juce::int64>(word)).toUpperCase().paddedLeft('0', 8);
    return text;
}

} // namespace tavrin::testhost
