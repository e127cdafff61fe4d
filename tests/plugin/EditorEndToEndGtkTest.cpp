#include "host/AudioFile.h"
#include "platform/webview/gtk/GtkEditorWindow.h"
#include "tests/plugin/QuilloTarvelProbe.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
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

namespace
{
// The real plug-in's editor in its Linux window, its user folder a temporary one, the learning overlay
// gone (learning stopped from the page) so that every control can be reached.
class LiveEditor : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(InitGtk(&error)) << error;
    folder = std::filesystem::temp_directory_path() / ("tarvel-e2e-live-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    testing::internal::CaptureStdout(); // the plug-in's diagnostic lines
  }
  void TearDown() override
  {
    window.reset();
    driver.reset();
    // What went wrong is on the captured output too, among the diagnostic lines: pass it on.
    std::istringstream captured(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(captured, line);)
      if (HasFailure() && line.find("Snap diff") == std::string::npos &&
          line.find("Spectrum diff") == std::string::npos)
        std::cerr << line << "\n";
    std::filesystem::remove_all(folder);
  }

  void open(double rate, bool stopLearning)
  {
    driver = std::make_unique<HostDriver>(&QuilloTarvelProbe::Create, &requests);
    driver->SetChannels(2, 2);
    ASSERT_TRUE(driver->SetupProcessing(rate, kBlock));
    window = std::make_unique<GtkEditorWindow>(*driver, requests, "QuilloTarvel live");
    ASSERT_NE(window->GetWebView(), nullptr);
    ASSERT_EQ(window->Run([&] { return plugin().mUiOpen; }, kTimeoutMs), GtkEditorWindow::RunResult::kDone);
    if (stopLearning)
    {
      evaluate("SAMFUI(-900, -1, 0); 1");
      ASSERT_TRUE(waitFor("document.getElementById('learning-overlay').classList.contains('d-none')"));
    }
  }

  QuilloTarvelProbe& plugin() { return QuilloTarvelProbe::Of(*driver); }
  std::optional<std::string> evaluate(const std::string& script)
  {
    return window->GetWebView()->EvaluateForResult(script, kTimeoutMs);
  }
  // Runs the window until the page's expression is true.
  bool waitFor(const std::string& expression)
  {
    return window->Run([&] { return evaluate(expression) == "true"; }, kTimeoutMs) == GtkEditorWindow::RunResult::kDone;
  }
  bool waitFor(const std::function<bool()>& done)
  {
    return window->Run(done, kTimeoutMs) == GtkEditorWindow::RunResult::kDone;
  }
  std::string shown(const char* knob)
  {
    return evaluate(std::string("document.getElementById('") + knob + "-val').value").value_or("");
  }
  // The centre of a page element in the web view's pixels.
  std::pair<int, int> centreOf(const std::string& id)
  {
    const json xy = json::parse(evaluate("(() => { const r = document.getElementById('" + id +
                                         "').getBoundingClientRect(); return [Math.round(r.x + r.width / 2),"
                                         " Math.round(r.y + r.height / 2)]; })()")
                                    .value_or("[0,0]"));
    return {xy[0], xy[1]};
  }
  std::pair<int, int> windowSize()
  {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window->GetWindow()), &width, &height);
    return {width, height};
  }
  // The window, the page and the editor all at one size.
  bool allAt(int width, int height)
  {
    return waitFor(
        [&]
        {
          return windowSize() == std::pair{width, height} &&
                 evaluate("innerWidth + 'x' + innerHeight") ==
                     "\"" + std::to_string(width) + "x" + std::to_string(height) + "\"" &&
                 plugin().GetEditorWidth() == width && plugin().GetEditorHeight() == height;
        });
  }

  std::filesystem::path folder;
  GtkEditorWindowRequests requests;
  std::unique_ptr<HostDriver> driver;
  std::unique_ptr<GtkEditorWindow> window;
};

// Gain in dB of the driver's plug-in for a sine at `hz`, from the levels of the last half of a second of it.
double measuredGainDb(HostDriver& driver, double hz, double rate)
{
  std::vector<double> in[2], out[2];
  for (int c = 0; c < 2; ++c)
  {
    in[c].resize(kBlock);
    out[c].resize(kBlock);
  }
  double inEnergy = 0.0, outEnergy = 0.0;
  const int blocks = static_cast<int>(rate / kBlock);
  for (int b = 0; b < blocks; ++b)
  {
    for (int i = 0; i < kBlock; ++i)
      in[0][i] = in[1][i] = 0.1 * std::sin(2.0 * M_PI * hz * (b * kBlock + i) / rate);
    const double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    driver.Process(inputs, outputs, kBlock);
    if (b >= blocks / 2)
      for (int i = 0; i < kBlock; ++i)
      {
        inEnergy += in[0][i] * in[0][i];
        outEnergy += out[0][i] * out[0][i];
      }
  }
  return 10.0 * std::log10(outEnergy / inEnergy);
}
} // namespace

TEST_F(LiveEditor, AfterLearningTheChartDrawsWhatTheAudioGets)
{
  const AudioData clip = readAudioFile(TARVEL_DEMO_CLIP);
  open(clip.sampleRate, false);
  // The spectrum frames as the page receives them.
  evaluate("window.lastFrame = null; const received = SAMFD;"
           "SAMFD = (tag, size, data) => { if (tag === 90) lastFrame = data; return received(tag, size, data); }; 1");

  // The demo clip, as the command-line host plays it, until learning has placed its bands.
  for (long pos = 0; plugin().mLearnHarmonics || plugin().mLearnBalance;)
  {
    ASSERT_LT(pos, 120L * clip.sampleRate) << "learning did not end";
    std::vector<double> in[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
      in[c].resize(kBlock);
      out[c].resize(kBlock);
      for (int i = 0; i < kBlock; ++i)
        in[c][i] = clip.channels[c % clip.channels.size()][(pos + i) % clip.numFrames()];
    }
    const double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    driver->Process(inputs, outputs, kBlock);
    pos += kBlock;
  }
  measuredGainDb(*driver, 1000.0, clip.sampleRate); // a block or two more: the learned gains are in place
  const auto frameNow = [&]
  {
    evaluate("lastFrame = null; 1");
    EXPECT_TRUE(waitFor("lastFrame !== null"));
    return json::parse(evaluate("DecodeMessage(lastFrame)").value_or("{}"));
  };
  json frame = frameNow();
  ASSERT_EQ(frame["freqs"].size(), 256u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < 256; ++i)
    if (std::abs(frame["freqs"][i].get<double>() - 220.0) < std::abs(frame["freqs"][at].get<double>() - 220.0))
      at = i;
  const double hz = frame["freqs"][at];
  const double drawn = frame["eq"][at];
  double bands = 1.0;
  for (const auto& band : plugin().mBands)
    bands *= band->getMagnitude(hz);
  EXPECT_NEAR(drawn, 20.0 * std::log10(bands), 0.1) << hz << " Hz";
  EXPECT_NEAR(drawn, measuredGainDb(*driver, hz, clip.sampleRate), 0.1) << hz << " Hz";
  EXPECT_LT(drawn, -1.0) << "the demo clip's resonance near 220 Hz is cut";

  // The knob reads 100 %, and the cut is the one 100 % gives: telling the plug-in so changes nothing.
  EXPECT_EQ(shown("knob-correction-amount"), "\"100\"");
  driver->SetParameterPlain(0, 100.0);
  measuredGainDb(*driver, 1000.0, clip.sampleRate);
  frame = frameNow();
  EXPECT_NEAR(frame["eq"][at].get<double>(), drawn, 0.05) << hz << " Hz";
}

TEST_F(LiveEditor, APresetLoadedFromThePageMovesItsKnobs)
{
  open(48000.0, true);
  // TONE 0, BRIGHTNESS 100, V SHAPE 1, typed into the value boxes.
  for (const auto& [knob, value] : {std::pair{"knob-tone-amount", "0"}, std::pair{"knob-bright-amount", "100"},
                                    std::pair{"knob-vshape-amount", "1"}})
    evaluate(std::string("(() => { const box = document.getElementById('") + knob + "-val'); box.value = '" + value +
             "'; box.dispatchEvent(new Event('input'));"
             " box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' })); return 1; })()");
  ASSERT_TRUE(waitFor([&] { return driver->GetParameterPlain(3) == 1.0; }));
  EXPECT_EQ(driver->GetParameterPlain(1), 0.0);
  EXPECT_EQ(driver->GetParameterPlain(2), 100.0);

  // Saved from the page's dialog; its name field has the focus once the dialog shows.
  evaluate("document.getElementById('open-save-preset').click(); 1");
  ASSERT_TRUE(waitFor("document.activeElement.id === 'presetName'"));
  evaluate("const name = document.getElementById('presetName'); name.value = 'Bright';"
           "name.dispatchEvent(new Event('input')); document.getElementById('savePresetModalOk').click(); 1");
  ASSERT_TRUE(waitFor("[...document.querySelectorAll('#presets option.user-preset')].some((o) => o.value === "
                      "'Bright')"));
  ASSERT_TRUE(waitFor("document.querySelector('.modal.show') === null"));

  // Each knob double-clicked back to its default.
  for (const char* knob : {"knob-tone-amount", "knob-bright-amount", "knob-vshape-amount"})
    evaluate(std::string("document.getElementById('") + knob +
             "').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); 1");
  ASSERT_TRUE(waitFor([&] { return driver->GetParameterPlain(3) == 0.0; }));
  EXPECT_EQ(driver->GetParameterPlain(1), 100.0);
  EXPECT_EQ(driver->GetParameterPlain(2), 0.0);

  // Loaded from the page's list: the sound and the knobs both take the preset.
  evaluate("document.getElementById('open-load-preset').click(); 1");
  ASSERT_TRUE(waitFor("document.querySelector('#loadPresetModal.show') !== null"));
  // Behind the dialog the knobs stay round, each turning part covers its face, and each dot stays on its face
  // at both ends of the knob's travel.
  EXPECT_EQ(
      evaluate("[...document.querySelectorAll('.knob')].flatMap((knob) => {"
               "  const control = GetControlById(knob.id); const shown = control.getValue();"
               "  const rotator = knob.querySelector('.rotator'); const out = [];"
               "  if (knob.offsetWidth !== knob.offsetHeight || rotator.offsetWidth !== knob.offsetWidth ||"
               "      rotator.offsetHeight !== knob.offsetHeight) out.push(knob.id + ' not round');"
               "  for (const v of [0, 1]) { control.setValueWithoutInformingHost(v);"
               "    const f = knob.getBoundingClientRect(); const d = knob.querySelector('.indicator')"
               "      .getBoundingClientRect();"
               "    if (Math.hypot(d.x + d.width / 2 - f.x - f.width / 2, d.y + d.height / 2 - f.y - f.height / 2)"
               "        + d.width / 2 > f.width / 2 + 0.5) out.push(knob.id + ' dot off at ' + v); }"
               "  control.setValueWithoutInformingHost(shown); return out; })"),
      "[]");
  evaluate("const list = document.getElementById('presets'); list.value = 'Bright';"
           "list.dispatchEvent(new Event('change')); 1");
  ASSERT_TRUE(waitFor([&] { return shown("knob-vshape-amount") == "\"1\""; }));
  EXPECT_EQ(shown("knob-tone-amount"), "\"0\"");
  EXPECT_EQ(shown("knob-bright-amount"), "\"100\"");
  EXPECT_EQ(driver->GetParameterPlain(1), 0.0);
  EXPECT_EQ(driver->GetParameterPlain(2), 100.0);
  EXPECT_EQ(driver->GetParameterPlain(3), 1.0);
}

TEST_F(LiveEditor, TheWindowAndThePageSizeTogether)
{
  open(48000.0, true);
  ASSERT_TRUE(allAt(800, 600));
  EXPECT_EQ((std::array{window->GetMinWidth(), window->GetMinHeight(), window->GetMaxWidth(), window->GetMaxHeight()}),
            (std::array{400, 300, 1600, 1200}));

  // The page's resize handle, dragged with the mouse far to the left and up: the window follows down to half.
  auto [x, y] = centreOf("resize-handle");
  window->GetWebView()->SynthesizeMouseDrag(x, y, 100, 80, 10);
  EXPECT_TRUE(allAt(400, 300));
  // And dragged out again: the window grows with it. (A pointer that leaves the web view while it drags is
  // the window system's to follow; here the page's handle gets that move as the page would.)
  evaluate("(() => { const handle = document.getElementById('resize-handle');"
           " handle.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));"
           " window.dispatchEvent(new MouseEvent('mousemove', { clientX: 1000, clientY: 700 }));"
           " window.dispatchEvent(new MouseEvent('mouseup')); return 1; })()");
  EXPECT_TRUE(allAt(1000, 750));

  // The window sized from outside, as a window manager does: the page fills it, smaller or larger than the
  // editor's first size and at another ratio.
  for (const auto& [width, height] : {std::pair{1580, 1150}, std::pair{500, 375}, std::pair{640, 560}})
  {
    gdk_window_resize(gtk_widget_get_window(GTK_WIDGET(window->GetWindow())), width, height);
    EXPECT_TRUE(allAt(width, height)) << width << " x " << height;
  }
  // Below the page's smallest size the window stays at it.
  window->Resize(300, 200);
  EXPECT_TRUE(allAt(400, 300));
}
