// The host's live editor mode end to end, under the virtual display of the web-engine tests: the window
// opens on an instance that plays the input, Ctrl-C closes it, the program ends cleanly, and the plug-in's
// diagnostic lines are in the log it named, not on its output.
#include "host/AudioFile.h"
#include "tests/support/ShellText.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(HostEditor, PlaysLiveUntilClosedWithDiagnosticsInTheLog)
{
  const fs::path dir = fs::temp_directory_path() / ("tarvel-host-editor-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  AudioData input;
  input.sampleRate = 44100;
  input.channels.assign(2, std::vector<double>(4 * 44100));
  for (std::size_t i = 0; i < input.channels[0].size(); ++i)
    input.channels[0][i] = input.channels[1][i] =
        0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0) +
        0.1 * std::sin(2.0 * std::numbers::pi * 1330.0 * static_cast<double>(i) / 44100.0);
  writeAudioFile((dir / "in.wav").string(), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  // Ctrl-C after six seconds: the window has opened and the page has loaded by then.
  const std::string command =
      "timeout --preserve-status -s INT 6 " + ShellQuote(TARVEL_HOST_PROGRAM) + " --editor " +
      ShellQuote((dir / "in.wav").string()) + " --log " + ShellQuote((dir / "editor.log").string()) + " >" +
      ShellQuote((dir / "stdout.txt").string()) + " 2>" + ShellQuote((dir / "stderr.txt").string());
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(dir / "stderr.txt");
  const std::string out = ReadWholeFile(dir / "stdout.txt");
  EXPECT_NE(out.find("The plug-in's diagnostic lines go to " + (dir / "editor.log").string()), std::string::npos)
      << out;
  EXPECT_NE(out.find("Editor closed."), std::string::npos) << out;
  EXPECT_EQ(out.find("OnWebContentLoaded"), std::string::npos) << out;
  EXPECT_NE(ReadWholeFile(dir / "editor.log").find("OnWebContentLoaded"), std::string::npos);
  fs::remove_all(dir);
}
