// tavrin-host: loads a VST3 bundle headless and prints, saves, loads or renders through it.
#include "EditorSession.h"
#include "FactoryInfo.h"
#include "HostedPlugin.h"
#include "Render.h"
#include "WindowsModuleInfo.h"

#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

using namespace tavrin::testhost;

namespace
{

// Written to stderr by run() for a bad command line. The ranges named here repeat the limits in
// readOptions() and screenshot(), so both must change together.
const char* usage =
    "usage:\n"
    "  tavrin-host info <bundle.vst3> [settings]\n"
    "      identity, buses, parameters, programs and the reported latency\n"
    "  tavrin-host save-state <bundle.vst3> <state-file> [settings]\n"
    "      writes the plug-in's state (after the settings) as its component stream\n"
    "  tavrin-host load-state <bundle.vst3> <state-file>\n"
    "      loads a state file and prints the state and the parameter values the plug-in then holds\n"
    "  tavrin-host render <bundle.vst3> <input.wav> <output.wav> [settings]\n"
    "      renders an audio file through the plug-in into a 32-bit float WAV\n"
    "  tavrin-host screenshot <bundle.vst3> <output.png> [settings] [editor settings]\n"
    "      opens the plug-in's editor (needs an X display, e.g. under xvfb-run) and writes a PNG of it\n"
    "settings:\n"
    "  --state <file>        load this state first\n"
    "  --program <0..11>     select a factory program\n"
    "  --quality <0|1|2>     standard, low latency, high quality (through the saved state)\n"
    "  --hq-export <0|1>     render offline in high quality (through the saved state)\n"
    "  --sample-rate <Hz>    processing rate (render: resamples the input; default its own)\n"
    "  --block-size <n>      largest block (default 512)\n"
    "  --offline             non-realtime processing, as in an offline bounce\n"
    "  --keep-latency        render: keep the plug-in's latency in the output\n"
    "editor settings (screenshot; delivered through the saved state):\n"
    "  --scale <s>           \"uiScale\" (0.615234375, 0.8203125, 1.025390625, 1.23046875: 75..150%)\n"
    "  --dark <0|1>          \"rackDark\": the BLACK colour scheme\n"
    "  --language <0|1>      \"uiLanguage\": 1 Chinese, 0 English\n"
    "  --page <5003|5004>    opens the plugin-details or getting-started page through the menu\n"
    "  --audio <clip.wav>    plays the clip in a loop on an audio thread while the editor is open\n"
    "  --wait <ms>           how long the editor runs before the picture (default 1500)\n";

// The command line split up but not yet checked for meaning: parse() fills it, run() checks the
// command and the number of positional arguments, and readInt() checks the numbers.
struct Arguments
{
    // The command comes first, then the bundle, then the files the command needs.
    std::vector<juce::String> positional;
    // Keyed by the option with its dashes. Flags hold "1", and a repeated option keeps its last
    // value.
    std::map<juce::String, juce::String> options;
    // False after an unknown option or one whose value is missing; run() then prints the usage.
    bool valid = true;
};

// Sorts the arguments into options with a value, flags and positional ones, so options may stand
// before, between or after the file names. It goes on after an error and only clears valid.
Arguments parse(int argc, char** argv)
{
    static const juce::StringArray withValue { "--state", "--program", "--quality", "--hq-export", "--sample-rate",
                                               "--block-size", "--scale", "--dark", "--language", "--page",
                                               "--audio", "--wait" };
    static const juce::StringArray flags { "--offline", "--keep-latency" };
    Arguments args;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::CharPointer_UTF8(argv[i]);
        if (withValue.contains(a))
        {
            // The next argument is taken as the value and skipped by the loop; an option at the
            // very end has none.
            if (i + 1 >= argc)
                args.valid = false;
            else
                args.options[a] = juce::CharPointer_UTF8(argv[++i]);
        }
        else if (flags.contains(a))
            args.options[a] = "1";
        else if (a.startsWith("--"))
            args.valid = false;
        else
            args.positional.push_back(a);
    }
    return args;
}

// An absent option succeeds and leaves out as it was, so the caller's default stands, such as -1
// for "keep". A bad value also leaves out alone, but prints the allowed range and returns false.
// For --program, "11" is accepted, while "12" and "1.5" are refused.
bool readInt(const Arguments& args, const char* name, int lo, int hi, int& out)
{
    const auto it = args.options.find(name);
    if (it == args.options.end())
        return true;
    const auto text = it->second.trim();
    if (text.isEmpty() || ! text.containsOnly("-0123456789") || text.getIntValue() < lo || text.getIntValue() > hi)
    {
        std::cerr << name << " wants a whole number from " << lo << " to " << hi << "\n";
        return false;
    }
    out = text.getIntValue();
    return true;
}

// Turns the settings into RenderOptions. Returns false if a number was refused; readInt() has then
// already printed the reason.
bool readOptions(const Arguments& args, RenderOptions& options)
{
    // A relative path counts from the working directory; an absolute one is used as it is.
    if (auto it = args.options.find("--state"); it != args.options.end())
        options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile(it->second);
    // readInt() needs an int while the option is a double. Without --sample-rate it stays 0, which
    // means the input file's rate for render and 48000 Hz for info and screenshot.
    int rate = 0;
    // The chain stops at the first bad value, so one message is printed even when several values
    // are wrong.
    const bool ok = readInt(args, "--program", 0, 11, options.program) && readInt(args, "--quality", 0, 2, options.qualityMode)
                    && readInt(args, "--hq-export", 0, 1, options.highQualityOnExport)
                    && readInt(args, "--sample-rate", 8000, 384000, rate)
                    && readInt(args, "--block-size", 1, 65536, options.blockSize);
    options.sampleRate = rate;
    options.offline = args.options.count("--offline") > 0;
    // The option is the reverse of the field: compensation is on unless --keep-latency is given.
    options.compensateLatency = args.options.count("--keep-latency") == 0;
    return ok;
}

juce::String quoted(const juce::String& s)
{
    return "\"" + s + "\"";
}

// For a stereo set this gives "Stereo (2 ch)"; a disabled bus has no channels to describe and
// gives "none".
juce::String describe(const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "none";
    return set.getDescription() + " (" + juce::String(set.size()) + " ch)";
}

// Prints what the bundle's factory says first, then what the loaded plug-in says about itself. An
// unreadable factory costs only its own lines: the error takes their place and the rest is still
// printed.
void printIdentity(HostedPlugin& plugin)
{
    juce::String error;
    if (auto factory = readFactoryInfo(plugin.getBundle(), error))
    {
        std::cout << "Factory      vendor " << quoted(factory->vendor) << ", url " << quoted(factory->url) << ", e-mail "
                  << quoted(factory->email) << ", flags " << factory->flags << ", " << factory->classes.size()
                  << " classes\n";
        for (size_t i = 0; i < factory->classes.size(); ++i)
        {
            const auto& c = factory->classes[i];
            std::cout << "Class " << i << "      " << quoted(c.category) << " " << quoted(c.name) << "\n"
                      << "             id " << classIdToString(c.cid) << ", sub-categories " << quoted(c.subCategories)
                      << ", vendor " << quoted(c.vendor) << ", version " << quoted(c.version) << ", SDK "
                      << quoted(c.sdkVersion) << ", flags " << c.classFlags << ", cardinality " << c.cardinality << "\n";
        }
    }
    else
    {
        std::cout << "Factory      " << error << "\n";
    }
   #if JUCE_WINDOWS
    // What Windows itself shows of the module file: its version block and the GUIDs of its classes.
    if (auto block = readVersionBlock(moduleBinaryOf(plugin.getBundle())))
        std::cout << "Version      company " << quoted(block->companyName) << ", description " << quoted(block->fileDescription)
                  << ", product " << quoted(block->productName) << ", file version " << quoted(block->fileVersion) << " ("
                  << block->fixedFileVersion << "), product version " << quoted(block->productVersion) << " ("
                  << block->fixedProductVersion << ")\n";
    else
        std::cout << "Version      none\n";
    // Read again because the first result ended with its if statement. A failure needs no message
    // here, since the first read has printed one.
    if (auto factory = readFactoryInfo(plugin.getBundle(), error))
        for (size_t i = 0; i < factory->classes.size(); ++i)
            std::cout << "GUID " << i << "       " << guidText(factory->classes[i].cid) << "\n";
   #endif

    const auto& d = plugin.getDescription();
    std::cout << "Plug-in      " << quoted(plugin.getName()) << " by " << quoted(d.manufacturerName) << ", version "
              << d.version << ", category " << quoted(d.category) << "\n";
    // All input buses are listed before the output buses. Enabled and disabled refer to the bus's
    // default, not to its present state.
    for (bool input : { true, false })
        for (auto& bus : plugin.getBuses(input))
            std::cout << (input ? "Input bus    " : "Output bus   ") << quoted(bus.name) << " "
                      << describe(bus.defaultLayout) << (bus.enabledByDefault ? ", enabled" : ", disabled") << "\n";
    std::cout << "MIDI         input " << (plugin.getInstance().acceptsMidi() ? "yes" : "no") << ", output "
              << (plugin.getInstance().producesMidi() ? "yes" : "no") << "\n";
    std::cout << "Tail         " << plugin.getTailLengthSeconds() << " s\n";
}

// Prints one table row per parameter. The full list also holds the bypass and program parameters,
// so the framework's share is the difference between the two sizes: 42 in all with 40 of the
// plug-in leaves 2.
void printParameters(HostedPlugin& plugin)
{
    const auto all = plugin.getParameters();
    const auto own = plugin.getPluginParameters();
    std::cout << "Parameters   " << own.size() << " of the plug-in, " << all.size() - own.size()
              << " of the framework (bypass, program)\n";
    std::cout << "    #  ID          Name                                     Unit  Min            Max            "
                 "Default        Steps       Automatable\n";
    for (auto& p : all)
    {
        // Marks the framework's two parameters in the name column, so that they are not taken for
        // the plug-in's own.
        const auto role = p.role == ParameterRole::bypass ? " [bypass]" : p.role == ParameterRole::program ? " [program]" : "";
        // Min and Max are the plug-in's texts for the normalised values 0 and 1. The default shows
        // its text and then the normalised number, such as "(0.5000)". Padding never shortens, so
        // a long name pushes its row to the right instead of being cut.
        std::cout << juce::String(p.index).paddedLeft(' ', 5) << "  " << p.id.paddedRight(' ', 11) << " "
                  << (p.name + role).paddedRight(' ', 40) << " " << p.label.paddedRight(' ', 5) << " "
                  << plugin.getParameterText(p.index, 0.0f).paddedRight(' ', 14) << " "
                  << plugin.getParameterText(p.index, 1.0f).paddedRight(' ', 14) << " "
                  << (plugin.getParameterText(p.index, p.defaultValue) + " (" + juce::String(p.defaultValue, 4) + ")")
                         .paddedRight(' ', 14)
                  << " " << juce::String(p.numSteps).paddedRight(' ', 11) << " " << (p.automatable ? "yes" : "no") << "\n";
    }
}

// Counts from 0, as --program does, so a listed number can be passed to that option.
void printPrograms(HostedPlugin& plugin)
{
    const auto names = plugin.getProgramNames();
    std::cout << "Programs     " << names.size() << ", current " << plugin.getCurrentProgram() << "\n";
    for (int i = 0; i < names.size(); ++i)
        std::cout << juce::String(i).paddedLeft(' ', 5) << "  " << names[i] << "\n";
}

// The value of every parameter as the host sees it: normalised (to the last bit) and as text.
void printParameterValues(HostedPlugin& plugin)
{
    const auto all = plugin.getParameters();
    std::cout << "Values       " << all.size() << " parameters\n";
    for (auto& p : all)
    {
        const float value = plugin.getParameter(p.index)->getValue();
        // Nine significant digits are enough to tell any two 32-bit floats apart; 0.1f prints as
        // 0.100000001. The separate stream keeps this precision from sticking to std::cout.
        std::ostringstream number;
        number << std::setprecision(9) << value;
        std::cout << juce::String(p.index).paddedLeft(' ', 5) << "  " << p.id.paddedRight(' ', 11) << " "
                  << juce::String(number.str()).paddedRight(' ', 12) << " " << plugin.getParameterText(p.index, value) << "\n";
    }
}

// The latency is read after a prepare, because it can depend on the rate, the block size and the
// offline mode. The channel count stays at ProcessSetup's default.
void printLatency(HostedPlugin& plugin, const RenderOptions& options)
{
    ProcessSetup setup;
    setup.sampleRate = options.sampleRate > 0.0 ? options.sampleRate : 48000.0;
    setup.maximumBlockSize = options.blockSize;
    setup.offline = options.offline;
    if (plugin.prepare(setup))
    {
        std::cout << "Latency      " << plugin.reportedLatencySamples() << " samples at " << setup.sampleRate << " Hz, "
                  << (setup.offline ? "offline" : "real time") << ", blocks of " << setup.maximumBlockSize << "\n";
        // Undoes the prepare above, so the plug-in is not left prepared for the output that
        // follows. A refused layout has nothing to release.
        plugin.release();
    }
    else
    {
        std::cout << "Latency      (stereo refused)\n";
    }
}

// Opens the editor with the editor settings, optionally plays a clip and opens a page, waits and
// writes the picture.
int screenshot(HostedPlugin& plugin, const Arguments& args, const RenderOptions& options, const juce::File& output)
{
    // An absent option gives an empty string, which the code below reads as "not given".
    const auto option = [&args](const char* name) {
        const auto it = args.options.find(name);
        return it == args.options.end() ? juce::String() : it->second.trim();
    };
    const std::pair<const char*, const char*> settings[] = { { "--scale", "uiScale" }, { "--dark", "rackDark" },
                                                             { "--language", "uiLanguage" } };
    // Only the options given are written, and this happens before the session opens the editor.
    // The first property the plug-in does not take ends the command.
    for (const auto& [flag, key] : settings)
        if (option(flag).isNotEmpty() && ! plugin.setPresentationProperty(key, option(flag)))
        {
            std::cerr << "tavrin-host: the plug-in's state has no presentation settings\n";
            return 1;
        }
    // Page 0 means that no page is opened; 1500 ms is the wait when --wait is absent.
    int page = 0, waitMs = 1500;
    // A bad number returns 2, as other usage errors do. The failures further down return 1.
    if (! readInt(args, "--page", 5003, 5004, page) || ! readInt(args, "--wait", 0, 600000, waitMs))
        return 2;

    ProcessSetup setup;
    setup.sampleRate = options.sampleRate > 0.0 ? options.sampleRate : 48000.0;
    setup.maximumBlockSize = options.blockSize;
    juce::AudioBuffer<float> clip;
    if (option("--audio").isNotEmpty())
    {
        juce::String error;
        double rate = 0.0;
        if (! readAudioFile(juce::File::getCurrentWorkingDirectory().getChildFile(option("--audio")), clip, rate, error))
        {
            std::cerr << "tavrin-host: " << error << "\n";
            return 1;
        }
        // The clip must match the processing rate or it would play at the wrong speed and pitch: a
        // 44100 Hz clip is converted to 48000 Hz unless --sample-rate says otherwise.
        clip = resample(clip, rate, setup.sampleRate);
        // A mono clip prepares one channel, a six-channel clip two. Without a clip the default
        // channel count stays.
        setup.channels = juce::jlimit(1, 2, clip.getNumChannels());
    }
    if (! plugin.prepare(setup))
    {
        std::cerr << "tavrin-host: the plug-in refused the layout\n";
        return 1;
    }
    // Stays null without a clip or with an empty one; the editor then runs with no audio. It is
    // declared after clip, which it plays from, and so is destroyed before it.
    std::unique_ptr<AudioRunner> audio;
    if (clip.getNumSamples() > 0)
        audio = std::make_unique<AudioRunner>(plugin, clip);

    int result = 0;
    {
        // The inner block ends the session, and with it the editor, before the audio stops and the
        // plug-in is released below.
        EditorSession session(plugin);
        if (! session.isOpen())
        {
            std::cerr << "tavrin-host: the editor could not be opened (is there an X display?)\n";
            result = 1;
        }
        else
        {
            if (page != 0)
            {
                // Through the menu, as a user opens the page: the menu button, then the item.
                session.click(session.panelPoint(1978.0f, 102.0f));
                // Lets the menu appear before the keys are sent; otherwise they could arrive while
                // it is not yet open.
                EditorSession::pump(300);
                // The item is reached by counting key presses: one Up for 5003, three for 5004,
                // then Return. The counts depend on the order of the menu's items, so a changed
                // menu needs new ones.
                for (int i = 0; i < (page == 5003 ? 1 : 3); ++i)
                    session.key("Up");
                session.key("Return");
            }
            // Keeps the editor running so that it, the chosen page and the playing clip have time
            // to show before the picture is taken.
            EditorSession::pump(waitMs);
            if (! session.capturePng(output))
            {
                std::cerr << "tavrin-host: cannot capture the editor into " << output.getFullPathName() << "\n";
                result = 1;
            }
            else
            {
                const auto view = session.viewBounds();
                std::cout << "Editor " << view.getWidth() << " x " << view.getHeight() << " written to "
                          << output.getFullPathName() << "\n";
            }
        }
    }
    // The audio thread uses the plug-in, so the runner must be gone before release(). Both steps
    // also run after a failed capture.
    audio.reset();
    plugin.release();
    return result;
}

// Prints the reason itself when loading fails, so the caller only has to test for null and return.
std::unique_ptr<HostedPlugin> loadPlugin(const juce::String& path)
{
    juce::String error;
    auto plugin = HostedPlugin::load(juce::File::getCurrentWorkingDirectory().getChildFile(path), error);
    if (plugin == nullptr)
        std::cerr << "tavrin-host: " << error << "\n";
    return plugin;
}

// Checks the command line, loads the plug-in, applies the settings and carries out one command.
// Returns 0 on success, 1 when the work fails and 2 when the command line is wrong.
int run(const Arguments& args)
{
    if (! args.valid || args.positional.empty())
    {
        std::cerr << usage;
        return 2;
    }
    const auto& command = args.positional[0];
    // The number of positional arguments, the command included: render needs itself, the bundle,
    // the input and the output, so 4. Zero marks an unknown command.
    const size_t wanted = command == "info" ? 2
                          : command == "render" ? 4
                          : (command == "save-state" || command == "load-state" || command == "screenshot") ? 3
                                                                                                          : 0;
    RenderOptions options;
    // Everything is checked before the plug-in is loaded, so a typing error costs no loading time.
    // A refused number prints its own message first and then the usage.
    if (wanted == 0 || args.positional.size() != wanted || ! readOptions(args, options))
    {
        std::cerr << usage;
        return 2;
    }

    auto plugin = loadPlugin(args.positional[1]);
    if (plugin == nullptr)
        return 1;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::String error;

    // This command shows what the file alone produces, so settings from the command line are
    // dropped, --state included. The defaults leave the program and the quality as the file sets
    // them.
    if (command == "load-state")
    {
        options = {};
        options.stateFile = cwd.getChildFile(args.positional[2]);
    }
    // The commands other than render need the settings in place before they print, save or open
    // the editor.
    if (command != "render" && ! applyRenderSettings(*plugin, options, error))
    {
        std::cerr << "tavrin-host: " << error << "\n";
        return 1;
    }

    if (command == "screenshot")
        return screenshot(*plugin, args, options, cwd.getChildFile(args.positional[2]));

    // The latency comes before the parameter list; its prepare is released again by then.
    if (command == "info")
    {
        std::cout << "Bundle       " << plugin->getBundle().getFullPathName() << "\n";
        printIdentity(*plugin);
        printLatency(*plugin, options);
        printParameters(*plugin);
        printPrograms(*plugin);
        return 0;
    }

    // Saves the state after the settings, so --program or --quality with this command produces a
    // state file that holds them.
    if (command == "save-state")
    {
        const auto file = cwd.getChildFile(args.positional[2]);
        // A failed write is reported and returns 1, so a script can notice it.
        if (! file.replaceWithData(plugin->getComponentState().getData(), plugin->getComponentState().getSize()))
        {
            std::cerr << "tavrin-host: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "State written to " << file.getFullPathName() << "\n";
        return 0;
    }

    if (command == "load-state")
    {
        std::cout << "Program      " << plugin->getCurrentProgram() << "\n";
        // A state that gives no XML is left out without an error; the program and the parameter
        // values are still printed.
        if (auto xml = plugin->getStateXml())
            std::cout << xml->toString() << "\n";
        printParameterValues(*plugin);
        return 0;
    }

    // render applies the settings itself
    const auto input = cwd.getChildFile(args.positional[2]);
    const auto output = cwd.getChildFile(args.positional[3]);
    // Filled by renderFile() and used only for the summary below, after success.
    RenderReport report;
    if (! renderFile(*plugin, input, output, options, report, error))
    {
        std::cerr << "tavrin-host: " << error << "\n";
        return 1;
    }
    // The rate and channel count come from the report, not from the options, where a rate of 0
    // would only mean "as the input".
    std::cout << "Rendered " << report.samples << " samples, " << report.channels << " channel(s) at "
              << report.sampleRate << " Hz through " << quoted(plugin->getName()) << " (latency "
              << report.latencySamples << " samples" << (options.compensateLatency ? ", compensated" : "") << ")\n"
              << "Output: " << output.getFullPathName() << "\n";
    return 0;
}

} // namespace

// The session is created first and destroyed last. The plug-in lives inside run(), so it is gone
// before the session ends. The result of run() becomes the exit code.
int main(int argc, char** argv)
{
    HostSession session;
    const auto args = parse(argc, argv);
    return run(args);
}
