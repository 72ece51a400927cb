// accountdesk's widgets. Every field carries its label's text as its accessible
// name; messages go through the tool's prompter.
#include "deskui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platreg.h"
#include "qtfields.h"

namespace desk {

namespace {

using admin::button;
using admin::check;
using admin::labelled;
using admin::plain;
using admin::q;
using admin::WaitCursor;






// The help text the Help buttons show.
void help(DeskState& s) {
    s.Say("Kelm Administrator 2000 adds the accounts of this machine to the Kelm users (the group kelm) "
          "and keeps each user's home directory, administrator right, template and environment.",
          admin::Icon::information);
}

QString formatted(int id, const std::string& arg) {
    char buf[512];
    std::snprintf(buf, sizeof buf, Text(id), arg.c_str());
    return buf;
}


}  // namespace

// ---- main dialog --------------------------------------------------------------------

MainDialog::MainDialog(DeskState& s, AccountBackend& a, QWidget* parent) : QDialog(parent), s_(s), a_(a) {
    setWindowTitle(kTitle);
    auto* group = new QGroupBox("Kelm Users");
    list = new QListWidget;
    list->setSortingEnabled(true);
    list->setAccessibleName("Kelm Users");
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(list);
    auto* buttons = new QHBoxLayout;
    add = button("ADD");
    del = button("DEL");
    edit = button("EDIT");
    options = button("&Options");
    help = button("&Help");
    for (QPushButton* b : {add, del, edit, options, help}) buttons->addWidget(b);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addLayout(buttons);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] { Add(); });
    connect(del, &QPushButton::clicked, this, [this] { Delete(); });
    connect(edit, &QPushButton::clicked, this, [this] { Edit(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { Edit(); });
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { Follow(); });
    connect(options, &QPushButton::clicked, this, [this] { Options(); });
    connect(help, &QPushButton::clicked, this, [this] { desk::help(s_); });
    if (!s.registry_mode && s.connected && s.group_path.empty()) s.Say(Text(143), admin::Icon::stop);
    Fill();
}

void MainDialog::Fill() {
    const QSignalBlocker block(list);
    list->clear();
    entries.clear();
    const bool usable = s_.connected || s_.registry_mode;
    if (usable) {
        WaitCursor w;
        entries = s_.registry_mode ? ListRegistryUsers(s_) : ListGroupMembers(s_, a_);
        for (size_t i = 0; i < entries.size(); ++i) {
            auto* it = new QListWidgetItem(q(entries[i].display));
            it->setData(Qt::UserRole, static_cast<int>(i));
            list->addItem(it);
        }
    }
    list->setEnabled(usable);
    add->setEnabled(usable);
    Follow();
}

void MainDialog::Follow() {
    const bool chosen = list->isEnabled() && list->currentItem() && list->currentItem()->isSelected();
    del->setEnabled(chosen);
    edit->setEnabled(chosen);
}

void MainDialog::Add() {
    if (s_.registry_mode) {
        LogonDialog d(s_, a_, "", false, this);
        d.exec();
    } else if (ReadSettingYesNo("AvoidUserList", 0)) {
        DirectInsertDialog d(s_, a_, this);
        if (d.exec() == DirectInsertDialog::kChooseFromList) {
            InsertDialog i(s_, a_, this);
            i.exec();
        }
    } else {
        InsertDialog i(s_, a_, this);
        i.exec();
    }
    Fill();
}

void MainDialog::Delete() {
    QListWidgetItem* it = list->currentItem();
    if (!it) return;
    const UserEntry e = entries[static_cast<size_t>(it->data(Qt::UserRole).toInt())];
    if (!s_.Ask(formatted(122, e.display).toStdString(), admin::Icon::question, admin::Buttons::ok_cancel)) return;
    bool goes = false;
    DeleteUser(s_, a_, e, goes);
    if (goes) {
        delete list->takeItem(list->row(it));
        list->clearSelection();
        Follow();
    }
}

void MainDialog::Edit() {
    QListWidgetItem* it = list->currentItem();
    if (!it) return;
    const UserEntry e = entries[static_cast<size_t>(it->data(Qt::UserRole).toInt())];
    DetailsDialog d(s_, a_, e.user, entries, this);
    if (d.loaded) d.exec();
}

void MainDialog::Options() {
    OptionsDialog d(s_, a_, this);
    if (d.exec() == QDialog::Accepted && d.changed) done(37);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* e) {
    // The window manager's menu cannot be extended: the about item is here.
    QMenu menu(this);
    QAction* about = menu.addAction(Text(101));
    if (menu.exec(e->globalPos()) == about) ShowAbout(s_, this);
}

void ShowAbout(DeskState& s, QWidget* parent) {
    QDialog d(parent);
    d.setWindowTitle("About Kelm Administrator 2000");
    auto* v = new QVBoxLayout(&d);
    v->addWidget(new QLabel(formatted(149, s.version)));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
    v->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    d.exec();
}

// ---- adding accounts --------------------------------------------------------------

InsertDialog::InsertDialog(DeskState& s, AccountBackend& a, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Set up user for Kelm");
    auto* group = new QGroupBox("Existing users not on Kelm");
    list = new QListWidget;
    list->setSortingEnabled(true);
    list->setAccessibleName("Existing users not on Kelm");
    (new QVBoxLayout(group))->addWidget(list);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    ok = box->button(QDialogButtonBox::Ok);
    auto* v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addWidget(box);
    if (!a.GroupExists(kUsersGroup)) {
        s.Say(Text(143), admin::Icon::stop);
    } else {
        WaitCursor w;
        entries = ListNonMembers(s, a);
        for (size_t i = 0; i < entries.size(); ++i) {
            auto* it = new QListWidgetItem(q(entries[i].display));
            it->setData(Qt::UserRole, static_cast<int>(i));
            list->addItem(it);
        }
    }
    ok->setEnabled(false);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { ok->setEnabled(list->currentItem() != nullptr); });
    auto take = [this, &s, &a] {
        if (QListWidgetItem* it = list->currentItem()) AddMember(s, a, entries[static_cast<size_t>(it->data(Qt::UserRole).toInt())]);
        accept();
    };
    connect(box, &QDialogButtonBox::accepted, this, take);
    connect(list, &QListWidget::itemDoubleClicked, this, take);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [&s] { desk::help(s); });
}

DirectInsertDialog::DirectInsertDialog(DeskState& s, AccountBackend& a, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Dialog");
    auto* form = new QFormLayout;
    name = labelled(form, "User Name", new QLineEdit);
    choose = button("Choose from list");
    create = button("Create new user");
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    ok = box->button(QDialogButtonBox::Ok);
    auto* row = new QHBoxLayout;
    row->addWidget(choose);
    row->addWidget(create);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(row);
    v->addWidget(box);
    if (!a.GroupExists(kUsersGroup)) s.Say(Text(143), admin::Icon::stop);
    connect(box, &QDialogButtonBox::accepted, this, [this, &s, &a] {
        if (name->text().isEmpty()) {
            s.Say(Text(155), admin::Icon::warning);
            return;
        }
        bool closes = false;
        AddByName(s, a, name->text().toStdString(), closes);
        if (closes) accept();
    });
    connect(choose, &QPushButton::clicked, this, [this] { done(kChooseFromList); });
    connect(create, &QPushButton::clicked, this, [this, &s, &a] {
        LogonDialog d(s, a, "", false, this);
        d.exec();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [&s] { desk::help(s); });
}

// ---- user details -----------------------------------------------------------------

VariableDialog::VariableDialog(DeskState& s, const std::string& user, const std::string& n, const std::string& val,
                               bool is_new, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(is_new ? Text(126) : "Change Environment Variable");
    auto* form = new QFormLayout;
    name = labelled(form, "Name:", new QLineEdit(q(n)));
    value = labelled(form, "Value:", new QLineEdit(q(val)));
    value->setMaxLength(255);
    name->setReadOnly(!is_new);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok = box->button(QDialogButtonBox::Ok);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(box);
    ok->setEnabled(VariableOkAllowed(n));
    if (is_new) name->setFocus();
    connect(name, &QLineEdit::textChanged, this, [this](const QString& t) { ok->setEnabled(VariableOkAllowed(t.toStdString())); });
    connect(box, &QDialogButtonBox::accepted, this, [this, &s, user] {
        SaveVariable(s, user, name->text().toStdString(), value->text().toStdString());
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

DetailsDialog::DetailsDialog(DeskState& s, AccountBackend& a, const std::string& user,
                             const std::vector<UserEntry>& main_list, QWidget* parent)
    : QDialog(parent) {
    loaded = LoadDetails(s, user, main_list, state);
    user_ = user;
    setWindowTitle(formatted(127, user));
    auto* general = new QGroupBox("General");
    auto* gf = new QFormLayout(general);
    home = labelled(gf, "Home directory", new QLineEdit(q(state.home)));
    admin = check("Give Administrator Rights");
    admin->setChecked(state.admin);
    gf->addRow(admin);
    auto* env = new QGroupBox("Environment");
    auto* ev = new QVBoxLayout(env);
    same_as = check("Same as");
    same_as->setChecked(state.same_as);
    templates = new QComboBox;
    templates->setAccessibleName("Template");
    for (const UserEntry& e : state.templates) templates->addItem(q(e.display));
    templates->setCurrentIndex(state.selected);
    auto* row = new QHBoxLayout;
    row->addWidget(same_as);
    row->addWidget(templates, 1);
    variables = new QListWidget;
    variables->setSortingEnabled(true);
    variables->setAccessibleName("Variables");
    add = button("ADD");
    del = button("DEL");
    edit = button("EDIT");
    auto* vb = new QHBoxLayout;
    for (QPushButton* b : {add, del, edit}) vb->addWidget(b);
    ev->addLayout(row);
    ev->addWidget(variables);
    ev->addLayout(vb);
    details = button("User Details");
    details->setVisible(s.registry_mode);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    auto* v = new QVBoxLayout(this);
    v->addWidget(general);
    v->addWidget(env);
    v->addWidget(details);
    v->addWidget(box);
    FillVariables();
    Follow();
    connect(same_as, &QCheckBox::clicked, this, [this] { Follow(); });
    connect(variables, &QListWidget::itemSelectionChanged, this, [this] { Follow(); });
    auto open_var = [this, &s, user](bool is_new) {
        std::string n, val;
        if (!is_new) {
            QListWidgetItem* it = variables->currentItem();
            if (!it) return;
            const std::string line = it->text().toStdString();
            const size_t eq = line.find('=');
            n = line.substr(0, eq);
            val = eq == std::string::npos ? "" : line.substr(eq + 1);
        }
        VariableDialog d(s, user, n, val, is_new, this);
        d.exec();
        FillVariables();
    };
    connect(add, &QPushButton::clicked, this, [open_var] { open_var(true); });
    connect(edit, &QPushButton::clicked, this, [open_var] { open_var(false); });
    connect(variables, &QListWidget::itemDoubleClicked, this, [open_var] { open_var(false); });
    connect(del, &QPushButton::clicked, this, [this, &s, user] {
        QListWidgetItem* it = variables->currentItem();
        if (!it) return;
        const std::string line = it->text().toStdString();
        if (DeleteUserEnvironmentValue(user, line.substr(0, line.find('='))) != 0) s.Say(Text(124), admin::Icon::warning);
        FillVariables();
    });
    connect(details, &QPushButton::clicked, this, [this, &s, &a, user] {
        LogonDialog d(s, a, user, ReadUserKey(user).has_value(), this);
        d.exec();
    });
    connect(box, &QDialogButtonBox::accepted, this, [this, &s, user] {
        state.home = home->text().toStdString();
        state.admin = admin->isChecked();
        state.same_as = same_as->isChecked();
        state.selected = templates->currentIndex();
        SaveDetails(s, user, state);
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [&s] { desk::help(s); });
}

void DetailsDialog::FillVariables() {
    const QSignalBlocker block(variables);
    variables->clear();
    for (const std::string& l : UserEnvironment(user_)) variables->addItem(q(l));
    Follow();
}

void DetailsDialog::Follow() {
    const bool on = same_as->isChecked();
    templates->setEnabled(on);
    variables->setEnabled(!on);
    add->setEnabled(!on);
    const bool chosen = !on && variables->currentItem() != nullptr;
    del->setEnabled(chosen);
    edit->setEnabled(chosen);
}

// ---- logon user -------------------------------------------------------------------

LogonDialog::LogonDialog(DeskState& s, AccountBackend& a, const std::string& name, bool details, QWidget* parent)
    : QDialog(parent), s_(s), a_(a) {
    form.details_form = details;
    setWindowTitle(details ? formatted(130, name) : QString("Add a new user to the system"));
    auto* personal = new QGroupBox("Personal Details");
    auto* pf = new QFormLayout(personal);
    user = labelled(pf, "User Name", new QLineEdit(q(name)));
    user->setMaxLength(20);
    full_name = labelled(pf, "Full Name", new QLineEdit);
    description = labelled(pf, "Description", new QLineEdit);
    auto* account = new QGroupBox("Account Details");
    auto* af = new QFormLayout(account);
    password = labelled(af, "Password", new QLineEdit);
    confirm = labelled(af, "Confirm", new QLineEdit);
    for (QLineEdit* p : {password, confirm}) {
        p->setEchoMode(QLineEdit::Password);
        p->setMaxLength(14);
    }
    home = labelled(af, "Home Path", new QLineEdit);
    if (details) {
        if (std::optional<UserRecord> r = ReadUserKey(name)) {
            full_name->setText(q(r->full_name));
            description->setText(q(r->description));
            home->setText(q(r->home));
        }
        user->setReadOnly(true);
        // The same 11 characters in both fields: a text nobody would choose.
        password->setText("~unchanged~");
        confirm->setText("~unchanged~");
        full_name->setFocus();
    } else {
        user->setFocus();
    }
    for (QLineEdit* p : {password, confirm})
        connect(p, &QLineEdit::textEdited, this, [this] { form.password_changed = true; });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    auto* v = new QVBoxLayout(this);
    v->addWidget(personal);
    v->addWidget(account);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::helpRequested, this, [&s] { desk::help(s); });
}

void LogonDialog::done(int r) {
    if (r == QDialog::Accepted) {
        form.user = user->text().toStdString();
        form.full_name = full_name->text().toStdString();
        form.description = description->text().toStdString();
        form.password = password->text().toStdString();
        form.confirm = confirm->text().toStdString();
        form.home = home->text().toStdString();
        if (form.details_form && !form.password_changed) form.password = form.confirm = "";
        const std::string owner = form.user;
        if (!CheckLogonForm(s_, form, [this, owner](const std::string& p) { return MakeHomeDirectory(s_, p, owner); })) {
            for (std::string* t : {&form.password, &form.confirm}) std::fill(t->begin(), t->end(), '\0');
            return;
        }
        SaveLogonForm(s_, a_, form);
        password->clear();
        confirm->clear();
    }
    QDialog::done(r);
}

// ---- options ----------------------------------------------------------------------

OptionsDialog::OptionsDialog(DeskState& s, AccountBackend& a, QWidget* parent) : QDialog(parent), s_(s), a_(a) {
    setWindowTitle("Kelm Administrator 2000 Options");
    const OptionsChoice c = CurrentOptions(s);
    auto* form = new QFormLayout;
    display = labelled(form, "Name Display", new QComboBox);
    for (const char* t : {"User Name", "Full Name", "User Name (Full Name)", "Full Name(User Name)"}) display->addItem(t);
    display->setCurrentIndex(c.name_display >= 0 && c.name_display <= 3 ? c.name_display : 2);
    auto* auth = new QGroupBox("Authenticator");
    auto* al = new QVBoxLayout(auth);
    winnt = new QRadioButton("Win NT Style");
    ldap = new QRadioButton("Native 2000 Style");
    winnt->setAccessibleName("Win NT Style");
    ldap->setAccessibleName("Native 2000 Style");
    auto* group = new QButtonGroup(this);
    group->addButton(winnt);
    group->addButton(ldap);
    server = new QComboBox;
    server->setEditable(true);
    server->setAccessibleName("Server");
    server->addItem(QString::fromStdString(a.HostName()));
    server->setCurrentText(q(c.server));
    winnt->setChecked(c.provider == Provider::winnt);
    ldap->setChecked(c.provider == Provider::ldap);
    al->addWidget(winnt);
    al->addWidget(ldap);
    al->addWidget(server);
    al->addWidget(new QLabel("Do NOT use IP address here"));
    auth->setEnabled(!s.registry_mode);
    direct = check("Add User Directly");
    direct->setChecked(c.add_directly);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(auth);
    v->addWidget(direct);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void OptionsDialog::done(int r) {
    if (r == QDialog::Accepted) {
        OptionsChoice c;
        c.name_display = display->currentIndex();
        c.add_directly = direct->isChecked();
        c.provider = winnt->isChecked() ? Provider::winnt : ldap->isChecked() ? Provider::ldap : Provider::none;
        c.server = server->currentText().toStdString();
        bool leave_open = false;
        changed = ApplyOptions(s_, a_, c, leave_open);
        if (leave_open) return;
    }
    QDialog::done(r);
}

}  // namespace desk
