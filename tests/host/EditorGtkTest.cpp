// The host's live editor mode end to end, under the virtual display of the web-engine tests: the window
// opens on an instance that plays the input, Ctrl-C closes it, the program ends cleanly, and the plug-in's
// diagnostic lines are in the log it named, not on its output.
#include "host/AudioFile.h"
#include "tests/support/ShellText.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <sys/wait.h>
#include <thread>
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

  // Ctrl-C once the page has loaded (its line is in the log), however long a busy machine takes to get there.
  const std::string command = ShellQuote(TARVEL_HOST_PROGRAM) + " --editor " + ShellQuote((dir / "in.wav").string()) +
                              " --log " + ShellQuote((dir / "editor.log").string()) + " >" +
                              ShellQuote((dir / "stdout.txt").string()) + " 2>" +
                              ShellQuote((dir / "stderr.txt").string());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  while (ReadWholeFile(dir / "editor.log").find("OnWebContentLoaded") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1)); // a few ticks of the live editor
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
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
