// QMessageBox behind the tools' Prompter.
#include "qtprompt.h"

#include <QMessageBox>
#include <QString>

namespace admin {

bool QtPrompter::Show(const std::string& title, const std::string& text, Icon icon, Buttons buttons) {
    ErrorLine(title, text);
    QMessageBox box(owner_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case Icon::stop: box.setIcon(QMessageBox::Critical); break;
        case Icon::warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::question: box.setIcon(QMessageBox::Question); break;
        case Icon::information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
        case Buttons::ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::ok_cancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::yes_no: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    const int r = box.exec();
    return r == QMessageBox::Ok || r == QMessageBox::Yes;
}

}  // namespace admin
