#pragma once

#include <string>

// Every test program starts with a per-user data folder in which the plug-in's own folder does not exist yet,
// so that nothing a test does (preferences, user presets) reaches the real user's folder or an earlier run's:
// - Linux: XDG_DATA_HOME points at a temporary folder of the program's own, made before main and removed at
//   exit (TempUserFolderPosix.cpp);
// - Windows: the shell's local application-data folder, which only a private Wine prefix makes a test's own
//   (TempUserFolderWindows.cpp).
// The path of that data folder; the plug-in's per-user folder is "<it>/QuilloTarvel".
const std::string& TestDataHome();
