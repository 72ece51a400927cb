// The small widget helpers of the tools' dialogs: fields and buttons whose
// accessible name is their label's text (without its mnemonic "&"), and the wait
// cursor of a long step.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <string>

namespace admin {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The label's text without its mnemonic marker: the name the field is found by.
inline QString plain(const QString& label) {
    QString s = label;
    return s.remove('&');
}

template <typename W>
W* labelled(QFormLayout* form, const QString& label, W* w) {
    auto* l = new QLabel(label);
    l->setBuddy(w);
    w->setAccessibleName(plain(label));
    form->addRow(l, w);
    return w;
}

inline QPushButton* button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setAccessibleName(plain(text));
    return b;
}

inline QCheckBox* check(const QString& text) {
    auto* c = new QCheckBox(text);
    c->setAccessibleName(plain(text));
    return c;
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace admin
