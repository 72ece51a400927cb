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
        prompter.Show(watch::kTitle, "Name the server with -H host -P<port>, or -S for the server in this process.",
                      admin::Icon::stop, admin::Buttons::ok);
        return 1;
    }
    watch::MainWindow w(o, binding.get(), prompter, title);
    w.show();
    return app.exec();
}
