// What an open editor costs on the real web engine (WebKitGTK, drawing in software under a virtual display):
// the live editor of the command-line host, the real plug-in playing INPUT in a loop in real time, its page
// in the Linux editor window at 800 x 600. For each phase it prints the CPU the WebKit web process used
// (cores: CPU seconds per second) beside the program's own (audio and editor threads), then the web
// process's memory over a long run while playing. scripts/page-bench runs it under tests/support/with-display.
//
//   tarvel_page_cost INPUT [--seconds 20] [--minutes 10]
//
// Phases, in order: learning (the overlay covers the page), playing, the about box over the chart, BYPASS on
// (the chart frozen), the window hidden; then playing for --minutes, with the memory at minute 1 and at the
// end.
#include "host/AudioFile.h"
#include "host/EditorSession.h"
#include "host/HostedQuilloTarvel.h"
#include "platform/webview/gtk/GtkEditorWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kTimeoutMs = 120000;
const double kTicksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));

struct ProcessStat
{
  int parent = 0;
  double cpuSeconds = 0.0; // user + system
  std::string name;
};

bool readStat(int pid, ProcessStat& stat)
{
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text))
    return false;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return false;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field)
    fields.push_back(field);
  if (fields.size() < 13)
    return false;
  stat.parent = std::stoi(fields[1]);
  stat.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / kTicksPerSecond;
  return true;
}

// The WebKit web process among this program's descendants; 0 when there is none.
int findWebProcess()
{
  std::vector<std::pair<int, ProcessStat>> all;
  if (DIR* proc = opendir("/proc"))
  {
    while (const dirent* entry = readdir(proc))
    {
      ProcessStat stat;
      const int pid = std::atoi(entry->d_name);
      if (pid > 0 && readStat(pid, stat))
        all.emplace_back(pid, stat);
    }
    closedir(proc);
  }
  std::vector<int> ours{getpid()};
  for (bool grew = true; grew;)
  {
    grew = false;
    for (const auto& [pid, stat] : all)
      if (std::find(ours.begin(), ours.end(), stat.parent) != ours.end() &&
          std::find(ours.begin(), ours.end(), pid) == ours.end())
      {
        ours.push_back(pid);
        grew = true;
      }
  }
  for (const auto& [pid, stat] : all)
    if (std::find(ours.begin(), ours.end(), pid) != ours.end() && stat.name.rfind("WebKitWebProces", 0) == 0)
      return pid;
  return 0;
}

double cpuOf(int pid)
{
  ProcessStat stat;
  return readStat(pid, stat) ? stat.cpuSeconds : 0.0;
}

// Resident memory in MB.
double memoryOf(int pid)
{
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atof(line.c_str() + 6) / 1024.0;
  return 0.0;
}

double optionValue(int argc, char** argv, const char* name, double fallback)
{
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0)
      return std::atof(argv[i + 1]);
  return fallback;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 2 || argv[1][0] == '-')
  {
    std::fprintf(stderr, "usage: tarvel_page_cost INPUT [--seconds 20] [--minutes 10]\n");
    return 2;
  }
  const double seconds = optionValue(argc, argv, "--seconds", 20.0);
  const double minutes = optionValue(argc, argv, "--minutes", 10.0);
  std::string error;
  if (!InitGtk(&error))
  {
    std::fprintf(stderr, "tarvel_page_cost: %s\n", error.c_str());
    return 1;
  }
  const AudioData input = readAudioFile(argv[1]);
  // The plug-in's own diagnostic lines are not this program's output.
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO);
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    return 1;
  const auto say = [out](const std::string& line)
  {
    const std::string text = line + "\n";
    if (write(out, text.data(), text.size()) < 0)
      std::exit(1);
  };

  GtkEditorWindowRequests requests;
  HostDriver driver(&HostedQuilloTarvel::Create, &requests);
  driver.SetChannels(input.numChannels(), input.numChannels());
  driver.SetupProcessing(input.sampleRate, 512);
  const auto& plugin = static_cast<const HostedQuilloTarvel&>(driver.GetPlugin());
  GtkEditorWindow window(driver, requests, "QuilloTarvel page cost");
  GtkWKWebView* view = window.GetWebView();
  if (view == nullptr)
    return 1;
  const auto evaluate = [&](const std::string& script) { return view->EvaluateForResult(script, kTimeoutMs); };
  LoopPlayer player(driver, input, 512);
  const int webProcess = findWebProcess();
  if (webProcess == 0)
  {
    say("tarvel_page_cost: no WebKit web process found");
    return 1;
  }

  char line[256];
  // Runs the window for `s` seconds (or until `done`) and tells what the web process and this program used
  // meanwhile; answers the web process's cores.
  const auto measure = [&](const char* phase, double s, const std::function<bool()>& done = {})
  {
    const auto start = std::chrono::steady_clock::now();
    const double web = cpuOf(webProcess);
    const double own = cpuOf(getpid());
    window.Run(done, static_cast<int>(s * 1000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::snprintf(line, sizeof line,
                  "  %-32s %5.2f cores web process, %5.2f cores audio and editor threads (%.1f s)", phase,
                  (cpuOf(webProcess) - web) / elapsed, (cpuOf(getpid()) - own) / elapsed, elapsed);
    say(line);
    return (cpuOf(webProcess) - web) / elapsed;
  };
  const auto goal = [&](const char* what, bool met)
  {
    std::snprintf(line, sizeof line, "  goal %s: %s", what, met ? "met" : "NOT met");
    say(line);
  };

  std::snprintf(line, sizeof line, "WebKitGTK editor %d x %d, software drawing, %s playing in real time",
                plugin.GetEditorWidth(), plugin.GetEditorHeight(), argv[1]);
  say(line);
  // Learning runs from the first audio; the overlay covers the page meanwhile. Measured from after the page's
  // first paints and the overlay's fade-in until learning ends.
  window.Run([&] { return evaluate("typeof setupReady !== 'undefined' && setupReady") == "true"; }, kTimeoutMs);
  window.Run({}, 2000);
  const double learning =
      measure("learning (overlay over the page)", seconds, [&] { return !plugin.learning(); });
  window.Run([&] { return !plugin.learning(); }, kTimeoutMs);
  window.Run({}, 3000); // the overlay's fade
  const double playing = measure("playing", seconds);
  evaluate("bootstrap.Modal.getOrCreateInstance(document.getElementById('aboutModal')).show(); 1");
  window.Run({}, 1000);
  const double covered = measure("about box over the chart", seconds);
  evaluate("bootstrap.Modal.getOrCreateInstance(document.getElementById('aboutModal')).hide(); 1");
  window.Run({}, 1000);
  evaluate("document.getElementById('btn-bypass').click(); 1");
  window.Run({}, 1500); // the grey-out's fade
  const double frozen = measure("BYPASS on (chart frozen)", seconds);
  evaluate("document.getElementById('btn-bypass').click(); 1");
  gtk_widget_hide(GTK_WIDGET(window.GetWindow()));
  window.Run({}, 1000);
  measure("window hidden", seconds);
  gtk_widget_show(GTK_WIDGET(window.GetWindow()));
  window.Run({}, 1000);
  goal("<= 1 core playing", playing <= 1.0);
  goal("<= 0.3 core covered or frozen", learning <= 0.3 && covered <= 0.3 && frozen <= 0.3);

  std::snprintf(line, sizeof line, "  memory of the web process while playing, %.0f minutes:", minutes);
  say(line);
  const auto start = std::chrono::steady_clock::now();
  const auto at = [&](double minute)
  {
    window.Run([&] { return std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(minute * 60); },
               kTimeoutMs * 100);
    return memoryOf(webProcess);
  };
  const double first = at(std::min(1.0, minutes));
  std::string steps;
  for (double minute = 2.0; minute < minutes; minute += 1.0)
    steps += " " + std::to_string(static_cast<int>(at(minute) + 0.5));
  const double last = at(minutes);
  std::snprintf(line, sizeof line, "    minute %.1f: %.0f MB; minute %.1f: %.0f MB; growth %.0f MB",
                std::min(1.0, minutes), first, minutes, last, last - first);
  say(line);
  if (!steps.empty())
    say("    at each minute between (MB):" + steps);
  goal("memory within 50 MB from minute 1 on", last - first <= 50.0);
  return 0;
}
