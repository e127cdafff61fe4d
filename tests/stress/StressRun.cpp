#include "tests/stress/StressRun.h"

#include "platform/Base64.h"
#include "platform/HostDriver.h"
#include "platform/MessageTag.h"
#include "platform/webview/RecordingWebViewHost.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace Stress
{
namespace
{
using Clock = std::chrono::steady_clock;

// Faults found by any thread, a few of each kind: a broken run would otherwise print millions of lines.
class FaultLog
{
public:
  void Add(const std::string& kind, const std::string& text)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (++mCounts[kind] <= kPerKind)
      mFaults.push_back(kind + ": " + text);
    else if (mCounts[kind] == kPerKind + 1)
      mFaults.push_back(kind + ": (more left out)");
  }
  std::vector<std::string> Take()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::move(mFaults);
  }

private:
  static constexpr int kPerKind = 40;
  std::mutex mMutex;
  std::map<std::string, int> mCounts;
  std::vector<std::string> mFaults;
};

// A thread's heartbeat for the watchdog.
struct Progress
{
  explicit Progress(const char* threadName) : name(threadName) {}
  const char* name;
  std::atomic<std::int64_t> beats{0};
  std::atomic<bool> idle{false}; // waiting on purpose (a thread that has finished its work)
};

// Aborts the process when a thread's heartbeat stands still for the limit: a deadlock would otherwise hang
// the test run until its outer timeout, without saying where.
class Watchdog
{
public:
  Watchdog(std::vector<Progress*> threads, std::chrono::seconds limit)
      : mThreads(std::move(threads)), mLimit(limit), mThread([this] { Watch(); })
  {
  }
  ~Watchdog()
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mWake.notify_all();
    mThread.join();
  }

private:
  void Watch()
  {
    std::vector<std::int64_t> last(mThreads.size(), -1);
    std::vector<Clock::time_point> since(mThreads.size(), Clock::now());
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return mStop; }))
    {
      for (std::size_t i = 0; i < mThreads.size(); ++i)
      {
        const std::int64_t beats = mThreads[i]->beats.load();
        if (beats != last[i] || mThreads[i]->idle.load())
        {
          last[i] = beats;
          since[i] = Clock::now();
        }
        else if (Clock::now() - since[i] > mLimit)
        {
          std::fprintf(stderr, "stress: watchdog: the %s thread made no progress for %lld s: deadlock\n",
                       mThreads[i]->name, static_cast<long long>(mLimit.count()));
          std::fflush(stderr);
          std::abort();
        }
      }
    }
  }

  std::vector<Progress*> mThreads;
  std::chrono::seconds mLimit;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
  std::thread mThread;
};

// Makes the host's input signal, block after block, continuous across blocks.
class Signal
{
public:
  Signal(Input input, double rate, std::uint32_t seed) : mInput(input), mRate(rate), mRandom(seed) {}

  template <typename T> void Fill(T* const* channels, int nChannels, int nFrames)
  {
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::uniform_int_distribution<int> rare(0, 2999);
    for (int i = 0; i < nFrames; ++i, ++mFrame)
    {
      const double t = static_cast<double>(mFrame) / mRate;
      for (int ch = 0; ch < nChannels; ++ch)
      {
        double v = 0.0;
        switch (mInput)
        {
        case Input::kSilence:
          break;
        case Input::kNoise:
          v = noise(mRandom);
          break;
        case Input::kSines:
          // Low, middle and near the top of the band, each well below full scale.
          v = 0.3 * std::sin(2.0 * M_PI * 110.0 * t) + 0.2 * std::sin(2.0 * M_PI * (1000.0 + 7.0 * ch) * t) +
              0.1 * std::sin(2.0 * M_PI * 0.45 * mRate * t);
          break;
        case Input::kDenormals:
          v = (mFrame + ch) % 2 == 0 ? static_cast<double>(std::numeric_limits<T>::denorm_min()) * 3
                                     : -static_cast<double>(std::numeric_limits<T>::min()) / 4;
          break;
        case Input::kFullScaleSquare:
          v = (mFrame / std::max<std::int64_t>(1, static_cast<std::int64_t>(mRate / 200.0))) % 2 ? 1.0 : -1.0;
          break;
        case Input::kDC:
          v = ch == 0 ? 0.7 : -0.7;
          break;
        case Input::kNonFinite:
        {
          v = noise(mRandom);
          const int r = rare(mRandom);
          if (r == 0)
            v = std::numeric_limits<double>::quiet_NaN();
          else if (r == 1)
            v = std::numeric_limits<double>::infinity();
          else if (r == 2)
            v = -std::numeric_limits<double>::infinity();
          break;
        }
        }
        channels[ch][i] = static_cast<T>(v);
      }
    }
  }

private:
  Input mInput;
  double mRate;
  std::mt19937 mRandom;
  std::int64_t mFrame = 0;
};

std::string Describe(double rate, int blockSize, int channels, Input input)
{
  std::ostringstream text;
  text << rate << " Hz, " << (blockSize == kVaryingBlocks ? std::string("varying") : std::to_string(blockSize))
       << " frames, " << channels << " ch, " << NameOf(input);
  return text.str();
}

// One instance at one rate, its threads and its audio loop.
class Session
{
public:
  Session(const Options& options, std::vector<int> blockSizes, double rate, std::uint32_t seed, FaultLog& faults,
          Figures& figures)
      : mOptions(options), mBlockSizes(std::move(blockSizes)), mRate(rate), mSeed(seed), mFaults(faults),
        mFigures(figures), mDriver(&QuilloTarvelProbe::Create), mPlugin(QuilloTarvelProbe::Of(mDriver))
  {
  }

  // Plays every block size and input kind of the options, with the automation threads running.
  void Play(const std::vector<Input>& inputs)
  {
    // The editor's web view is a recording one; the editor thread is its only user.
    auto webView = std::make_unique<RecordingWebViewHost>();
    mWebView = webView.get();
    mPlugin.SetWebViewHost(std::move(webView));
    std::vector<std::thread> threads;
    std::vector<Progress*> watched{&mAudioProgress};
    if (mOptions.automation)
    {
      threads.emplace_back([this] { HostThread(); });
      threads.emplace_back([this] { EditorThread(); });
      threads.emplace_back([this] { StateThread(); });
      watched.insert(watched.end(), {&mHostProgress, &mEditorProgress, &mStateProgress});
    }
    {
      Watchdog watchdog(watched, mOptions.watchdog);
      int combination = 0;
      for (const int blockSize : mBlockSizes)
        for (const int firstChannels : {2, 1})
        {
          if (combination++ % 2 == 0)
            PlayCombination<float>(blockSize, firstChannels, inputs);
          else
            PlayCombination<double>(blockSize, firstChannels, inputs);
        }
      mAudioProgress.idle = true;
      mStop = true;
      for (auto& thread : threads)
        thread.join();
    }
  }

private:
  template <typename T> void PlayCombination(int blockSize, int firstChannels, const std::vector<Input>& inputs)
  {
    const int setupSize = blockSize == kVaryingBlocks ? 512 : blockSize;
    std::mt19937 random(mSeed + static_cast<std::uint32_t>(setupSize * 3 + firstChannels));
    const int maxFrames = blockSize == kVaryingBlocks ? 2 * setupSize : setupSize;
    const bool inPlace = random() % 3 == 0;
    std::vector<std::vector<T>> in(2, std::vector<T>(static_cast<std::size_t>(maxFrames)));
    std::vector<std::vector<T>> out(2, std::vector<T>(static_cast<std::size_t>(maxFrames)));
    T* ins[2] = {in[0].data(), in[1].data()};
    T* outs[2] = {inPlace ? in[0].data() : out[0].data(), inPlace ? in[1].data() : out[1].data()};

    int channels = firstChannels;
    SetUp(channels, setupSize);
    ++mFigures.combinations;
    for (std::size_t k = 0; k < inputs.size(); ++k)
    {
      // The channel count changes in the middle of the stream, as when a host re-routes a track.
      if (k == inputs.size() / 2)
      {
        channels = 3 - channels;
        SetUp(channels, setupSize);
      }
      Signal signal(inputs[k], mRate, static_cast<std::uint32_t>(random()));
      const bool finiteInput = inputs[k] != Input::kNonFinite;
      const std::int64_t target = std::max<std::int64_t>(mOptions.framesPerInput, setupSize);
      std::uniform_int_distribution<int> varying(0, maxFrames);
      for (std::int64_t played = 0; played < target;)
      {
        const int n = blockSize == kVaryingBlocks ? varying(random) : setupSize;
        signal.Fill(ins, channels, n);
        // The block after a set-up re-prepares the chain, which may allocate (a block that passed through
        // while a change ran between blocks leaves that to the next one).
        const bool fresh = mPlugin.IsResetPending() || mPlugin.mReinitPending.load();
        const std::int64_t restartsBefore = mRestarts.load();
        const bool phasesBefore[2] = {mPlugin.mLearnHarmonics.load(), mPlugin.mLearnBalance.load()};
        // The learner makes its recording's storage ahead on a thread of its own, far ahead at real time;
        // this run feeds much faster than that, so it lets the reserve catch up as a real-time host would.
        if (phasesBefore[1])
          WaitForRecordingReserve(2 * static_cast<std::int64_t>(n));
        const LearnStage stageBefore = phasesBefore[1] ? mPlugin.mLearner->getStage() : LearnStage::Idle;

        std::size_t allocations = 0, waits = 0;
        {
          AllocationCounter counter;
          LockWaitCounter locks;
          mDriver.Process(ins, outs, n);
          allocations = counter.allocations();
          waits = locks.waits();
        }
        // A learning run starts with the block after a restart, and its balance phase with the block in which
        // the harmonic phase ends: those may size the learner's buffers.
        const std::int64_t restartsAfter = mRestarts.load();
        const bool phasesAfter[2] = {mPlugin.mLearnHarmonics.load(), mPlugin.mLearnBalance.load()};
        // The block that ends the recording hands it to the learner's worker thread.
        const bool handOver = phasesBefore[1] && mPlugin.mLearner->getStage() != stageBefore;
        const bool learningStart = restartsBefore != mSeenRestarts || restartsAfter != restartsBefore ||
                                   phasesBefore[0] != phasesAfter[0] || phasesBefore[1] != phasesAfter[1] || handOver;
        mSeenRestarts = restartsAfter;
        played += n;
        ++mFigures.blocks;
        mFigures.frames += n;
        ++mAudioProgress.beats;

        if (allocations > 0 && !fresh && !learningStart)
          mFaults.Add("allocation in the block", Describe(mRate, blockSize, channels, inputs[k]) + ", " +
                                                     std::to_string(allocations) + " allocations in a block of " +
                                                     std::to_string(n) + " (harmonics " +
                                                     std::to_string(mPlugin.mLearnHarmonics.load()) + ", balance " +
                                                     std::to_string(mPlugin.mLearnBalance.load()) + ")");
        // This run renders offline, where a block may wait for the learner's run: a wait is counted and
        // shown, not failed (the real-time tests fail any).
        mFigures.lockWaits += static_cast<std::int64_t>(waits);
        if (waits > 0 && mFigures.firstLockWait.empty())
          mFigures.firstLockWait = Describe(mRate, blockSize, channels, inputs[k]);
        if (finiteInput && !mPoisoned)
          for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
              if (!std::isfinite(static_cast<double>(outs[ch][i])))
              {
                mFaults.Add("non-finite output", Describe(mRate, blockSize, channels, inputs[k]) + ", sample " +
                                                     std::to_string(i) + " of channel " + std::to_string(ch));
                ch = channels;
                break;
              }
        if (!finiteInput)
          mPoisoned = true;
      }
    }
  }

  // Waits, for at most two seconds, until the learner can record `frames` more without making storage itself.
  void WaitForRecordingReserve(std::int64_t frames)
  {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (mPlugin.mLearner->getReservedFrames() < frames && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  // Set-up is the host thread's work and never overlaps a block: the audio loop stops for it, and the
  // host lock keeps it apart from the state thread, as one host thread would.
  void SetUp(int channels, int blockSize)
  {
    std::lock_guard<std::mutex> host(mHostMutex);
    if (!mDriver.SetChannels(channels, channels))
      mFaults.Add("set-up", "channels " + std::to_string(channels) + " refused");
    if (!mDriver.SetupProcessing(mRate, blockSize))
      mFaults.Add("set-up", "rate " + std::to_string(mRate) + " block " + std::to_string(blockSize) + " refused");
  }

  void Pause(std::mt19937& random, int maxMicroseconds)
  {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(maxMicroseconds)));
  }

  // Waits a random time up to maxMicroseconds and until the audio thread has run `blocks` more blocks since
  // `mark`, so that each thread keeps its share of the work however fast the build runs (a sanitizer build
  // runs blocks many times slower, and the threads would otherwise swamp it).
  void Pace(std::mt19937& random, int maxMicroseconds, Progress& progress, std::int64_t& mark, int blocks)
  {
    Pause(random, maxMicroseconds);
    progress.idle = true;
    while (!mStop && mAudioProgress.beats.load() < mark + blocks)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    progress.idle = false;
    mark = mAudioProgress.beats.load();
  }

  // The host's automation: parameter changes with and without a sample offset, and now and then its bypass.
  void HostThread()
  {
    std::mt19937 random(mSeed + 11);
    std::int64_t mark = 0;
    std::uniform_real_distribution<double> value(0.0, 1.0);
    while (!mStop)
    {
      const int idx = static_cast<int>(random() % 5);
      mDriver.SetParameter(idx, value(random), static_cast<int>(random() % 3) - 1);
      ++mFigures.parameterChanges;
      if (random() % 500 == 0)
      {
        mDriver.SetBypass(true);
        Pause(random, 2000);
        mDriver.SetBypass(false);
      }
      if (random() % 700 == 0)
      {
        mDriver.SetParameter(5, 1.0);
        Pause(random, 2000);
        mDriver.SetParameter(5, 0.0);
      }
      ++mHostProgress.beats;
      Pace(random, 400, mHostProgress, mark, 2);
    }
  }

  // A page message of the tagged kind ("SAMFUI") with `payload` as its data, as the page posts it.
  void SendTagged(int tag, const std::string& payload)
  {
    const std::string message = R"({"msg":"SAMFUI","msgTag":)" + std::to_string(tag) + R"(,"ctrlTag":-1,"data":")" +
                                Base64Encode(payload.data(), payload.size()) + R"("})";
    mPlugin.DispatchPageMessage(message.c_str());
  }

  // The editor: opened on a recording web view, the page loaded, timer ticks, and between them what the page
  // sends through the dispatcher: parameter edits, learning restarts and stops, user-preset saves and loads,
  // preferences, a resize, and now and then a message that is not one; then closed.
  void EditorThread()
  {
    std::mt19937 random(mSeed + 23);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::int64_t mark = 0;
    int parent = 0;
    while (!mStop)
    {
      mDriver.OpenEditor(&parent);
      mPlugin.OnWebContentLoaded();
      for (int tick = 0; tick < 4 && !mStop; ++tick)
      {
        mDriver.StepTimer(1);
        const int idx = static_cast<int>(random() % 5);
        const std::string index = std::to_string(idx);
        switch (random() % 12)
        {
        case 0:
        case 1:
        {
          // A drag on a knob: begin, a few values, end.
          mPlugin.DispatchPageMessage((R"({"msg":"BPCFUI","paramIdx":)" + index + "}").c_str());
          for (int step = 0; step < 3; ++step)
            mPlugin.DispatchPageMessage(
                (R"({"msg":"SPVFUI","paramIdx":)" + index + R"(,"value":)" + std::to_string(value(random)) + "}")
                    .c_str());
          mPlugin.DispatchPageMessage((R"({"msg":"EPCFUI","paramIdx":)" + index + "}").c_str());
          break;
        }
        case 2:
          // Counted on both sides, so that the audio thread sees every block a restart may touch.
          ++mRestarts;
          SendTagged(kMsgTagLearning, "1");
          ++mRestarts;
          ++mFigures.learningRestarts;
          break;
        case 3:
          SendTagged(kMsgTagLearning, "0");
          break;
        case 4:
        case 5:
          SendTagged(random() % 2 ? kMsgTagSaveUserPreset : kMsgTagLoadUserPreset,
                     "stress " + std::to_string(random() % 3));
          ++mFigures.userPresets;
          break;
        case 6:
          SendTagged(kMsgTagPreferences, random() % 2 ? R"({"dark":"1"})" : R"({"dark":"0"})");
          break;
        case 7:
          SendTagged(kMsgTagLoadFactoryPreset, "Empty");
          break;
        case 8:
          SendTagged(kMsgTagResize, R"({"x":)" + std::to_string(600 + random() % 400) + R"(,"y":500})");
          break;
        case 9:
          // What a broken or hostile page might post.
          for (const char* text : {R"({"msg":"SPVFUI","paramIdx":99,"value":1e308})", R"({"msg":"SAMFUI"})",
                                   R"({"msg":"SPVFUI","paramIdx":1,"value":"x"})", "not json", ""})
            mPlugin.DispatchPageMessage(text);
          break;
        default:
          break;
        }
        ++mFigures.pageMessages;
        ++mEditorProgress.beats;
        Pace(random, 3000, mEditorProgress, mark, 8);
      }
      mDriver.CloseEditor();
      // The recording keeps every page call; a long run would otherwise grow it without end.
      mWebView->evaluatedScripts.clear();
      mWebView->droppedScripts.clear();
      mWebView->loadedHTML.clear();
      ++mFigures.editorCycles;
      ++mEditorProgress.beats;
    }
  }

  // The host's state traffic: writes the state, restores it or an older one, while blocks run.
  void StateThread()
  {
    std::mt19937 random(mSeed + 37);
    std::int64_t mark = 0;
    std::vector<IByteChunk> kept;
    while (!mStop)
    {
      {
        std::lock_guard<std::mutex> host(mHostMutex);
        IByteChunk chunk;
        if (!mDriver.GetState(chunk))
          mFaults.Add("state", "the plug-in wrote no state");
        ++mFigures.stateWrites;
        if (kept.size() < 8)
          kept.push_back(chunk);
        else
          kept[random() % kept.size()] = chunk;
        const IByteChunk& restore = kept[random() % kept.size()];
        if (mDriver.SetState(restore) < 1)
          mFaults.Add("state", "a state the plug-in wrote was refused");
        ++mFigures.stateReads;
      }
      ++mStateProgress.beats;
      Pace(random, 5000, mStateProgress, mark, 32);
    }
  }

  const Options& mOptions;
  const std::vector<int> mBlockSizes;
  const double mRate;
  const std::uint32_t mSeed;
  FaultLog& mFaults;
  Figures& mFigures;
  HostDriver mDriver;
  QuilloTarvelProbe& mPlugin;
  std::mutex mHostMutex;
  std::atomic<bool> mStop{false};
  std::atomic<std::int64_t> mRestarts{0};
  RecordingWebViewHost* mWebView = nullptr; // owned by the plug-in; editor thread
  std::int64_t mSeenRestarts = 0;
  bool mPoisoned = false;
  Progress mAudioProgress{"audio"};
  Progress mHostProgress{"host automation"};
  Progress mEditorProgress{"editor"};
  Progress mStateProgress{"state"};
};

} // namespace

void UseOwnDataFolder()
{
  static std::once_flag once;
  std::call_once(once,
                 []
                 {
                   const auto folder =
                       std::filesystem::temp_directory_path() / ("tarvel-stress-" + std::to_string(::getpid()));
                   std::filesystem::create_directories(folder);
                   ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
                 });
}

const char* NameOf(Input input)
{
  switch (input)
  {
  case Input::kSilence:
    return "silence";
  case Input::kNoise:
    return "noise";
  case Input::kSines:
    return "sines";
  case Input::kDenormals:
    return "denormals";
  case Input::kFullScaleSquare:
    return "full-scale square";
  case Input::kDC:
    return "DC";
  case Input::kNonFinite:
    return "NaN/Inf";
  }
  return "?";
}

Options Options::Short()
{
  Options options;
  options.rates = {8000, 11025, 22050, 44100, 44100.5, 48000, 48001, 88200, 96000, 176400, 192000, 384000};
  options.blockSizes = {1, 17, 64, 512, 4096, 8193, kVaryingBlocks};
  options.inputs = {Input::kSilence,         Input::kNoise, Input::kSines,    Input::kDenormals,
                    Input::kFullScaleSquare, Input::kDC,    Input::kNonFinite};
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitizer build runs ten to thirty times slower: fewer frames, and three block sizes for each rate,
  // keep the short form within its few minutes on two cores; every rate and every size still plays.
  options.framesPerInput = 192;
  options.blockSizesPerRate = 3;
#else
  options.framesPerInput = 1024;
#endif
  return options;
}

std::string Figures::Summary() const
{
  std::ostringstream text;
  text << blocks << " blocks (" << frames << " frames) in " << combinations << " streams (" << passes
       << " whole passes of the grid); " << parameterChanges << " host parameter changes, " << stateWrites
       << " state writes and " << stateReads << " state reads, " << editorCycles << " editor cycles, " << pageMessages
       << " page messages (" << userPresets << " user-preset saves and loads), " << learningRestarts
       << " learning restarts, " << latencyChecks << " latency checks, "
       << (LockWaitCounter::available() ? std::to_string(lockWaits) : std::string("uncounted"))
       << " lock waits in blocks" << (firstLockWait.empty() ? "" : " (first: " + firstLockWait + ")");
  text << "; " << faults.size() << " faults";
  return text.str();
}

LatencyMeasurement MeasureLatency(double rate)
{
  UseOwnDataFolder();
  HostDriver driver(&CreatePluginInstance);
  driver.SetChannels(1, 1);
  driver.SetupProcessing(rate, 256);
  static_cast<QuilloTarvel&>(driver.GetPlugin()).StopLearning();
  constexpr int kBlock = 256, kImpulseAt = 100;
  std::vector<double> in(kBlock), out(3 * kBlock);
  const double* inputs[1] = {in.data()};
  // Prepared bands glide from their designs' defaults to their settings over 100 ms: a quarter of a second
  // of silence first, so that the chain holds its settings (0 dB everywhere) when the impulse comes.
  for (int played = 0; played < rate / 4; played += kBlock)
  {
    double* outputs[1] = {out.data()};
    driver.Process(inputs, outputs, kBlock);
  }
  for (int b = 0; b < 3; ++b)
  {
    std::fill(in.begin(), in.end(), 0.0);
    if (b == 1)
      in[kImpulseAt] = 1.0;
    double* outputs[1] = {out.data() + b * kBlock};
    driver.Process(inputs, outputs, kBlock);
  }
  // The delay of a low tone is the impulse response's first moment (its group delay at 0 Hz): what a host's
  // delay compensation lines up. The oversampler's filters are recursive, so the response's largest sample
  // lags that delay by a sample and does not measure it.
  double moment = 0.0, sum = 0.0;
  for (int i = kBlock; i < 3 * kBlock; ++i)
  {
    moment += (i - kBlock - kImpulseAt) * out[static_cast<std::size_t>(i)];
    sum += out[static_cast<std::size_t>(i)];
  }
  return {moment / sum, driver.GetReportedLatency()};
}

Figures Run(const Options& options)
{
  UseOwnDataFolder();
  Figures figures;
  FaultLog faults;
  std::vector<Input> finite, nonFinite;
  for (const Input input : options.inputs)
    (input == Input::kNonFinite ? nonFinite : finite).push_back(input);

  const Clock::time_point end = Clock::now() + options.duration;
  std::uint32_t seed = options.seed;
  bool timeUp = false;
  do
  {
    for (std::size_t r = 0; r < options.rates.size(); ++r)
    {
      // A long run ends with the rate in play when its time is up, after at least one whole pass.
      if (figures.passes > 0 && Clock::now() >= end)
      {
        timeUp = true;
        break;
      }
      const double rate = options.rates[r];
      std::vector<int> blockSizes = options.blockSizes;
      if (const auto k = static_cast<std::size_t>(options.blockSizesPerRate); k > 0 && k < blockSizes.size())
      {
        blockSizes.clear();
        for (std::size_t j = 0; j < k; ++j)
          blockSizes.push_back(options.blockSizes[(r * k + j) % options.blockSizes.size()]);
      }
      const LatencyMeasurement latency = MeasureLatency(rate);
      ++figures.latencyChecks;
      if (!(std::fabs(latency.measured - latency.reported) < 0.5))
        faults.Add("latency", std::to_string(rate) + " Hz: measured " + std::to_string(latency.measured) +
                                  ", reported " + std::to_string(latency.reported));
      {
        Session session(options, blockSizes, rate, seed++, faults, figures);
        session.Play(finite);
      }
      // Non-finite samples may poison the filters for the rest of a stream: they get an instance of their own,
      // which only has to survive them.
      if (!nonFinite.empty())
      {
        Session session(options, blockSizes, rate, seed++, faults, figures);
        session.Play(nonFinite);
      }
    }
    if (!timeUp)
    {
      ++figures.passes;
      std::printf("stress: pass %lld done, %lld blocks so far\n", static_cast<long long>(figures.passes),
                  static_cast<long long>(figures.blocks));
      std::fflush(stdout);
    }
  } while (!timeUp && Clock::now() < end);
  figures.faults = faults.Take();
  return figures;
}
} // namespace Stress
