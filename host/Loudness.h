#pragma once

#include "host/AudioFile.h"

// Integrated loudness of a whole file in LUFS (EBU R 128, libebur128), minus infinity for a file without a
// block above the gates. Mono is measured as one centre channel, as the plug-in's own meters do; stereo as
// left and right. Non-finite samples count as silence. Not real-time safe; any thread.
double integratedLoudness(const AudioData& audio);
