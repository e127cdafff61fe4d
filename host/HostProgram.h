#pragma once

#include "host/HostOptions.h"

#include <atomic>
#include <functional>
#include <string>

// How --editor is carried out, given the options, the input to play and the interruption flag; returns the exit
// code. The editor program runs the live editor itself; the main program hands over to the editor program, so
// that a file run does not load the web engine. Empty in a build without an editor window.
using EditorMode =
    std::function<int(const HostOptions& options, const std::string& input, const std::atomic<bool>& interrupted)>;

// The command-line host's whole program: parses the command line, reads the input, runs the learn and
// render passes, writes the output, the state, the preset, the report and the picture under temporary names,
// prints the summary, renames the results into place (all or nothing: a summary that cannot be written keeps
// none) and returns the exit code (0, or a HostError code). `demoClip` is the built-in demo clip processed
// when no input is given (empty when the build could not make it).
int runHostProgram(int argc, char** argv, const std::string& demoClip, const EditorMode& editor);
