#include "platform/FileBytes.h"
#include "platform/MessageTag.h"
#include "platform/ProgramFile.h"
#include "platform/webview/RecordingWebViewHost.h"
#include "plugin/StateChunkFrame.h"
#include "tests/platform/PageCalls.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/TempUserFolder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using nlohmann::json;

namespace
{
// The plug-in with a recording web view, its editor open; stdout of the page's opening kept out of the log.
class EditorHooks : public testing::Test
{
protected:
  void SetUp() override
  {
    // Preferences and presets start from an empty per-user folder, also when one program runs every test.
    folder = TestDataHome();
    std::filesystem::remove_all(folder / "QuilloTarvel");
    driver = std::make_unique<HostDriver>(&QuilloTarvelProbe::Create);
    auto recording = std::make_unique<RecordingWebViewHost>();
    host = recording.get();
    plugin().SetWebViewHost(std::move(recording));
    driver->SetupProcessing(48000.0, 512);
    driver->OpenEditor(&parentWindow);
  }
  void TearDown() override
  {
    driver.reset();
    std::filesystem::remove_all(folder / "QuilloTarvel");
  }

  QuilloTarvelProbe& plugin() { return QuilloTarvelProbe::Of(*driver); }
  std::vector<std::string>& scripts() { return host->evaluatedScripts; }

  // The page has loaded: the opening sequence, its lines on stdout left out.
  void loadPage()
  {
    testing::internal::CaptureStdout();
    plugin().OnWebContentLoaded();
    testing::internal::GetCapturedStdout();
  }
  // One timer tick; returns what it wrote on stdout.
  std::string tick()
  {
    testing::internal::CaptureStdout();
    driver->StepTimer(1);
    return testing::internal::GetCapturedStdout();
  }
  void sendTagged(int tag, std::string_view payload)
  {
    plugin().OnTaggedMessage(tag, -1, static_cast<int>(payload.size()), payload.data());
  }
  // The tags of the page calls from `from` on ("SPVFD" for a parameter value).
  std::vector<std::string> kinds(std::size_t from = 0)
  {
    std::vector<std::string> out;
    for (std::size_t i = from; i < scripts().size(); ++i)
      out.push_back(samfdTag(scripts()[i]) ? std::to_string(*samfdTag(scripts()[i])) : scripts()[i].substr(0, 5));
    return out;
  }

  std::filesystem::path folder;
  std::unique_ptr<HostDriver> driver;
  RecordingWebViewHost* host = nullptr;
  int parentWindow = 0;
};

const std::vector<std::string> kSixValues(6, "SPVFD");

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
} // namespace

TEST_F(EditorHooks, OpeningSequenceDuringAndAfterLearning)
{
  // A new instance is learning: no end-of-learning message.
  loadPage();
  EXPECT_EQ(kinds(), concat(concat({"-1"}, kSixValues), {"-2", "200"}));
  EXPECT_EQ(scripts()[1], "SPVFD(0, 0.500000)");
  EXPECT_EQ(scripts()[5], "SPVFD(4, 0.000000)");
  EXPECT_TRUE(plugin().mUiOpen);

  const json info = samfdPayload(scripts()[7], kMsgTagPluginInfo);
  EXPECT_EQ(info.size(), 13u);
  EXPECT_EQ(info["dark"], 0);
  EXPECT_EQ(info["dbRange"], -120);
  EXPECT_EQ(info["factoryPresets"], json::array({"Empty"}));
  EXPECT_EQ(info["height"], 600);
  EXPECT_EQ(info["width"], 800);
  EXPECT_EQ(info["manufacturer"], "Quillo");
  EXPECT_EQ(info["name"], "QuilloTarvel");
  EXPECT_EQ(info["numChans"], 2);
  EXPECT_EQ(info["tilt"].dump(), "0.0");
  EXPECT_EQ(info["trackname"], "");
  EXPECT_EQ(info["version"], "1.0.2");
  EXPECT_EQ(std::string(info["buildDate"]).size(), 11u);
  EXPECT_EQ(samfdPayload(scripts()[8], kMsgTagUserPresets), json::array());

  // Without a learning run the sequence ends with the end-of-learning message.
  plugin().mLearnHarmonics = false;
  plugin().mLearnBalance = false;
  scripts().clear();
  loadPage();
  EXPECT_EQ(kinds(), concat(concat({"-1"}, kSixValues), {"-2", "200", "-900"}));
  EXPECT_EQ(samfdPayload(scripts().back(), kMsgTagLearning), json::parse(R"({"msg":1685024357})"));
}

TEST_F(EditorHooks, EveryTickSendsAFrameThenTheLearningProgress)
{
  EXPECT_EQ(tick(), "");
  EXPECT_TRUE(scripts().empty()); // no page yet
  loadPage();
  scripts().clear();

  // Both phases: the corrective status, every tick.
  tick();
  tick();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"90", "-901", "90", "-901"}));
  EXPECT_EQ(samfdPayload(scripts()[1], kMsgTagLearningStatus),
            json::parse(R"({"msg":"Setting up corrective EQ ..."})"));

  const auto progressAfter = [&](bool harmonics, bool balance)
  {
    plugin().mLearnHarmonics = harmonics;
    plugin().mLearnBalance = balance;
    scripts().clear();
    tick();
    return kinds();
  };
  EXPECT_EQ(progressAfter(false, true), (std::vector<std::string>{"90", "-901"}));
  EXPECT_EQ(samfdPayload(scripts()[1], kMsgTagLearningStatus), json::parse(R"({"msg":"Setting up tonal EQ ..."})"));
  EXPECT_EQ(progressAfter(true, false), std::vector<std::string>{"90"});
  EXPECT_EQ(progressAfter(false, false), std::vector<std::string>{"90"});

  // Done: the frame, the six values, the end of learning, once.
  plugin().mLearningDone = true;
  EXPECT_EQ(progressAfter(false, false), concat(concat({"90"}, kSixValues), {"-900"}));
  EXPECT_FALSE(plugin().mLearningDone);
  EXPECT_EQ(progressAfter(false, false), std::vector<std::string>{"90"});

  // A host change reaches the page before that tick's frame.
  driver->SetParameterPlain(2, 50.0);
  EXPECT_EQ(progressAfter(false, false), (std::vector<std::string>{"SPVFD", "90"}));
  EXPECT_EQ(scripts()[0], "SPVFD(2, 0.750000)");

  // Closed, or without a rate, nothing.
  plugin().mStreamSampleRate = 0;
  EXPECT_TRUE(progressAfter(true, true).empty());
  plugin().mStreamSampleRate = 48000;
  driver->CloseEditor();
  EXPECT_TRUE(progressAfter(true, true).empty());
}

TEST_F(EditorHooks, FrameFollowsTheSpectraAndTheChainAndTellsOfDifferences)
{
  loadPage();
  scripts().clear();
  tick();
  json frame = samfdPayload(scripts()[0], kMsgTagSpectrum);
  for (int i = 0; i < 256; ++i)
  {
    ASSERT_EQ(frame["in"][i], -120.0);
    ASSERT_EQ(frame["out"][i], -120.0);
    ASSERT_EQ(frame["eq"][i], 0.0); // tilt and 800 Hz bands at 0 dB
  }
  EXPECT_EQ(frame["freqs"][255], 20000.0);

  // Input louder than output in every bin; a -6 dB band at 800 Hz.
  {
    std::lock_guard lock(plugin().mSpectrumMutex);
    std::fill(plugin().mEditorInputSpectrum.begin(), plugin().mEditorInputSpectrum.end(), 1.0);
    std::fill(plugin().mEditorOutputSpectrum.begin(), plugin().mEditorOutputSpectrum.end(), 0.5);
  }
  plugin().mBands[QuilloTarvel::kVShapeBand]->setGain(-6.0);
  scripts().clear();
  const std::string out = tick();
  frame = samfdPayload(scripts()[0], kMsgTagSpectrum);
  EXPECT_NEAR(frame["in"][100].get<double>(), 0.0, 1e-9);
  EXPECT_NEAR(frame["out"][100].get<double>(), -6.0206, 1e-4);
  double deepest = 0.0;
  for (const auto& v : frame["eq"])
    deepest = std::min(deepest, v.get<double>());
  EXPECT_NEAR(deepest, -6.0, 0.2);

  EXPECT_EQ(out.rfind("Snap diff at bin 0: in=1 out=0.5 d=0.5\nSnap diff at bin 1: in=1 out=0.5 d=0.5\n", 0), 0u);
  EXPECT_NE(out.find("Snap diff at bin 9: in=1 out=0.5 d=0.5\nSnap diffs bins=4096 max=0.5\nSpectrum diff bins=256 "
                     "maxDiff=6.0206\n"),
            std::string::npos);
  EXPECT_EQ(out.find("bin 10:"), std::string::npos);
}

TEST_F(EditorHooks, EmptyRestoresTheDefaultsAndTellsThePage)
{
  loadPage();
  for (int i = 0; i < 6; ++i)
    driver->SetParameter(i, 0.9);
  scripts().clear();
  sendTagged(kMsgTagLoadFactoryPreset, "empty"); // not the preset's name
  sendTagged(kMsgTagLoadFactoryPreset, "");
  EXPECT_TRUE(scripts().empty());
  EXPECT_DOUBLE_EQ(driver->GetParameterNormalized(0), 0.9);

  const bool learning = plugin().mLearnHarmonics;
  sendTagged(kMsgTagLoadFactoryPreset, "Empty");
  const std::vector<std::string> expected = {"SPVFD(0, 0.500000)", "SPVFD(1, 0.500000)", "SPVFD(2, 0.500000)",
                                             "SPVFD(3, 0.500000)", "SPVFD(4, 0.000000)", "SPVFD(5, 0.000000)"};
  EXPECT_EQ(scripts(), expected);
  EXPECT_DOUBLE_EQ(driver->GetParameterPlain(0), 100.0);
  EXPECT_DOUBLE_EQ(plugin().mCorrectiveAmount, 1.0); // the engine followed
  EXPECT_FALSE(driver->GetBypass());
  EXPECT_EQ(plugin().mLearnHarmonics, learning); // learning untouched
}

TEST_F(EditorHooks, ParametersRestoredBehindThePageReachItOnTheNextTick)
{
  loadPage();
  sendTagged(kMsgTagLearning, "0"); // no status on every tick
  tick();
  driver->SetParameterPlain(1, 0.0);
  driver->SetParameterPlain(2, 100.0);
  driver->SetParameterPlain(3, 1.0);
  IByteChunk saved;
  ASSERT_TRUE(driver->GetState(saved));
  tick(); // the host's changes reach the page as they did

  // Nothing new for the page: the tick sends no value.
  scripts().clear();
  tick();
  EXPECT_EQ(kinds(), std::vector<std::string>{"90"});

  // The page moves "Tonal Shaping" itself: no value goes back.
  plugin().DispatchPageMessage(R"({"msg":"SPVFUI","paramIdx":1,"value":0.5})");
  scripts().clear();
  tick();
  EXPECT_EQ(kinds(), std::vector<std::string>{"90"});

  // A state read on the host's thread says nothing to the page; the next tick sends what it changed, before
  // the frame, and only that.
  ASSERT_GT(driver->SetState(saved), 0);
  scripts().clear();
  tick();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"SPVFD", "90"}));
  EXPECT_EQ(scripts()[0], "SPVFD(1, 0.000000)");

  // A user preset loaded from the page: its values reach the page too.
  sendTagged(kMsgTagSaveUserPreset, "Bright");
  for (int i = 1; i <= 3; ++i)
    driver->SetParameterPlain(i, i == 1 ? 100.0 : 0.0);
  tick();
  sendTagged(kMsgTagLoadUserPreset, "Bright");
  scripts().clear();
  tick();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"SPVFD", "SPVFD", "SPVFD", "90"}));
  EXPECT_EQ(std::vector<std::string>(scripts().begin(), scripts().begin() + 3),
            (std::vector<std::string>{"SPVFD(1, 0.000000)", "SPVFD(2, 1.000000)", "SPVFD(3, 0.505000)"}));
}

TEST_F(EditorHooks, LearningPayloadsStartAndStop)
{
  struct Case
  {
    std::string payload;
    const char* result; // "start", "stop" or "none"
  };
  const Case cases[] = {
      {std::string("1\0\0", 3), "start"},
      {"1x", "start"},
      {"0", "stop"},
      {"", "stop"},
      {" 0", "stop"},
      {"2", "none"},
      {"-1", "none"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.payload);
    plugin().mLearnHarmonics = false;
    plugin().mLearnBalance = false;
    plugin().mLearningDone = false;
    plugin().mSettleCountdown = 0;
    for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
      plugin().mBands[i]->setEnabled(true);
    sendTagged(kMsgTagLearning, c.payload);
    const std::string result = plugin().mLearnBalance ? "start" : plugin().mLearningDone ? "stop" : "none";
    EXPECT_EQ(result, c.result);
    if (result == "start")
    {
      EXPECT_TRUE(plugin().mLearnHarmonics);
      EXPECT_EQ(plugin().mSettleCountdown, 468); // 48000 x 5 / 512
      for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
        EXPECT_EQ(plugin().mBands[i]->isEnabled(), i >= QuilloTarvel::kTiltBand) << i;
    }
  }
}

TEST_F(EditorHooks, PreferencesAreStoredOnlyFromStrings)
{
  struct Case
  {
    const char* payload;
    int dark;
    double tilt;
    int dbRange;
  };
  const Case cases[] = {
      {R"({"dark":"2"})", 2, 3.0, -90},
      {R"({"dark":2})", 1, 3.0, -90},
      {R"(["dark","2"])", 1, 3.0, -90},
      {R"(not json)", 1, 3.0, -90},
      {R"({"dark":"2","tilt":4.5})", 1, 3.0, -90},
      {R"({"dbRange":"-60"})", 1, 3.0, -60},
      {R"({"dark":"abc"})", 0, 3.0, -90},
      {R"({"tilt":" +1.5e1dB","dark":" -7"})", -7, 15.0, -90},
      {R"({"tilt":".5","dbRange":"99999999999"})", 1, 0.5, 2147483647},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.payload);
    plugin().mPreferences = Preferences{1, 3.0, -90};
    sendTagged(kMsgTagPreferences, c.payload);
    EXPECT_EQ(plugin().mPreferences.dark, c.dark);
    EXPECT_DOUBLE_EQ(plugin().mPreferences.tilt, c.tilt);
    EXPECT_EQ(plugin().mPreferences.dbRange, c.dbRange);
  }
}

TEST_F(EditorHooks, ResizeSizesTheWebViewAndTheEditor)
{
  sendTagged(kMsgTagResize, R"({"x":812,"y":609.4})");
  EXPECT_EQ(host->bounds, (WindowRect{0, 0, 812, 609}));
  EXPECT_EQ(plugin().GetEditorWidth(), 812);
  EXPECT_EQ(plugin().GetEditorHeight(), 609);
  for (const char* payload : {R"({"x":812})", R"({"x":"900","y":700})", "[900,700]", "{", R"({"x":1e99,"y":1})"})
    sendTagged(kMsgTagResize, payload);
  EXPECT_EQ(plugin().GetEditorWidth(), 812);
  EXPECT_EQ(plugin().GetEditorHeight(), 609);
  // The host's window sized by its user: the web view fills it, the editor keeps the size.
  plugin().OnParentWindowResize(1580, 1150);
  EXPECT_EQ(host->bounds, (WindowRect{0, 0, 1580, 1150}));
  EXPECT_EQ(plugin().GetEditorWidth(), 1580);
  EXPECT_EQ(plugin().GetEditorHeight(), 1150);
  // Unknown tags are accepted without effect.
  EXPECT_TRUE(plugin().OnTaggedMessage(5, -1, 1, "1"));
  EXPECT_TRUE(plugin().OnTaggedMessage(kMsgTagSaveUserPreset, -1, 0, nullptr));
}

TEST_F(EditorHooks, PageMessagesReachTheHandlerThroughTheDispatcher)
{
  plugin().DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"ctrlTag":-1,"data":"MA=="})");
  EXPECT_TRUE(plugin().mLearningDone);
  EXPECT_FALSE(plugin().mLearnBalance);
  plugin().DispatchPageMessage(R"({"msg":"SPVFUI","paramIdx":3,"value":0.25})");
  EXPECT_DOUBLE_EQ(driver->GetParameterPlain(3), -50.0);
}

TEST_F(EditorHooks, PresetsAreSavedListedAndLoadedByName)
{
  loadPage();
  driver->SetParameterPlain(2, 40.0);
  scripts().clear();
  sendTagged(kMsgTagSaveUserPreset, "Mix");
  EXPECT_TRUE(std::filesystem::exists(folder / "QuilloTarvel" / "Mix.fxp"));
  ASSERT_EQ(kinds(), std::vector<std::string>{"200"});
  EXPECT_EQ(samfdPayload(scripts()[0], kMsgTagUserPresets), json::array({"Mix"}));

  driver->SetParameterPlain(2, -70.0);
  scripts().clear();
  sendTagged(kMsgTagLoadUserPreset, "Mix");
  EXPECT_DOUBLE_EQ(driver->GetParameterPlain(2), 40.0);
  EXPECT_TRUE(scripts().empty());               // a load that succeeds answers nothing
  sendTagged(kMsgTagLoadUserPreset, "Missing"); // nothing to load: nothing changes, and the page hears why
  EXPECT_DOUBLE_EQ(driver->GetParameterPlain(2), 40.0);
  ASSERT_EQ(kinds(), std::vector<std::string>{"101"});
  EXPECT_EQ(
      samfdPayload(scripts()[0], kMsgTagLoadUserPreset),
      (json{{"msg", "The preset \"Missing\" could not be read: the file cannot be read. The settings were kept."}}));

  // A preset whose state holds a value the plug-in never writes: refused whole, and the page hears which.
  IByteChunk state, file;
  ASSERT_TRUE(driver->GetState(state));
  json text = json::parse(ReadStateChunkText(state, 0).text);
  text["learningState"]["balanceEQ"]["bands"][0]["gainDB"] = 1e30;
  text["params"][2]["value"] = -70.0;
  state.Clear();
  AppendStateChunkText(state, text.dump());
  ProgramFile::Write(file, plugin().GetUniqueID(), 10002, plugin().NParams(), "Hot", state);
  ASSERT_TRUE(WriteFileBytes((folder / "QuilloTarvel" / "Hot.fxp").string(), file));
  scripts().clear();
  sendTagged(kMsgTagLoadUserPreset, "Hot");
  EXPECT_DOUBLE_EQ(driver->GetParameterPlain(2), 40.0);
  ASSERT_EQ(kinds(), std::vector<std::string>{"101"});
  EXPECT_EQ(samfdPayload(scripts()[0], kMsgTagLoadUserPreset),
            (json{{"msg", "The preset \"Hot\" could not be read: learningState.balanceEQ.bands[0].gainDB is 1e+30, "
                          "where the plug-in writes -12 to 12 dB. The settings were kept."}}));
}
