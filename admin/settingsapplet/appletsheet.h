// The Qt sheet "Kelm Control Panel" over the pages' logic: Server, Environment,
// Serial (when ShowSerial is on) and Obituary and Logging, with OK, Cancel and Apply
// (which make every page that has been shown write its values).
#pragma once

#include <QDialog>
#include <memory>

#include "envpage.h"
#include "obitpage.h"
#include "serialpage.h"
#include "serverprop.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace applet {

// A page of the sheet: written at Apply once it has been shown.
class SheetPage : public QWidget {
public:
    using QWidget::QWidget;
    virtual void ApplyPage() = 0;
    bool shown = false;

protected:
    void showEvent(QShowEvent* e) override;
};

class ServerPageWidget : public SheetPage {
public:
    ServerPageWidget(AppletContext& ctx, ServiceControl& service, QWidget* parent = nullptr);
    void ApplyPage() override;
    void Refresh();
    ServerPage core;
    QLineEdit *port, *script, *env_file;
    QLabel *state, *icon;
    QPushButton *start, *pause, *browse_script, *browse_env;
    QTimer* timer;
};

class EnvPageWidget : public SheetPage {
public:
    EnvPageWidget(AppletContext& ctx, ServiceControl& service, QWidget* parent = nullptr);
    void ApplyPage() override;
    void Relist();
    EnvPage core;
    QCheckBox* allow;
    QListWidget* list;
    QLineEdit *variable, *value;
    QPushButton *add, *del;
};

class SerialSettingsWidget : public QDialog {
public:
    SerialSettingsWidget(const std::string& range_key, QWidget* parent = nullptr);
    SerialSettingsDialog core;
    QComboBox* lists[5];
    QPushButton* ok;
};

class PortsDialogWidget : public QDialog {
public:
    PortsDialogWidget(PortsDialog& core, QWidget* parent = nullptr);
    void done(int r) override;
    void ListEnv();
    PortsDialog& core;
    QSpinBox *low, *high;
    QLineEdit *description, *variable, *value;
    QComboBox* terminator;
    QListWidget* env;
    QPushButton *add, *del, *edit, *serial;
};

class SerialPageWidget : public SheetPage {
public:
    SerialPageWidget(AppletContext& ctx, QWidget* parent = nullptr);
    void ApplyPage() override;
    void Fill();
    void Follow();
    // Runs the port range dialog (the tests replace it).
    std::function<bool(PortsDialog&)> run_dialog;
    SerialPage core;
    QCheckBox* allow;
    QLineEdit *login, *password;
    QListWidget* ranges;
    QPushButton *add, *del, *edit;

private:
    AppletContext& ctx_;
};

class ObitPageWidget : public SheetPage {
public:
    ObitPageWidget(AppletContext& ctx, QWidget* parent = nullptr);
    void ApplyPage() override;
    void Follow();
    ObitPage core;
    QLineEdit *period, *mon_file, *kelm_file, *obit_file;
    QComboBox* unit;
    QCheckBox *auto_start, *obit_log, *mon_log, *kelm_log, *system_calls, *verbose;
};

class KelmSheet : public QDialog {
public:
    KelmSheet(AppletContext& ctx, ServiceControl& service, QWidget* parent = nullptr);
    void ApplyAll();
    void accept() override;
    QTabWidget* tabs;
    ServerPageWidget* server;
    EnvPageWidget* environment;
    SerialPageWidget* serial = nullptr;
    ObitPageWidget* obituary;
    QPushButton* apply;

private:
    AppletContext& ctx_;
};

}  // namespace applet
