// watchpanel: the server monitor "Kelm Monitor".
#include <QApplication>

#include "program.h"
#include "qtprompt.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    admin::QtPrompter prompter;
    return watch::RunMonitor(argc, argv, prompter);
}
