#pragma once

#include <string>

// Every test program runs with XDG_DATA_HOME pointing at a temporary folder of its own, made before main and
// removed at exit, so that nothing a test does (preferences, user presets) reaches the real user's folder.
// The path of that temporary folder; the plug-in's per-user folder is "<it>/QuilloTarvel".
const std::string& TestDataHome();
