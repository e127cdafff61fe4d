/*
 * Runs the live editor. runEditorSession reads the input and any state or preset, opens GTK,
 * announces the log, redirects diagnostics and configures a HostDriver and its parameters. It then
 * runs a window while a LoopPlayer feeds the driver from its own thread. LoopPlayer repeats copy
 * block, Process, sleep until the next deadline, until its destructor sets mStop.
 */
#include "host/EditorSession.h"

#include "host/AudioFile.h"
#include "host/AutoEqRun.h"
#include "host/DiagnosticsLog.h"
#include "host/HostError.h"
#include "host/HostedQuilloTarvel.h"
#include "platform/HostDriver.h"
#include "platform/webview/gtk/GtkEditorWindow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

LoopPlayer::LoopPlayer(HostDriver& driver, const AudioData& input, int blockSize)
    : mDriver(driver), mInput(input), mBlockSize(blockSize),
      mIn(input.channels.size(), std::vector<double>(static_cast<std::size_t>(blockSize))),
      mOut(input.channels.size(), std::vector<double>(static_cast<std::size_t>(blockSize))), mThread([this] { run(); })
{
}

LoopPlayer::~LoopPlayer()
{
  mStop.store(true);
  mThread.join();
}

void LoopPlayer::run()
{
  using Clock = std::chrono::steady_clock;
  // One block's duration: 512 frames at 48000 Hz is about 10.7 ms.
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(mBlockSize) / mInput.sampleRate));
  const int nch = mInput.numChannels();
  const std::int64_t length = mInput.numFrames();
  // Two channel pointers are always passed; for mono both name the same buffer.
  const double* in[2] = {mIn[0].data(), mIn[static_cast<std::size_t>(nch - 1)].data()};
  double* out[2] = {mOut[0].data(), mOut[static_cast<std::size_t>(nch - 1)].data()};
  std::int64_t pos = 0;
  auto next = Clock::now();
  while (!mStop.load())
  {
    // The modulo wraps a block that crosses the end: with 1000 frames, a block of 512 and pos 512,
    // i = 488 reads frame 0.
    for (int ch = 0; ch < nch; ++ch)
      for (int i = 0; i < mBlockSize; ++i)
        mIn[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
            mInput.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>((pos + i) % length)];
    mDriver.Process(in, out, mBlockSize);
    pos = (pos + mBlockSize) % length;
    // Deadlines step from the previous deadline rather than from now, so small sleep overshoots do
    // not accumulate.
    next += period;
    const auto now = Clock::now();
    // A machine that fell behind by more than a second (suspended, overloaded) starts the clock afresh
    // instead of rushing through the missed blocks.
    if (now - next > std::chrono::seconds(1))
      next = now;
    std::this_thread::sleep_until(next);
  }
}

int runEditorSession(const HostOptions& o, const std::string& inputPath, const std::atomic<bool>& interrupted)
{
  // Input files are read and checked before GTK and the log, so their errors reach the terminal.
  const AudioData input = readAudioFile(inputPath);
  StateSource source;
  if (!o.stateIn.empty())
    source = checkStateFile(o.stateIn);
  else if (!o.presetIn.empty())
    source = checkPresetFile(o.presetIn);

  std::string error;
  if (!InitGtk(&error))
    throw HostError(HostError::kUsage, "--editor needs a display for its window (" + error + ")");

  const std::string logPath = o.log.empty() ? DiagnosticsLog::defaultPath() : o.log;
  // Printed and flushed while descriptor 1 still reaches the terminal; from the log's construction
  // on, it goes to the file.
  std::printf("Editor: playing %s in a loop (%d Hz, %s, %.1f s); close the window to end.\n"
              "The plug-in's diagnostic lines go to %s\n",
              inputPath.c_str(), input.sampleRate, input.numChannels() == 1 ? "mono" : "stereo", input.seconds(),
              logPath.c_str());
  std::fflush(stdout);
  DiagnosticsLog log(logPath);

  GtkEditorWindowRequests windowRequests;
  HostDriver driver(&HostedQuilloTarvel::Create, &windowRequests);
  if (!driver.SetChannels(input.numChannels(), input.numChannels()) ||
      !driver.SetupProcessing(input.sampleRate, o.blockSize))
    throw HostError(HostError::kProcessing, "the plug-in refused the input's rate or channels");
  // A SetState result below 1 counts as a refusal.
  if (source.kind == StateSource::Kind::kState && driver.SetState(source.bytes, 0) < 1)
    throw HostError(HostError::kInput, o.stateIn + ": the plug-in refused the state");
  if (source.kind == StateSource::Kind::kPreset && !driver.LoadProgramFile(o.presetIn))
    throw HostError(HostError::kInput, o.presetIn + ": the plug-in refused the preset");
  // Applied after the state and preset, so given options override restored values; the two flags
  // are only ever switched on here.
  const auto set = [&driver](int idx, double value) { driver.SetParameterPlain(idx, value); };
  if (o.corrective)
    set(0, *o.corrective);
  if (o.tonal)
    set(1, *o.tonal);
  if (o.brightness)
    set(2, *o.brightness);
  if (o.vshape)
    set(3, *o.vshape);
  if (o.constantLoudness)
    set(4, 1.0);
  if (o.bypass)
    set(5, 1.0);

  {
    // Inner scope: locals die in reverse order, so the player stops and joins first, then the
    // window goes, while the driver outlives both.
    GtkEditorWindow window(driver, windowRequests,
                           "QuilloTarvel  " + std::filesystem::path(inputPath).filename().string());
    LoopPlayer player(driver, input, o.blockSize);
    // Returns once the window closes or the predicate sees an interrupt.
    window.Run([&interrupted] { return interrupted.load(); });
    // The player stops (and joins) before the window and the driver go.
  }
  // log.out() still reaches the terminal while the redirect lasts.
  std::fprintf(log.out(), "Editor closed.\n");
  return 0;
}
