#pragma once

// Opens a document (the user manual) with the desktop's default application, without a shell:
// the path is handed over as one argument, so no character in it can change what runs. Only a
// regular file is opened; anything else (missing, a directory, a device) is ignored.
//
// Threads: message thread. Returns at once; the opened application runs on its own.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace documentOpener
{
// Starts a program from an argument vector (argv[0] is the program, found on the PATH); true
// when it was started. The default one spawns without a shell and does not wait for the program.
using Spawn = std::function<bool(const std::vector<std::string>& argv)>;

Spawn systemSpawn();

// The argument vector that opens a document with the desktop's default handler.
std::vector<std::string> openCommandFor(const juce::File& document);

// True when the path names a regular file (after following links).
bool isRegularFile(const juce::File& file);

// Opens the document when it is a regular file; false (and nothing started) otherwise. On
// Windows the shell's "open" verb is used on the document itself and spawn is not called.
bool openDocument(const juce::File& document, const Spawn& spawn = systemSpawn());
} // namespace documentOpener
