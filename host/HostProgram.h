#pragma once

#include <string>

// The command-line host's whole program: parses the command line, reads the input, runs the learn and
// render passes, writes the output, the state, the preset, the report and the picture (all or nothing),
// prints the summary and returns the exit code (0, or a HostError code). `demoClip` is the built-in demo
// clip processed when no input is given (empty when the build could not make it).
int runHostProgram(int argc, char** argv, const std::string& demoClip);
