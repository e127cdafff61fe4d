// quillo-tarvel: the command-line host, the main job on Linux (scripts/run).
#include "host/HostProgram.h"

int main(int argc, char** argv) { return runHostProgram(argc, argv, TARVEL_DEMO_CLIP); }
