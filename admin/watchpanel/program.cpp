// watchpanel's program: the binding named by the command line, then the window.
#include "program.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "localbinding.h"
#include "remotebinding.h"
#include "watchart.h"
#include "watchui.h"

namespace watch {

int RunMonitor(int argc, char** argv, admin::Prompter& prompter) {
    Options o;
    std::string error;
    if (!ParseCommandLine(JoinArguments(argc, argv), o, error)) {
        prompter.Show(kTitle, error, admin::Icon::stop, admin::Buttons::ok);
        return 1;
    }
    // The splash for a second before the server is chosen (it stays a while longer).
    ShowSplash();
    QEventLoop pause;
    QTimer::singleShot(1000, &pause, &QEventLoop::quit);
    pause.exec();
    std::string title = kTitleVersion;
    std::unique_ptr<MonitorBinding> binding;
    if (o.localServer) {
        auto local = std::make_unique<LocalBinding>();
        if (!local->Load(LocalLibraryPath())) {
            prompter.Show(kTitle, "Failed to initialize GATEHOST.DLL. Please correctly install Kelm.",
                          admin::Icon::stop, admin::Buttons::ok);
            return 1;
        }
        binding = std::move(local);
        title += " - Local Mode";
    } else {
        std::string host = o.remoteHost;
        int port = o.port;
        if (!o.hostGiven && !ChooseServer(prompter, host, port)) return 0;
        auto remote = std::make_unique<RemoteBinding>();
        QtLogon logon;
        if (!ConnectRemote(*remote, host, port, logon, prompter)) return 1;
        binding = std::move(remote);
        title += " - Connected to " + host;
    }
    MainWindow w(o, binding.get(), prompter, title);
    w.ShowOrTray();
    return QApplication::exec();
}

}  // namespace watch
