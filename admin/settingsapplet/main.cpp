// settingsapplet: the "Kelm Control Panel" sheet; after OK, the notice that changes
// wait for the server's next start.
#include <QApplication>
#include <chrono>
#include <thread>

#include "appletsheet.h"
#include "qtprompt.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    admin::QtPrompter prompter;
    applet::AppletContext ctx;
    ctx.prompter = &prompter;
    ctx.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    applet::SystemServiceControl service(ctx.sleep);
    applet::KelmSheet sheet(ctx, service);
    if (sheet.exec() == QDialog::Accepted && ctx.restartNotice) ctx.Message(108, admin::Icon::information);
    return 0;
}
