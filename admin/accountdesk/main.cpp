// accountdesk: the user administrator "Kelm Administrator 2000".
#include <QApplication>

#include "deskui.h"
#include "qtprompt.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    admin::QtPrompter prompter;
    desk::DeskState s;
    s.prompter = &prompter;
    desk::Construct(s);
    desk::UnixAccounts accounts;
    if (!desk::StartUp(s, accounts)) return 0;
    desk::MainDialog main_dialog(s, accounts);
    main_dialog.exec();
    desk::Finish(s);
    return 0;
}
