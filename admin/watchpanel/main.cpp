// watchpanel: the server monitor "Kelm Monitor".
#include <QApplication>
#include <QTimer>
#include <memory>

#include "localbinding.h"
#include "qtprompt.h"
#include "remotebinding.h"
#include "watchui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    admin::QtPrompter prompter;
    watch::Options o;
    std::string error;
    if (!watch::ParseCommandLine(watch::JoinArguments(argc, argv), o, error)) {
        prompter.Show(watch::kTitle, error, admin::Icon::stop, admin::Buttons::ok);
        return 1;
    }
    std::string title = watch::kTitleVersion;
    std::unique_ptr<watch::MonitorBinding> binding;
    if (o.localServer) {
        auto local = std::make_unique<watch::LocalBinding>();
        if (!local->Load(watch::LocalLibraryPath())) {
            prompter.Show(watch::kTitle, "Failed to initialize GATEHOST.DLL. Please correctly install Kelm.",
                          admin::Icon::stop, admin::Buttons::ok);
            return 1;
        }
        binding = std::move(local);
        title += " - Local Mode";
    } else if (o.hostGiven) {
        auto remote = std::make_unique<watch::RemoteBinding>();
        watch::QtLogon logon;
        if (!watch::ConnectRemote(*remote, o.remoteHost, o.port, logon, prompter)) return 1;
        binding = std::move(remote);
        title += " - Connected to " + o.remoteHost;
    } else {
        std::string host;
        int port = o.port;
        if (!watch::ChooseServer(prompter, host, port)) return 0;
        auto remote = std::make_unique<watch::RemoteBinding>();
        watch::QtLogon logon;
        if (!watch::ConnectRemote(*remote, host, port, logon, prompter)) return 1;
        binding = std::move(remote);
        title += " - Connected to " + host;
    }
    watch::MainWindow w(o, binding.get(), prompter, title);
    w.ShowOrTray();
    return app.exec();
}
