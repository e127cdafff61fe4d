// quillo-tarvel: the command-line host, the main job on Linux (scripts/run).
#include "host/HostError.h"
#include "host/HostProgram.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

int main(int argc, char** argv)
{
  EditorMode editor;
#if TARVEL_EDITOR_PROGRAM
  // --editor: the editor program beside this one takes the process over with the same command line. Only it
  // loads the web engine, whose libraries would otherwise make up a good part of a short file run.
  editor = [argv](const HostOptions&, const std::string&, const std::atomic<bool>&) -> int
  {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = (self.parent_path() / "quillo-tarvel-editor").string();
    execv(program.c_str(), argv);
    throw HostError(HostError::kUsage, "--editor: cannot start " + program + " (" + std::strerror(errno) + ")");
  };
#endif
  return runHostProgram(argc, argv, TARVEL_DEMO_CLIP, editor);
}
