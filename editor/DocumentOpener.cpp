/*
 * Checks that a path is a regular file and hands it to the desktop's default handler. On Windows,
 * openDocument calls the shell directly; elsewhere it builds an argument vector and passes it to
 * the spawn function it was given. The default spawn resolves the program name and prepares its
 * arguments before it forks, because the child of a threaded process may not allocate memory.
 */
#include "DocumentOpener.h"

#include <cerrno>
#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <sys/stat.h>
 #include <sys/types.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace documentOpener
{
namespace
{
#if ! JUCE_WINDOWS
// The program file for argv[0], searched on the PATH before forking (the child only calls
// fork, execv and _exit).
std::string resolveOnPath(const std::string& program)
{
    // A name with a slash is already a path and is returned without a search or a check.
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    const juce::StringArray dirs = juce::StringArray::fromTokens(path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (const auto& dir : dirs)
    {
        // An empty entry, as in "/usr/bin::/bin", conventionally means the current directory; it
        // is skipped, so that directory is not searched for it.
        if (dir.isEmpty())
            continue;
        const auto candidate = juce::File(dir).getChildFile(juce::String(program));
        if (candidate.existsAsFile() && candidate.hasReadAccess() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName().toStdString();
    }
    return {};
}
#endif
} // namespace

Spawn systemSpawn()
{
    return [](const std::vector<std::string>& argv) -> bool {
#if JUCE_WINDOWS
        juce::ignoreUnused(argv);
        return false;
#else
        if (argv.empty())
            return false;
        const std::string program = resolveOnPath(argv[0]);
        if (program.empty())
            return false;
        // These pointers borrow the strings in argv, which outlive the call. execv needs the
        // closing null and does not write to the strings, hence the const_cast.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        // Fork twice so that the opened program is not our child: nothing is left to reap
        // when it ends, and we never wait for it.
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0)
        {
            if (::fork() == 0)
            {
                ::setsid();
                ::execv(program.c_str(), args.data());
            }
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return true;
#endif
    };
}

std::vector<std::string> openCommandFor(const juce::File& document)
{
#if JUCE_MAC
    return { "open", document.getFullPathName().toStdString() };
#else
    return { "xdg-open", document.getFullPathName().toStdString() };
#endif
}

bool isRegularFile(const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info {};
    // existsAsFile would also accept devices and pipes, so the file type is tested here.
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

bool openDocument(const juce::File& document, const Spawn& spawn)
{
    if (! isRegularFile(document))
        return false;
#if JUCE_WINDOWS
    juce::ignoreUnused(spawn);
    const auto result = ::ShellExecuteW(nullptr, L"open", document.getFullPathName().toWideCharPointer(), nullptr,
                                        nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
#else
    // An empty std::function throws when called, so it is tested first and counts as a failure.
    return spawn && spawn(openCommandFor(document));
#endif
}
} // namespace documentOpener
