// The widgets of the "Kelm Control Panel" sheet. Each field carries its label's text
// as its accessible name; the logic lives in the pages' cores.
#include "appletsheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platsettings.h"
#include "qtfields.h"

namespace applet {

namespace {

using admin::button;
using admin::check;
using admin::labelled;
using admin::plain;
using admin::q;
using admin::WaitCursor;






// The state icons by the numbers the page uses: stopped, running, paused, changing.
QIcon state_icon(int number) {
    QStyle* st = QApplication::style();
    switch (number) {
        case 146: return st->standardIcon(QStyle::SP_MediaStop);
        case 137: return st->standardIcon(QStyle::SP_MediaPlay);
        case 136: return st->standardIcon(QStyle::SP_MediaPause);
        default: return st->standardIcon(QStyle::SP_BrowserReload);
    }
}

// The Variable and Value fields of an environment list: filled (or emptied) and
// enabled or disabled together.
void set_fields(QLineEdit* variable, QLineEdit* value, const std::string& var, const std::string& val, bool on) {
    variable->setText(q(var));
    value->setText(q(val));
    variable->setEnabled(on);
    value->setEnabled(on);
}


}  // namespace

void SheetPage::showEvent(QShowEvent* e) {
    shown = true;
    QWidget::showEvent(e);
}

// ---- Server ------------------------------------------------------------------------

ServerPageWidget::ServerPageWidget(AppletContext& ctx, ServiceControl& service, QWidget* parent)
    : SheetPage(parent), core(ctx, service) {
    core.Load();
    auto* form = new QFormLayout;
    port = labelled(form, "Port number", new QLineEdit(QString::number(core.port())));
    port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), port));
    auto* srow = new QHBoxLayout;
    script = new QLineEdit(q(core.script()));
    browse_script = button("...");
    srow->addWidget(script);
    srow->addWidget(browse_script);
    auto* slabel = new QLabel("Script");
    slabel->setBuddy(script);
    script->setAccessibleName("Script");
    form->addRow(slabel, srow);
    auto* erow = new QHBoxLayout;
    env_file = new QLineEdit(q(core.env_file()));
    browse_env = button("...");
    browse_env->setAccessibleName("BBENV ...");
    browse_script->setAccessibleName("Script ...");
    erow->addWidget(env_file);
    erow->addWidget(browse_env);
    auto* elabel = new QLabel("BBENV");
    elabel->setBuddy(env_file);
    env_file->setAccessibleName("BBENV");
    form->addRow(elabel, erow);

    auto* srv = new QHBoxLayout;
    icon = new QLabel;
    state = new QLabel;
    state->setAccessibleName("State");
    start = button("Start");
    pause = button("Pause");
    srv->addWidget(icon);
    srv->addWidget(state, 1);
    srv->addWidget(start);
    srv->addWidget(pause);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(srv);
    v->addStretch();

    connect(port, &QLineEdit::textEdited, this, [this](const QString& t) { core.SetPort(t.toUInt()); });
    connect(env_file, &QLineEdit::textEdited, this, [this](const QString& t) { core.SetEnvFile(t.toStdString()); });
    connect(script, &QLineEdit::textEdited, this, [this](const QString& t) { core.SetScript(t.toStdString()); });
    connect(browse_script, &QPushButton::clicked, this, [this, &ctx] {
        QFileDialog d(this, "Select batch file to run", script->text());
        d.setDefaultSuffix("bat");
        d.setFileMode(QFileDialog::ExistingFile);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
            script->setText(d.selectedFiles().first());
            core.SetScript(script->text().toStdString());
            ctx.restartNotice = true;
        }
    });
    connect(browse_env, &QPushButton::clicked, this, [this] {
        QFileDialog d(this, "Select BBENV file", env_file->text());
        d.setFileMode(QFileDialog::ExistingFile);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
            env_file->setText(d.selectedFiles().first());
            core.SetEnvFile(env_file->text().toStdString());
        }
    });
    connect(start, &QPushButton::clicked, this, [this] {
        WaitCursor w;
        core.StartButton();
        Refresh();
    });
    connect(pause, &QPushButton::clicked, this, [this] {
        WaitCursor w;
        core.PauseButton();
        Refresh();
    });
    core.ShowServiceState();
    Refresh();
    timer = new QTimer(this);
    timer->setInterval(30000);
    connect(timer, &QTimer::timeout, this, [this] {
        core.ShowServiceState();
        Refresh();
    });
    timer->start();
}

void ServerPageWidget::Refresh() {
    const StateView& s = core.view();
    state->setText(s.text);
    start->setText(s.start_label);
    pause->setText(s.pause_label);
    start->setAccessibleName(*s.start_label ? s.start_label : "Start");
    pause->setAccessibleName(*s.pause_label ? s.pause_label : "Pause");
    const bool on = core.platform();
    start->setEnabled(on && s.start_enabled);
    pause->setEnabled(on && s.pause_enabled);
    icon->setEnabled(on);
    icon->setPixmap(state_icon(s.icon).pixmap(16, 16));
}

void ServerPageWidget::ApplyPage() {
    core.Apply();
}

// ---- Environment -------------------------------------------------------------------

EnvPageWidget::EnvPageWidget(AppletContext& ctx, ServiceControl& service, QWidget* parent)
    : SheetPage(parent), core(ctx, service) {
    core.Load();
    auto* v = new QVBoxLayout(this);
    allow = check("Allow users to override these settings");
    allow->setChecked(core.allow());
    list = new QListWidget;
    list->setSortingEnabled(true);
    list->setAccessibleName("Variables");
    auto* form = new QFormLayout;
    variable = labelled(form, "Variable", new QLineEdit);
    value = labelled(form, "Value", new QLineEdit);
    variable->setEnabled(false);
    value->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    add = button("ADD");
    del = button("DEL");
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addStretch();
    v->addWidget(allow);
    v->addWidget(list, 1);
    v->addLayout(form);
    v->addLayout(buttons);
    Relist();

    connect(allow, &QCheckBox::clicked, this, [this](bool on) { core.SetAllow(on); });
    auto choose = [this] {
        QListWidgetItem* it = list->currentItem();
        if (!it) return;
        std::string var, val;
        if (core.Choose(it->text().toStdString(), var, val)) set_fields(variable, value, var, val, true);
    };
    connect(list, &QListWidget::itemSelectionChanged, this, choose);
    connect(list, &QListWidget::itemDoubleClicked, this, choose);
    connect(add, &QPushButton::clicked, this, [this] {
        set_fields(variable, value, "", "", true);
        variable->setFocus();
    });
    auto leave = [this] {
        if (core.LeaveField(variable->text().toStdString(), value->text().toStdString())) Relist();
    };
    connect(variable, &QLineEdit::editingFinished, this, leave);
    connect(value, &QLineEdit::editingFinished, this, leave);
    connect(del, &QPushButton::clicked, this, [this] {
        QListWidgetItem* it = list->currentItem();
        const std::string entry = it ? it->text().toStdString() : std::string();
        if (!entry.empty()) {
            set_fields(variable, value, "", "", false);
        }
        core.Delete(entry);
        if (it) delete list->takeItem(list->row(it));
    });
}

void EnvPageWidget::Relist() {
    const QSignalBlocker block(list);
    list->clear();
    for (const std::string& e : core.entries()) list->addItem(q(e));
}

void EnvPageWidget::ApplyPage() {
    core.Apply();
}

// ---- Serial ------------------------------------------------------------------------

SerialSettingsWidget::SerialSettingsWidget(const std::string& range_key, QWidget* parent)
    : QDialog(parent), core(range_key) {
    setWindowTitle("Serial settings");
    core.Load();
    auto* form = new QFormLayout;
    const char* labels[5] = {"&Baud rate", "&Data bits", "&Parity", "&Stop bits", "&Handshake"};
    const std::vector<Choice>* choices[5] = {&BaudChoices(), &DataBitChoices(), &ParityChoices(), &StopBitChoices(),
                                             &HandshakeChoices()};
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok = box->button(QDialogButtonBox::Ok);
    for (int i = 0; i < 5; ++i) {
        lists[i] = labelled(form, labels[i], new QComboBox);
        for (const Choice& c : *choices[i]) lists[i]->addItem(c.text);
        lists[i]->setCurrentIndex(core.choice[i]);
        connect(lists[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
            core.choice[i] = index;
            ok->setEnabled(core.CanOk());
        });
    }
    ok->setEnabled(core.CanOk());
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        if (core.Ok()) accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PortsDialogWidget::PortsDialogWidget(PortsDialog& c, QWidget* parent) : QDialog(parent), core(c) {
    setWindowTitle("Serial ports setup");
    auto* form = new QFormLayout;
    low = labelled(form, "Low port", new QSpinBox);
    high = labelled(form, "High port", new QSpinBox);
    low->setRange(0, 64);
    high->setRange(0, 64);
    low->setValue(static_cast<int>(core.low));
    high->setValue(static_cast<int>(core.high));
    description = labelled(form, "Description", new QLineEdit(q(core.description)));
    description->setMaxLength(255);
    terminator = labelled(form, "Terminator", new QComboBox);
    terminator->addItem("Carriage Return (ASCII 13)");
    terminator->addItem("Line Feed (ASCII 10)");
    terminator->setCurrentIndex(core.terminator ? 1 : 0);
    env = new QListWidget;
    env->setSortingEnabled(true);
    env->setAccessibleName("Environment");
    variable = labelled(form, "Va&riable", new QLineEdit);
    value = labelled(form, "&Value", new QLineEdit);
    variable->setEnabled(false);
    value->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    add = button("&ADD");
    del = button("&DEL");
    edit = button("&EDIT");
    serial = button("&Serial...");
    for (QPushButton* b : {add, del, edit, serial}) buttons->addWidget(b);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(env);
    v->addLayout(buttons);
    v->addWidget(box);
    ListEnv();
    connect(add, &QPushButton::clicked, this, [this] {
        set_fields(variable, value, "", "", true);
        variable->setFocus();
    });
    auto leave = [this] {
        core.LeaveField(variable->text().toStdString(), value->text().toStdString());
        ListEnv();
    };
    connect(variable, &QLineEdit::editingFinished, this, leave);
    connect(value, &QLineEdit::editingFinished, this, leave);
    auto choose = [this] {
        QListWidgetItem* it = env->currentItem();
        std::string var, val;
        if (it && core.ChooseEntry(it->text().toStdString(), var, val)) set_fields(variable, value, var, val, true);
    };
    connect(edit, &QPushButton::clicked, this, choose);
    connect(env, &QListWidget::itemDoubleClicked, this, choose);
    connect(del, &QPushButton::clicked, this, [this] {
        QListWidgetItem* it = env->currentItem();
        core.DeleteEntry(it ? it->text().toStdString() : std::string());
        if (it) {
            set_fields(variable, value, "", "", false);
        }
        ListEnv();
    });
    connect(serial, &QPushButton::clicked, this, [this] {
        SerialSettingsWidget s(core.key(), this);
        s.exec();
    });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void PortsDialogWidget::ListEnv() {
    const QSignalBlocker block(env);
    env->clear();
    for (const std::string& e : core.EnvEntries()) env->addItem(q(e));
}

void PortsDialogWidget::done(int r) {
    if (r == QDialog::Accepted) {
        core.low = static_cast<uint32_t>(low->value());
        core.high = static_cast<uint32_t>(high->value());
        core.description = description->text().toStdString();
        core.terminator = static_cast<uint32_t>(terminator->currentIndex() == 1 ? 1 : 0);
        if (!core.Ok()) return;  // stays open
    }
    QDialog::done(r);
}

SerialPageWidget::SerialPageWidget(AppletContext& ctx, QWidget* parent) : SheetPage(parent), core(ctx), ctx_(ctx) {
    core.Load();
    auto* v = new QVBoxLayout(this);
    allow = check("Allow &serial logon");
    allow->setChecked(core.allow);
    auto* form = new QFormLayout;
    login = labelled(form, "Login &prompt", new QLineEdit(q(core.login_prompt)));
    password = labelled(form, "Pa&ssword prompt", new QLineEdit(q(core.password_prompt)));
    ranges = new QListWidget;
    ranges->setAccessibleName("Ranges");
    auto* buttons = new QHBoxLayout;
    add = button("&ADD");
    del = button("&DEL");
    edit = button("&EDIT");
    for (QPushButton* b : {add, del, edit}) buttons->addWidget(b);
    buttons->addStretch();
    v->addWidget(allow);
    v->addLayout(form);
    v->addWidget(ranges, 1);
    v->addLayout(buttons);
    run_dialog = [this](PortsDialog& d) {
        PortsDialogWidget w(d, this);
        return w.exec() == QDialog::Accepted;
    };
    core.Init();
    Fill();
    connect(allow, &QCheckBox::clicked, this, [this](bool on) {
        core.allow = on;
        Follow();
    });
    connect(login, &QLineEdit::textEdited, this, [this](const QString& t) { core.login_prompt = t.toStdString(); });
    connect(password, &QLineEdit::textEdited, this, [this](const QString& t) { core.password_prompt = t.toStdString(); });
    connect(ranges, &QListWidget::itemSelectionChanged, this, [this] { Follow(); });
    connect(add, &QPushButton::clicked, this, [this] {
        core.AddRange(run_dialog);
        Fill();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* it = ranges->currentItem()) core.DeleteRange(it->data(Qt::UserRole).toInt());
        Fill();
    });
    auto editing = [this] {
        QListWidgetItem* it = ranges->currentItem();
        if (!it) return;
        PortsDialog d(ctx_, core.params(), it->data(Qt::UserRole).toInt());
        if (!d.Open()) return;
        d.Load();
        if (run_dialog(d)) Fill();
    };
    connect(edit, &QPushButton::clicked, this, editing);
    connect(ranges, &QListWidget::itemDoubleClicked, this, editing);
}

void SerialPageWidget::Fill() {
    {
        const QSignalBlocker block(ranges);
        ranges->clear();
        for (const RangeEntry& r : core.params().FillRangeList()) {
            auto* it = new QListWidgetItem(q(r.text));
            it->setData(Qt::UserRole, r.number);
            ranges->addItem(it);
        }
    }
    Follow();
}

void SerialPageWidget::Follow() {
    const bool on = core.allow;
    login->setEnabled(on);
    password->setEnabled(on);
    ranges->setEnabled(on);
    add->setEnabled(on);
    const bool chosen = on && ranges->currentItem() != nullptr;
    del->setEnabled(chosen);
    edit->setEnabled(chosen);
}

void SerialPageWidget::ApplyPage() {
    core.Apply();
}

// ---- Obituary and Logging ----------------------------------------------------------

ObitPageWidget::ObitPageWidget(AppletContext& ctx, QWidget* parent) : SheetPage(parent), core(ctx) {
    core.Load();
    auto* grid = new QGridLayout(this);
    auto* every = new QLabel("Check every");
    period = new QLineEdit(QString::number(core.period));
    period->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), period));
    period->setAccessibleName("Check every");
    every->setBuddy(period);
    unit = new QComboBox;
    for (const char* u : kUnitTexts) unit->addItem(u);
    unit->setCurrentIndex(core.unit);
    unit->setAccessibleName("Unit");
    grid->addWidget(every, 0, 0);
    grid->addWidget(period, 0, 1);
    grid->addWidget(unit, 0, 2);
    auto_start = check("Start with runtime");
    verbose = check("Verbose logging");
    obit_log = check("Log obituary to");
    mon_log = check("Log Kelm Server to");
    system_calls = check("Log system calls");
    kelm_log = check("Log Kelm to");
    auto file = [](const std::string& text, const QString& name) {
        auto* e = new QLineEdit(q(text));
        e->setMaxLength(255);
        e->setAccessibleName(name);
        return e;
    };
    obit_file = file(core.obit_log_file, "Log obituary to file");
    mon_file = file(core.mon_log_file, "Log Kelm Server to file");
    kelm_file = file(core.kelm_log_file, "Log Kelm to file");
    grid->addWidget(auto_start, 1, 0);
    grid->addWidget(verbose, 1, 1);
    grid->addWidget(obit_log, 2, 0);
    grid->addWidget(obit_file, 2, 1, 1, 2);
    grid->addWidget(mon_log, 3, 0);
    grid->addWidget(mon_file, 3, 1, 1, 2);
    grid->addWidget(system_calls, 4, 0);
    grid->addWidget(kelm_log, 5, 0);
    grid->addWidget(kelm_file, 5, 1, 1, 2);
    grid->setRowStretch(6, 1);
    auto_start->setChecked(core.auto_start);
    verbose->setChecked(core.verbose);
    obit_log->setChecked(core.obit_log);
    mon_log->setChecked(core.mon_log);
    system_calls->setChecked(core.log_system_calls);
    kelm_log->setChecked(core.kelm_log);
    Follow();
    auto changed = [this] {
        core.period = period->text().toUInt();
        core.unit = static_cast<PeriodUnit>(unit->currentIndex());
        core.auto_start = auto_start->isChecked();
        core.verbose = verbose->isChecked();
        core.obit_log = obit_log->isChecked();
        core.mon_log = mon_log->isChecked();
        core.log_system_calls = system_calls->isChecked();
        core.kelm_log = kelm_log->isChecked();
        core.obit_log_file = obit_file->text().toStdString();
        core.mon_log_file = mon_file->text().toStdString();
        core.kelm_log_file = kelm_file->text().toStdString();
        Follow();
    };
    for (QCheckBox* c : {obit_log, mon_log, system_calls, kelm_log, auto_start})
        connect(c, &QCheckBox::clicked, this, [this, changed] {
            changed();
            core.Changed();
        });
    connect(verbose, &QCheckBox::clicked, this, changed);
    for (QLineEdit* e : {period, obit_file, mon_file, kelm_file})
        connect(e, &QLineEdit::textEdited, this, [this, changed] {
            changed();
            core.Changed();
        });
    connect(unit, &QComboBox::currentIndexChanged, this, changed);
}

void ObitPageWidget::Follow() {
    kelm_log->setEnabled(core.kelm_log_enabled());
    kelm_file->setEnabled(core.kelm_log_file_enabled());
    mon_file->setEnabled(core.mon_log_file_enabled());
    obit_file->setEnabled(core.obit_log_file_enabled());
}

void ObitPageWidget::ApplyPage() {
    core.Apply();
}

// ---- the sheet ---------------------------------------------------------------------

KelmSheet::KelmSheet(AppletContext& ctx, ServiceControl& service, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(kTitle);
    tabs = new QTabWidget;
    server = new ServerPageWidget(ctx, service);
    environment = new EnvPageWidget(ctx, service);
    obituary = new ObitPageWidget(ctx);
    tabs->addTab(server, "Server");
    tabs->addTab(environment, "Environment");
    if (plat::ReadSettingYesNo("ShowSerial", 0)) {
        serial = new SerialPageWidget(ctx);
        tabs->addTab(serial, "Serial");
    }
    tabs->addTab(obituary, "Obituary and Logging");
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    apply = box->button(QDialogButtonBox::Apply);
    auto* v = new QVBoxLayout(this);
    v->addWidget(tabs);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &KelmSheet::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &KelmSheet::ApplyAll);
}

void KelmSheet::ApplyAll() {
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* p = dynamic_cast<SheetPage*>(tabs->widget(i)); p && p->shown) p->ApplyPage();
}

void KelmSheet::accept() {
    ApplyAll();
    QDialog::accept();
}

}  // namespace applet
