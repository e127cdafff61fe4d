#pragma once

#include "host/HostOptions.h"

#include <atomic>
#include <string>

// The live editor mode (--editor): a plug-in instance plays INPUT in a loop in real time (a clock paces the
// host blocks on an audio thread; the processed audio is not played back through a sound device) while its
// editor page shows in a WebKitGTK window, so the spectra, the curve, the learning overlay and the knobs
// work as in a DAW. Closing the window ends it, and so does `interrupted` (Ctrl-C in the terminal). The
// plug-in's diagnostic lines go to a log file that the host names before the window opens. Returns the exit
// code; throws HostError. Main thread (it becomes the editor thread).
int runEditorSession(const HostOptions& options, const std::string& inputPath, const std::atomic<bool>& interrupted);
