// watchpanel's widgets: the main window "Kelm Monitor" (status list, tabbed view
// list, job and lock buttons, refresh timer), the logon, find and swap-stack
// dialogs, and the about box. The data and the rules come from watchcore.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

#include "adminprompt.h"
#include "remotebinding.h"
#include "watchart.h"
#include "watchcore.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QTreeWidget;
class QSystemTrayIcon;

namespace watch {

// The logon dialog "User Name" / "Password" (the password hidden).
class QtLogon : public LogonAsker {
public:
    explicit QtLogon(QWidget* owner = nullptr) : owner_(owner) {}
    bool Ask(const std::string& title, std::string& name, std::string& password) override;

private:
    QWidget* owner_;
};

// The server selection dialog "Kelm Monitor Server Selection": false on Cancel.
bool ChooseServer(admin::Prompter& prompter, std::string& host, int& port);

// Draws a cell fitted to its column with "...".
class FitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class MainWindow : public QWidget {
public:
    // binding: the connected server's calls; local: the server runs in this process.
    MainWindow(const Options& options, MonitorBinding* binding, admin::Prompter& prompter, const std::string& title);
    ~MainWindow() override;

    void RefreshViews();
    void ToggleRuntime();
    void SelectTab(int tab);
    void Act(int button);   // 0 for the first job/lock button, 1, 2
    void ShowSwapStack();
    void FindNext(const std::string& text, bool next);
    void SortBy(int column);
    void ShowAbout();

    QTreeWidget* viewList() const { return view_; }
    QTreeWidget* statusList() const { return status_; }
    QTabBar* tabs() const { return tabs_; }
    QPushButton* actionButton(int i) const { return actions_[i]; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* startStopButton() const { return startStop_; }
    QTimer* timer() const { return timer_; }
    // Tray mode: the tray icon when a tray exists (the window starts hidden), or
    // the window shown when none does.
    void ShowOrTray();
    void Quit();
    View currentView() const { return view_kind_; }
    StateLight stateLight() const { return light_; }
    QLabel* stateIcon() const { return stateIcon_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void build_tabs();
    void build_columns();
    void set_up_view();
    void fill_view();
    void fill_status();
    void show_store(QTreeWidget* list, const CellStore& store, size_t columns);
    std::vector<int> selected_numbers(int column);
    void selection_changed();
    void timer_tick();
    void set_light(StateLight light);

    Options options_;
    MonitorClient client_;
    admin::Prompter& prompter_;
    int runtimeState_ = 0;
    int shmFlags_ = 0;
    bool refreshing_ = false;
    bool skipNextTimer_ = false;
    bool sortAscending_ = true;
    int sortColumn_ = 0;
    int lastFound_ = -1;
    View view_kind_ = View::jobs;
    StateLight light_ = StateLight::stopped;
    CellStore viewStore_, statusStore_;
    std::string bbenv_ = "UNKNOWN", posix_, ntguard_;

    QPushButton* startStop_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QTreeWidget* status_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QTreeWidget* view_ = nullptr;
    QPushButton* actions_[4] = {};   // 1015, 1016, 1017, Swap Stack
    QPushButton* find_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTimer* timer_ = nullptr;
    QDialog* findDialog_ = nullptr;
    QLineEdit* findText_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false;
};

}  // namespace watch
