// The editor's idle work on every timer tick (OnEditorIdle: the spectrum frame of 256 points over the 36 bands,
// its JSON text and the page call), as a share of the 50 ms tick it must fit in (target: at most 4 %, 2 ms),
// with the learned region fully set up (34 bands on) and real spectra. The baseline measured in the same run
// is writing a frame's JSON value as text alone, the part no frame can do without; "ratio" is ours / that.
// Diagnostic lines are formatted but not written (standard output is switched off while it runs).
#include "bench/BenchRatio.h"
#include "platform/HostDriver.h"
#include "platform/JsonText.h"
#include "platform/webview/WebViewHost.h"
#include "plugin/QuilloTarvel.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <iostream>
#include <random>
#include <vector>

namespace
{
constexpr double kTickNs = 50e6; // the Windows and Linux editor tick

class IdleProbe : public QuilloTarvel
{
public:
  IdleProbe() : QuilloTarvel(InstanceInfo{}) {}
  static Plugin* Create(const InstanceInfo&) { return new IdleProbe; }
  using QuilloTarvel::mBands;
  using QuilloTarvel::mLearnBalance;
  using QuilloTarvel::mLearnHarmonics;
};

// A web view that takes every call and keeps only its size.
class CountingHost : public WebViewHost
{
public:
  WindowHandle OpenEditor(WindowHandle parent) override { return parent; }
  void CloseEditor() override {}
  void EvaluateJavaScript(std::string_view script) override { bytes += script.size(); }
  void LoadHTML(std::string_view) override {}
  void SetWebViewBounds(WindowRect, float) override {}
  bool WaitsForPageReady() const override { return false; }
  std::size_t bytes = 0;
};

void BM_EditorIdleShareOfTick(benchmark::State& state)
{
  HostDriver driver(&IdleProbe::Create);
  auto& plugin = static_cast<IdleProbe&>(driver.GetPlugin());
  auto host = std::make_unique<CountingHost>();
  CountingHost& counting = *host;
  plugin.SetWebViewHost(std::move(host));
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000.0, 512);
  plugin.mLearnHarmonics = false;
  plugin.mLearnBalance = false;

  // Every learned band on, as after a run with the most cuts.
  for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
  {
    plugin.mBands[i]->setEnabled(true);
    plugin.mBands[i]->setFrequency(static_cast<int>(40.0 * std::pow(1.2, i)));
    plugin.mBands[i]->setQ(4.0);
    plugin.mBands[i]->setGain(-3.0);
  }
  // Half a second of noise: the spectra are real and the bands prepared.
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> left(512), right(512);
  for (int block = 0; block < 48; ++block)
  {
    for (int i = 0; i < 512; ++i)
      left[i] = right[i] = noise(random);
    const double* in[] = {left.data(), right.data()};
    double* out[] = {left.data(), right.data()};
    driver.Process(in, out, 512);
  }

  std::streambuf* stdoutBuffer = std::cout.rdbuf(nullptr);
  plugin.OnWebContentLoaded(); // the page is open
  std::vector<double> row(256, -42.5);
  const nlohmann::json frame = {{"eq", row}, {"freqs", row}, {"in", row}, {"out", row}};
  runRatio(
      state, [&] { benchmark::DoNotOptimize(JsonText(frame)); }, [&] { plugin.OnEditorIdle(); });
  std::cout.clear();
  std::cout.rdbuf(stdoutBuffer);
  state.counters["share_of_tick"] = state.counters["ours_ns"] / kTickNs;
  state.counters["call_bytes"] = static_cast<double>(counting.bytes) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_EditorIdleShareOfTick)->Unit(benchmark::kMicrosecond);
} // namespace
