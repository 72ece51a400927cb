// The Qt dialogs of accountdesk over the dialogs' logic: the main dialog with the
// user list, the two dialogs that add accounts, the user-details dialog, the
// variable dialog, the logon-user dialog, the options dialog and the about box.
#pragma once

#include <QDialog>
#include <vector>

#include "deskdialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace desk {

class MainDialog : public QDialog {
public:
    MainDialog(DeskState& s, AccountBackend& a, QWidget* parent = nullptr);
    void Fill();
    void Add();
    void Delete();
    void Edit();
    void Options();
    QListWidget* list;
    QPushButton *add, *del, *edit, *options, *help;
    std::vector<UserEntry> entries;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Follow();
    DeskState& s_;
    AccountBackend& a_;
};

class InsertDialog : public QDialog {
public:
    InsertDialog(DeskState& s, AccountBackend& a, QWidget* parent = nullptr);
    QListWidget* list;
    QPushButton* ok;
    std::vector<UserEntry> entries;
};

class DirectInsertDialog : public QDialog {
public:
    static constexpr int kChooseFromList = 1017;
    DirectInsertDialog(DeskState& s, AccountBackend& a, QWidget* parent = nullptr);
    QLineEdit* name;
    QPushButton *choose, *create, *ok;
};

class VariableDialog : public QDialog {
public:
    VariableDialog(DeskState& s, const std::string& user, const std::string& name, const std::string& value, bool is_new,
                   QWidget* parent = nullptr);
    QLineEdit *name, *value;
    QPushButton* ok;
};

class DetailsDialog : public QDialog {
public:
    DetailsDialog(DeskState& s, AccountBackend& a, const std::string& user, const std::vector<UserEntry>& main_list,
                  QWidget* parent = nullptr);
    void FillVariables();
    void Follow();
    QLineEdit* home;
    QCheckBox *admin, *same_as;
    QComboBox* templates;
    QListWidget* variables;
    QPushButton *add, *del, *edit, *details;
    DetailsState state;
    bool loaded = false;

private:
    std::string user_;
};

class LogonDialog : public QDialog {
public:
    // details: the details form of an existing user (registry-password mode).
    LogonDialog(DeskState& s, AccountBackend& a, const std::string& user, bool details, QWidget* parent = nullptr);
    void done(int r) override;
    QLineEdit *user, *full_name, *description, *password, *confirm, *home;
    LogonForm form;

private:
    DeskState& s_;
    AccountBackend& a_;
};

class OptionsDialog : public QDialog {
public:
    OptionsDialog(DeskState& s, AccountBackend& a, QWidget* parent = nullptr);
    void done(int r) override;
    QComboBox *display, *server;
    QRadioButton *winnt, *ldap;
    QCheckBox* direct;
    bool changed = false;

private:
    DeskState& s_;
    AccountBackend& a_;
};

void ShowAbout(DeskState& s, QWidget* parent);

}  // namespace desk
