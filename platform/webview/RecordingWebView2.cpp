/*
 * Implements the WebView2 doubles. The loader, its environments and their controllers share one
 * Registry: each environment and controller appends itself to its list when constructed and
 * removes itself when destroyed, and the loader's queries read those lists. Every creation goes
 * through Registry::complete, which runs the completion at once or queues it while holdCompletions
 * is set until completePending drains the queue. A controller and its core web view write into the
 * same call log, so one ordered record covers both.
 */
#include "platform/webview/RecordingWebView2.h"

#include <algorithm>

namespace
{
// Removes the object's entry; each object registers exactly once, in its constructor.
template <class T> void forget(std::vector<T*>& alive, T* object)
{
  alive.erase(std::remove(alive.begin(), alive.end(), object), alive.end());
}
} // namespace

void WebView2Doubles::Registry::complete(std::function<void()> completion)
{
  // When held, the completion is queued in request order; otherwise it runs before the create call
  // returns, so the handler sees the new object synchronously.
  if (holdCompletions)
    pending.push_back(std::move(completion));
  else
    completion();
}

// RecordingCoreWebView2

void RecordingCoreWebView2::setSettings(const CoreWebView2Settings& settings)
{
  // mCalls refers to the owning controller's log, so these entries interleave with setIsVisible
  // and setBounds in call order.
  mCalls.push_back("setSettings");
  currentSettings = settings;
}

void RecordingCoreWebView2::addScriptToExecuteOnDocumentCreated(std::string_view javaScript)
{
  mCalls.push_back("addScriptToExecuteOnDocumentCreated");
  documentCreatedScripts.emplace_back(javaScript);
}

void RecordingCoreWebView2::executeScript(std::string_view javaScript)
{
  mCalls.push_back("executeScript");
  executedScripts.emplace_back(javaScript);
}

void RecordingCoreWebView2::navigateToString(std::string_view htmlContent)
{
  mCalls.push_back("navigateToString");
  navigatedStrings.emplace_back(htmlContent);
}

void RecordingCoreWebView2::setWebMessageReceivedHandler(WebMessageReceivedHandler handler)
{
  mCalls.push_back("setWebMessageReceivedHandler");
  mWebMessageReceived = std::move(handler);
}

void RecordingCoreWebView2::setNavigationCompletedHandler(NavigationCompletedHandler handler)
{
  mCalls.push_back("setNavigationCompletedHandler");
  mNavigationCompleted = std::move(handler);
}

void RecordingCoreWebView2::setNewWindowRequestedHandler(NewWindowRequestedHandler handler)
{
  mCalls.push_back("setNewWindowRequestedHandler");
  mNewWindowRequested = std::move(handler);
}

bool RecordingCoreWebView2::postWebMessage(std::string_view webMessageAsJson)
{
  if (!mWebMessageReceived)
    return false;
  // A copy, so that a handler that replaces itself does not destroy the function that is running.
  const auto handler = mWebMessageReceived;
  handler(webMessageAsJson);
  return true;
}

bool RecordingCoreWebView2::completeNavigation(bool isSuccess)
{
  if (!mNavigationCompleted)
    return false;
  const auto handler = mNavigationCompleted;
  handler(isSuccess);
  return true;
}

CoreWebView2NewWindowRequest RecordingCoreWebView2::requestNewWindow(std::string_view uri)
{
  // The request starts unhandled, so with no handler the caller gets it back with handled still
  // false.
  CoreWebView2NewWindowRequest request{std::string(uri), false};
  if (mNewWindowRequested)
  {
    const auto handler = mNewWindowRequested;
    handler(request);
  }
  return request;
}

// RecordingCoreWebView2Controller

RecordingCoreWebView2Controller::RecordingCoreWebView2Controller(WindowHandle parentWindow, bool withCoreWebView2,
                                                                 std::shared_ptr<WebView2Doubles::Registry> registry)
    : parent(parentWindow), mRegistry(std::move(registry))
{
  // Without a core web view, coreWebView2() returns null.
  if (withCoreWebView2)
    mCore = std::make_unique<RecordingCoreWebView2>(calls);
  mRegistry->controllers.push_back(this);
}

RecordingCoreWebView2Controller::~RecordingCoreWebView2Controller() { forget(mRegistry->controllers, this); }

void RecordingCoreWebView2Controller::setIsVisible(bool visible)
{
  calls.push_back("setIsVisible");
  isVisible = visible;
}

void RecordingCoreWebView2Controller::setBounds(WindowRect newBounds)
{
  calls.push_back("setBounds");
  bounds = newBounds;
}

// RecordingCoreWebView2Environment

RecordingCoreWebView2Environment::RecordingCoreWebView2Environment(CoreWebView2EnvironmentOptions environmentOptions,
                                                                   std::shared_ptr<WebView2Doubles::Registry> registry)
    : options(std::move(environmentOptions)), mRegistry(std::move(registry))
{
  mRegistry->environments.push_back(this);
}

RecordingCoreWebView2Environment::~RecordingCoreWebView2Environment() { forget(mRegistry->environments, this); }

void RecordingCoreWebView2Environment::createCoreWebView2Controller(WindowHandle parent,
                                                                    ControllerCompletedHandler completed)
{
  // Recorded before the failure check, so failed requests appear in controllerRequests() too.
  mRegistry->controllerParents.push_back(parent);
  // Both knobs are read at request time, so changing them before completePending does not alter a
  // request already held.
  const bool fail = mRegistry->failControllerCreation;
  const bool withCore = !mRegistry->controllersWithoutCoreWebView2;
  // The controller is made when the completion runs, as a real engine makes it late. The completion refers
  // to the registry, not to this environment, which may be gone by then, and only weakly, since the registry
  // keeps held completions.
  mRegistry->complete(
      [parent, fail, withCore, weakRegistry = std::weak_ptr(mRegistry), completed = std::move(completed)]
      {
        auto registry = weakRegistry.lock();
        // The completion is dropped when the handler is empty or when the registry has already
        // been destroyed.
        if (!completed || registry == nullptr)
          return;
        // The controller registers under the same registry, so it stays listed even after this
        // environment is destroyed.
        completed(fail ? nullptr : std::make_unique<RecordingCoreWebView2Controller>(parent, withCore, registry));
      });
}

// RecordingWebView2Loader

RecordingWebView2Loader::RecordingWebView2Loader() : mRegistry(std::make_shared<WebView2Doubles::Registry>()) {}

void RecordingWebView2Loader::createCoreWebView2EnvironmentWithOptions(const CoreWebView2EnvironmentOptions& options,
                                                                       EnvironmentCompletedHandler completed)
{
  // Recorded whether or not creation will fail.
  mEnvironmentRequests.push_back(options);
  // Read now, so a later setFailEnvironmentCreation affects only later requests.
  const bool fail = mFailEnvironmentCreation;
  mRegistry->complete(
      [options, fail, weakRegistry = std::weak_ptr(mRegistry), completed = std::move(completed)]
      {
        auto registry = weakRegistry.lock();
        if (!completed || registry == nullptr)
          return;
        completed(fail ? nullptr : std::make_unique<RecordingCoreWebView2Environment>(options, registry));
      });
}

int RecordingWebView2Loader::completePending()
{
  int ran = 0;
  // Index by index: a completion may ask for more, which lands at the back and runs in this same call.
  for (std::size_t i = 0; i < mRegistry->pending.size(); ++i, ++ran)
  {
    // The completion is moved into a local before it runs, because a completion that asks for more
    // pushes onto pending, which may reallocate the vector and invalidate a reference into it.
    // Example: with one held environment request whose handler asks for a controller, the loop
    // runs both and returns 2.
    const auto completion = std::move(mRegistry->pending[i]);
    completion();
  }
  // Every queued slot has been run and emptied by this point.
  mRegistry->pending.clear();
  return ran;
}

RecordingCoreWebView2Controller* RecordingWebView2Loader::lastController() const
{
  // Destroyed controllers are already removed from the list, so back() is the newest one still
  // alive.
  return mRegistry->controllers.empty() ? nullptr : mRegistry->controllers.back();
}

RecordingCoreWebView2* RecordingWebView2Loader::lastCoreWebView2() const
{
  auto* controller = lastController();
  // Null when no controller is alive or when the newest was made without a core web view.
  return controller == nullptr ? nullptr : controller->recordingCoreWebView2();
}
