#include "platform/webview/gtk/GtkEditorWindow.h"
#include "tests/plugin/QuilloTarvelProbe.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

using nlohmann::json;

namespace
{
constexpr int kTimeoutMs = 60000;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Plays stationary pink-ish noise with a few partials through the plug-in on a thread of its own,
// faster than real time (eight times), and keeps the ratio of the output's high-frequency energy to the input's over
// the last blocks (first differences weigh the highs).
class AudioThread
{
public:
  explicit AudioThread(HostDriver& driver) : mDriver(driver), mThread([this] { run(); }) {}
  ~AudioThread()
  {
    mStop = true;
    mThread.join();
  }
  double HighRatio() const { return mHighRatio.load(); }
  long Blocks() const { return mBlocks.load(); }

private:
  void run()
  {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> in[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
      in[c].resize(kBlock);
      out[c].resize(kBlock);
    }
    double low = 0.0, phase = 0.0, lastIn = 0.0, lastOut = 0.0, inHigh = 0.0, outHigh = 0.0;
    long n = 0;
    while (!mStop)
    {
      for (int i = 0; i < kBlock; ++i, ++n)
      {
        low = 0.98 * low + noise(random);
        phase += 2.0 * M_PI * 220.0 / kRate;
        const double x = 0.2 * low + 0.05 * std::sin(phase) + 0.03 * std::sin(3.0 * phase) + noise(random) * 0.2;
        in[0][i] = in[1][i] = x;
      }
      const double* inputs[2] = {in[0].data(), in[1].data()};
      double* outputs[2] = {out[0].data(), out[1].data()};
      mDriver.Process(inputs, outputs, kBlock);
      for (int i = 0; i < kBlock; ++i)
      {
        inHigh = 0.999 * inHigh + 0.001 * std::pow(in[0][i] - lastIn, 2);
        outHigh = 0.999 * outHigh + 0.001 * std::pow(out[0][i] - lastOut, 2);
        lastIn = in[0][i];
        lastOut = out[0][i];
      }
      mHighRatio = inHigh > 0.0 ? outHigh / inHigh : 0.0;
      ++mBlocks;
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(1e6 * kBlock / kRate / 8)));
    }
  }

  HostDriver& mDriver;
  std::atomic<bool> mStop{false};
  std::atomic<double> mHighRatio{0.0};
  std::atomic<long> mBlocks{0};
  std::thread mThread;
};

std::filesystem::path artefactFolder()
{
  const char* set = std::getenv("TARVEL_ARTEFACTS");
  std::filesystem::path folder = set != nullptr ? set : std::filesystem::temp_directory_path() / "tarvel-artefacts";
  std::filesystem::create_directories(folder);
  return folder;
}

// Distinct colours inside a rectangle of the snapshot.
std::size_t coloursIn(const GtkWKWebView::Snapshot& s, int x0, int y0, int x1, int y1)
{
  std::set<uint32_t> colours;
  for (int y = std::max(0, y0); y < std::min(s.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(s.width, x1); ++x)
      colours.insert(s.at(x, y) & 0xffffff);
  return colours.size();
}
} // namespace

TEST(EditorEndToEnd, RealPlugInAndRealPageOnWebKitGtk)
{
  std::string error;
  ASSERT_TRUE(InitGtk(&error)) << error;
  const auto folder = std::filesystem::temp_directory_path() / ("tarvel-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);

  GtkEditorWindowRequests requests;
  HostDriver driver(&QuilloTarvelProbe::Create, &requests);
  driver.SetChannels(2, 2);
  ASSERT_TRUE(driver.SetupProcessing(kRate, kBlock));
  QuilloTarvelProbe& plugin = QuilloTarvelProbe::Of(driver);

  testing::internal::CaptureStdout(); // the plug-in's diagnostic lines
  GtkEditorWindow window(driver, requests, "QuilloTarvel end to end");
  ASSERT_NE(window.GetWebView(), nullptr);
  GtkWKWebView& view = *window.GetWebView();
  const auto evaluate = [&](const std::string& script) { return view.EvaluateForResult(script, kTimeoutMs); };

  // JSREADY: the opening sequence has run.
  ASSERT_EQ(window.Run([&] { return plugin.mUiOpen; }, kTimeoutMs), GtkEditorWindow::RunResult::kDone);
  // Every status text the page shows and every time the overlay hides, as the page sees them.
  evaluate(
      "window.statuses = []; window.overlayHidden = 0;"
      "new MutationObserver(() => statuses.push(document.getElementById('learning-status').textContent))"
      "  .observe(document.getElementById('learning-status'), {childList: true, characterData: true, subtree: true});"
      "new MutationObserver(() => { if (document.getElementById('learning-overlay').classList.contains('d-none'))"
      "  overlayHidden++; }).observe(document.getElementById('learning-overlay'), {attributes: true}); 1");
  EXPECT_EQ(evaluate("controls.filter((c) => c.getParamIdx() >= 0).length"), "6");
  EXPECT_EQ(evaluate("parameters.map((p) => p.name).join()"),
            "\"Corrective EQ,Tonal Shaping,Brightness,VShape,Constant loudness,Bypass\"");

  // A new instance learns from its first audio: corrective, then tonal, then the overlay goes.
  const auto overlayHidden = [&] { return evaluate("overlayHidden") != "0"; };
  {
    AudioThread audio(driver);
    ASSERT_EQ(window.Run(overlayHidden, kTimeoutMs), GtkEditorWindow::RunResult::kDone);
    const json statuses = json::parse(evaluate("statuses").value_or("[]"));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Setting up corrective EQ ...");
    EXPECT_EQ(statuses.back(), "Setting up tonal EQ ...");
    EXPECT_EQ(evaluate("getComputedStyle(document.getElementById('learning-overlay')).display"), "\"none\"");

    // A knob drag with the mouse moves "Brightness", and the tilt brightens the sound.
    window.Run({}, 500); // the chain settles, the ratio with it
    const double dullRatio = audio.HighRatio();
    const json centre = json::parse(evaluate("(() => { const r = document.getElementById('knob-bright-amount')"
                                             ".getBoundingClientRect(); return [Math.round(r.x + r.width / 2),"
                                             " Math.round(r.y + r.height / 2)]; })()")
                                        .value_or("[0,0]"));
    view.SynthesizeMouseDrag(centre[0], centre[1], centre[0], centre[1].get<int>() - 120, 12);
    window.Run([&] { return driver.GetParameterPlain(2) > 20.0; }, kTimeoutMs);
    EXPECT_GT(driver.GetParameterPlain(2), 20.0);
    window.Run({}, 1000);
    EXPECT_GT(audio.HighRatio(), dullRatio * 1.2) << "dull " << dullRatio << ", bright " << audio.HighRatio();

    // Frames paint the chart: the snapshot shows curves, not an empty chart. Light and dark kept.
    const json chart = json::parse(evaluate("(() => { const r = document.getElementById('spectrum-chart')"
                                            ".getBoundingClientRect(); return [r.x, r.y, r.right, r.bottom]; })()")
                                       .value_or("[0,0,0,0]"));
    for (const auto& [mode, name] : {std::pair{1, "light"}, std::pair{2, "dark"}})
    {
      evaluate("handleUIModeChange(" + std::to_string(mode) + "); 1");
      window.Run({}, 600);
      const auto snapshot = view.TakeSnapshot(kTimeoutMs);
      ASSERT_TRUE(snapshot.has_value());
      EXPECT_TRUE(snapshot->savePNG((artefactFolder() / (std::string("editor-") + name + ".png")).string()));
      EXPECT_GT(coloursIn(*snapshot, chart[0], chart[1], chart[2], chart[3]), 50u) << name;
    }

    // The page's RESET button restarts learning: statuses again, then the overlay goes again.
    evaluate("statuses = []; overlayHidden = 0; document.getElementById('btn-auto-eq').click(); 1");
    ASSERT_EQ(window.Run(overlayHidden, kTimeoutMs), GtkEditorWindow::RunResult::kDone);
    const json again = json::parse(evaluate("statuses").value_or("[]"));
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), "Setting up corrective EQ ...");
    EXPECT_EQ(again.back(), "Setting up tonal EQ ...");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Received JSREADY message from JavaScript - DOM is ready!"), std::string::npos);
  EXPECT_NE(out.find("Spectrum diff bins="), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(EditorEndToEnd, SavingAPresetFromThePageWritesTheFileAndRefreshesTheList)
{
  std::string error;
  ASSERT_TRUE(InitGtk(&error)) << error;
  const auto folder = std::filesystem::temp_directory_path() / ("tarvel-e2e-preset-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  GtkEditorWindowRequests requests;
  HostDriver driver(&QuilloTarvelProbe::Create, &requests);
  QuilloTarvelProbe& plugin = QuilloTarvelProbe::Of(driver);

  testing::internal::CaptureStdout();
  GtkEditorWindow window(driver, requests, "QuilloTarvel presets");
  ASSERT_NE(window.GetWebView(), nullptr);
  GtkWKWebView& view = *window.GetWebView();
  const auto evaluate = [&](const std::string& script) { return view.EvaluateForResult(script, kTimeoutMs); };
  ASSERT_EQ(window.Run([&] { return plugin.mUiOpen; }, kTimeoutMs), GtkEditorWindow::RunResult::kDone);

  // As a user does it: the save dialog, a name, "Save".
  evaluate("document.getElementById('open-save-preset').click(); 1");
  window.Run({}, 400);
  evaluate("const name = document.getElementById('presetName'); name.value = 'Mix';"
           "name.dispatchEvent(new Event('input')); document.getElementById('savePresetModalOk').click(); 1");
  const auto file = folder / "QuilloTarvel" / "Mix.fxp";
  const auto listed = [&]
  {
    return evaluate("[...document.querySelectorAll('#presets option.user-preset')].map((o) => o.textContent)"
                    ".join()") == "\"Mix\"";
  };
  EXPECT_EQ(window.Run([&] { return std::filesystem::exists(file) && listed(); }, kTimeoutMs),
            GtkEditorWindow::RunResult::kDone);
  EXPECT_GT(std::filesystem::file_size(file), 60u);
  EXPECT_EQ(plugin.mUserPresetNames, std::vector<std::string>{"Mix"});
  testing::internal::GetCapturedStdout();
  std::filesystem::remove_all(folder);
}
