#include "app/run.h"

#include <memory>

#include "app/data_dir.h"
#include "app/instance.h"
#include "app/tray_actions.h"
#include "app/wait_for_window.h"
#include "app/window_launcher.h"
#include "controller/controller.h"
#include "platform/files.h"
#include "platform/network_watch.h"
#include "platform/paths.h"
#include "server/http_server.h"
#include "server/request_handler.h"
#include "tray/tray.h"

int runApp() {
  const std::string dataDir = appDataDir();
  const auto launch = [&dataDir](const std::string& url) { launchWindow(url, dataDir); };
  if (reuseRunningInstance(dataDir, launch)) return 0;

  // Workers are never joined, so what they use is shared with them.
  std::shared_ptr<Controller> ctrl = newController(joinPath(dataDir, {"connection.dat"}));
  auto listener = HttpServer::listenLoopback();
  if (!listener.has_value()) return 1;
  HttpServer& server = **listener;
  std::shared_ptr<RequestHandler> app = newRequestHandler(*ctrl, server.address(), openExternal);
  server.serve([ctrl, app](const HttpRequest& request) { return app->serveHttp(request); },
               {.ownAnswerHeaders = securityHeaders()});

  const std::string pageUrl = app->url();
  writeInstance(dataDir, pageUrl, app->instance);
  std::optional<Process> firstWindow = launchWindow(pageUrl, dataDir);
  // The window loads as soon as it is up: have the service connection ready for it.
  ctrl->RefreshIfStale();
  // Kept connections and the tray's snapshot do not outlive a change of network or a sleep.
  const auto networkChanged = [ctrl] { ctrl->NetworkChanged(); };
  const std::unique_ptr<NetworkWatch> networkWatch = watchNetwork(networkChanged);

  // Kept until the process ends, as the controller: a command chosen in the tray may still
  // be under way.
  const auto trayActions = std::make_shared<TrayActions>(*ctrl);
  const TrayCallbacks tray = trayActions->callbacks(
      [&] {
        auto window = launchWindow(pageUrl, dataDir);
        ctrl->RefreshIfStale();
        return window;
      },
      networkChanged);
  if (!runTray(tray, firstWindow)) {
    std::function<void()> waitForFirst;
    if (firstWindow.has_value()) waitForFirst = [&firstWindow] { firstWindow->wait(); };
    waitForWindow(waitForFirst, app->liveness, systemClock());
  }

  (void)removeFile(joinPath(dataDir, {"instance.dat"}));
  server.close();
  // The controller outlives this function: its destructor would wait for a tray refresh
  // still asking the service, and the process ends with _Exit right after.
  static std::shared_ptr<Controller> keptUntilExit;
  keptUntilExit = ctrl;
  static std::shared_ptr<TrayActions> actionsKeptUntilExit;
  actionsKeptUntilExit = trayActions;
  return 0;
}
