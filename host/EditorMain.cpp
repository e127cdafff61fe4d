// quillo-tarvel-editor: the command-line host with its live editor window, which quillo-tarvel hands --editor
// over to.
#include "host/EditorSession.h"
#include "host/HostProgram.h"

int main(int argc, char** argv) { return runHostProgram(argc, argv, TARVEL_DEMO_CLIP, runEditorSession); }
