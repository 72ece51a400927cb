// watchpanel's widgets over watchcore.
#include "watchui.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "qtfields.h"
#include "watchart.h"

namespace watch {

using admin::q;

bool QtLogon::Ask(const std::string& title, std::string& name, std::string& password) {
    QDialog d(owner_);
    d.setWindowTitle(q(title));
    auto* form = new QFormLayout(&d);
    auto* user = admin::labelled(form, "User Name", new QLineEdit);
    auto* pass = admin::labelled(form, "Password", new QLineEdit);
    pass->setEchoMode(QLineEdit::Password);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    const bool ok = d.exec() == QDialog::Accepted;
    name = user->text().toStdString();
    password = pass->text().toStdString();
    pass->clear();
    return ok;
}

bool ChooseServer(admin::Prompter& prompter, std::string& host, int& port) {
    const ServerChoice c = ReadServers();
    QDialog d;
    d.setWindowTitle("Kelm Monitor Server Selection");
    auto* form = new QFormLayout(&d);
    form->addRow(new QLabel("Which Kelm Server do you wish to monitor?\nEnter a host name or an IP address."));
    auto* combo = admin::labelled(form, "Server", new QComboBox);
    combo->setEditable(true);
    for (const std::string& n : c.names) combo->addItem(q(n));
    combo->setCurrentText(q(c.chosen));
    auto* def = admin::check("Make this server the default");
    def->setChecked(c.isDefault);
    form->addRow(def);
    auto* spin = admin::labelled(form, "Port Number", new QSpinBox);
    spin->setRange(1, 16384);
    spin->setValue(c.port);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    QObject::connect(box, &QDialogButtonBox::accepted, &d, [&] {
        if (!PortAccepted(spin->value())) {
            prompter.Show(kTitle, "Please enter an integer between 1 and 4096.", admin::Icon::warning,
                          admin::Buttons::ok);
            return;
        }
        if (combo->currentText().trimmed().isEmpty()) return;
        d.accept();
    });
    if (d.exec() != QDialog::Accepted) return false;
    host = combo->currentText().trimmed().toStdString();
    port = spin->value();
    if (!StoreServer(host, def->isChecked()))
        prompter.Show(kTitle, "Could not set the server key in the registry", admin::Icon::stop, admin::Buttons::ok);
    return true;
}

void FitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const std::string text = o.text.toStdString();
    o.text.clear();
    QStyle* style = o.widget ? o.widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    const QFontMetrics fm(o.font);
    const std::string shown =
        FitText(text, o.rect.width(), [&](const std::string& t) { return fm.horizontalAdvance(q(t)); });
    painter->save();
    painter->setClipRect(o.rect);
    painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(o.rect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, q(shown));
    painter->restore();
}

QSize FitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(RowHeight(QFontMetrics(option.font).height()));
    return s;
}

static QTreeWidget* grid() {
    auto* t = new QTreeWidget;
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setItemDelegate(new FitDelegate(t));
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return t;
}

MainWindow::MainWindow(const Options& options, MonitorBinding* binding, admin::Prompter& prompter,
                       const std::string& title)
    : options_(options), client_(binding), prompter_(prompter) {
    setWindowTitle(q(title));
    setAccessibleName(q(title));
    // Title bar, task bar and the minimized window show the program's icon.
    setWindowIcon(WindowIcon());
    auto* top = new QVBoxLayout(this);
    auto* runtime = new QGroupBox("Runtime");
    auto* rl = new QHBoxLayout(runtime);
    startStop_ = admin::button("Start");
    stateIcon_ = new QLabel;
    rl->addWidget(startStop_);
    rl->addStretch();
    rl->addWidget(stateIcon_);
    top->addWidget(runtime);
    auto* statusBox = new QGroupBox("Status");
    auto* sl = new QVBoxLayout(statusBox);
    status_ = grid();
    status_->setAccessibleName("Status");
    status_->setMaximumHeight(70);
    sl->addWidget(status_);
    top->addWidget(statusBox);
    tabs_ = new QTabBar;
    top->addWidget(tabs_);
    view_ = grid();
    view_->setAccessibleName("View");
    top->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    const char* texts[4] = {"Interrupt", "Terminate", "Delete", "Swap Stack"};
    for (int i = 0; i < 4; ++i) {
        actions_[i] = admin::button(texts[i]);
        buttons->addWidget(actions_[i]);
        actions_[i]->setEnabled(false);
    }
    find_ = admin::button("&Find");
    buttons->addWidget(find_);
    buttons->addStretch();
    refresh_ = admin::button("&Refresh");
    buttons->addWidget(refresh_);
    top->addLayout(buttons);
    resize(760, 480);

    timer_ = new QTimer(this);
    timer_->setInterval(static_cast<int>(options_.refreshMs));
    connect(timer_, &QTimer::timeout, this, [this] { timer_tick(); });
    if (!options_.manualRefresh || !options_.refreshDefault) timer_->start();
    refresh_->setVisible(options_.manualRefresh);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        skipNextTimer_ = true;
        RefreshViews();
    });
    connect(startStop_, &QPushButton::clicked, this, [this] { ToggleRuntime(); });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { SelectTab(i); });
    connect(view_, &QTreeWidget::itemSelectionChanged, this, [this] { selection_changed(); });
    connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    for (int i = 0; i < 3; ++i) connect(actions_[i], &QPushButton::clicked, this, [this, i] { Act(i); });
    connect(actions_[3], &QPushButton::clicked, this, [this] { ShowSwapStack(); });

    // The find dialog, topmost, hidden until "&Find".
    findDialog_ = new QDialog(this, Qt::Tool | Qt::WindowStaysOnTopHint);
    findDialog_->setWindowTitle("Find");
    auto* fl = new QFormLayout(findDialog_);
    findText_ = admin::labelled(fl, "Find:", new QLineEdit);
    auto* fb = new QHBoxLayout;
    auto* f1 = admin::button("&Find");
    auto* f2 = admin::button("Find &Next");
    auto* f3 = admin::button("Cancel");
    fb->addWidget(f1);
    fb->addWidget(f2);
    fb->addWidget(f3);
    fl->addRow(fb);
    connect(f1, &QPushButton::clicked, this, [this] { FindNext(findText_->text().toStdString(), false); });
    connect(f2, &QPushButton::clicked, this, [this] { FindNext(findText_->text().toStdString(), true); });
    connect(f3, &QPushButton::clicked, findDialog_, &QDialog::hide);
    connect(find_, &QPushButton::clicked, this, [this] { findDialog_->setVisible(!findDialog_->isVisible()); });

    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* about = new QAction("&About Kelm Monitor...", this);
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    addAction(about);

    runtimeState_ = client_.QueryRuntime();
    if (runtimeState_) {
        posix_ = client_.PosixLayerString();
        ntguard_ = client_.NtguardString();
        bbenv_ = client_.BbenvString();
    }
    startStop_->setText(runtimeState_ ? "Stop" : "Start");
    startStop_->setAccessibleName(startStop_->text());
    set_light(runtimeState_ ? StateLight::running : StateLight::stopped);
    fill_status();
    shmFlags_ = client_.ShmFlags();
    actions_[3]->setVisible((shmFlags_ & 8) != 0);
    build_tabs();
    startStop_->setVisible(options_.localServer);
    setMinimumSize(width(), height() - 100);
}

MainWindow::~MainWindow() {
    timer_->stop();
    if (options_.localServer && client_.QueryRuntime()) client_.DeinitServer();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // In tray mode a close only hides the window; "&Quit" ends the program.
    if (tray_ && !quitting_) {
        hide();
        e->ignore();
        return;
    }
    e->accept();
}

void MainWindow::Quit() {
    quitting_ = true;
    close();
    // A hidden window's close does not end the loop by itself.
    QApplication::quit();
}

void MainWindow::ShowOrTray() {
    // The window starts centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    if (!options_.trayMode || !QSystemTrayIcon::isSystemTrayAvailable()) {
        show();
    } else {
        tray_ = new QSystemTrayIcon(TrayIcon(), this);
        tray_->setToolTip(kTitle);
        auto* menu = new QMenu(this);
        QAction* open = menu->addAction("&Open Monitor");
        QAction* quit = menu->addAction("&Quit");
        menu->setDefaultAction(open);
        connect(open, &QAction::triggered, this, [this] {
            show();
            raise();
            activateWindow();
        });
        connect(quit, &QAction::triggered, this, [this] { Quit(); });
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) show();
        });
        tray_->setContextMenu(menu);
        tray_->show();
    }
    // A server run in tray mode starts its runtime by itself.
    if (options_.localServer && options_.trayMode && !runtimeState_)
        QTimer::singleShot(0, this, [this] { ToggleRuntime(); });
}

void MainWindow::build_tabs() {
    const QSignalBlocker block(tabs_);
    while (tabs_->count()) tabs_->removeTab(0);
    for (const Tab& t : TabsFor(runtimeState_)) tabs_->addTab(q(t.title));
    tabs_->setAccessibleName("Views");
    tabs_->setCurrentIndex(0);
    view_kind_ = View::jobs;
    build_columns();
    set_up_view();
    sortAscending_ = true;
    sortColumn_ = 0;
    lastFound_ = -1;
}

void MainWindow::build_columns() {
    const std::vector<std::string> cols = ViewColumns(view_kind_, shmFlags_);
    QStringList titles;
    for (const std::string& c : cols) titles << q(c);
    view_->clear();
    view_->setColumnCount(static_cast<int>(cols.size()));
    view_->setHeaderLabels(titles);
    const QFontMetrics fm(view_->font());
    for (int i = 0; i < titles.size(); ++i) view_->setColumnWidth(i, 2 * fm.horizontalAdvance(titles[i]));
}

void MainWindow::set_up_view() {
    const bool jobs = view_kind_ == View::jobs, locks = view_kind_ == View::locks;
    actions_[0]->setText(locks ? "Delete" : "Interrupt");
    actions_[0]->setAccessibleName(actions_[0]->text());
    actions_[0]->setVisible(jobs || locks);
    actions_[1]->setVisible(jobs);
    actions_[2]->setVisible(jobs);
    actions_[3]->setVisible(jobs && (shmFlags_ & 8));
    fill_view();
}

void MainWindow::show_store(QTreeWidget* list, const CellStore& store, size_t columns) {
    const auto& rows = store.Rows();
    // Keep the selection by row number across a refresh.
    std::vector<int> selected;
    for (QTreeWidgetItem* it : list->selectedItems()) selected.push_back(it->data(0, Qt::UserRole).toInt());
    const QSignalBlocker block(list);
    while (list->topLevelItemCount() > static_cast<int>(rows.size())) delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        QTreeWidgetItem* it = list->topLevelItem(static_cast<int>(r));
        if (!it) {
            it = new QTreeWidgetItem;
            list->addTopLevelItem(it);
        }
        for (size_t c = 0; c < columns; ++c) it->setText(static_cast<int>(c), q(store.Cell(r, c)));
        it->setData(0, Qt::UserRole, rows[r].key);
        it->setSelected(std::find(selected.begin(), selected.end(), rows[r].key) != selected.end());
    }
}

void MainWindow::fill_view() {
    admin::WaitCursor wait;
    const int state = client_.QueryRuntime();
    FillView(client_, view_kind_, state, viewStore_);
    if (view_kind_ != View::sharedLibrary) viewStore_.Sort(static_cast<size_t>(sortColumn_), sortAscending_);
    show_store(view_, viewStore_, ViewColumns(view_kind_, shmFlags_).size());
    selection_changed();
}

void MainWindow::fill_status() {
    const std::vector<std::string> cols = StatusColumns(runtimeState_);
    QStringList titles;
    for (const std::string& c : cols) titles << q(c);
    status_->setColumnCount(static_cast<int>(cols.size()));
    status_->setHeaderLabels(titles);
    const int widths[] = {70, 75, 75, 70, 70, 58, 120};
    for (int i = 0; i < titles.size(); ++i) status_->setColumnWidth(i, widths[i]);
    statusStore_.Clear();
    if (client_.QueryRuntime()) {
        std::string text;
        client_.CurrentUsers(text);
        if (!text.empty()) statusStore_.PutRow(0, text);
    }
    show_store(status_, statusStore_, cols.size());
}

void MainWindow::RefreshViews() {
    if (refreshing_) return;
    refreshing_ = true;
    const int state = client_.QueryRuntime();
    startStop_->setText(state ? "Stop" : "Start");
    set_light(state ? StateLight::running : StateLight::stopped);
    fill_view();
    fill_status();
    refreshing_ = false;
}

void MainWindow::timer_tick() {
    if (skipNextTimer_) {
        skipNextTimer_ = false;
        return;
    }
    RefreshViews();
}

void MainWindow::SelectTab(int tab) {
    const std::vector<Tab> t = TabsFor(runtimeState_);
    if (tab < 0 || tab >= static_cast<int>(t.size())) return;
    view_kind_ = t[static_cast<size_t>(tab)].view;
    sortAscending_ = true;
    sortColumn_ = 0;
    lastFound_ = -1;
    build_columns();
    viewStore_.Clear();
    set_up_view();
}

void MainWindow::selection_changed() {
    const bool any = !view_->selectedItems().isEmpty();
    for (QPushButton* b : actions_) b->setEnabled(any);
}

std::vector<int> MainWindow::selected_numbers(int column) {
    std::vector<int> n;
    for (int i = 0; i < view_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = view_->topLevelItem(i);
        if (it->isSelected()) n.push_back(std::atoi(it->text(column).toStdString().c_str()));
    }
    return n;
}

void MainWindow::Act(int button) {
    Action a;
    std::vector<int> numbers;
    if (view_kind_ == View::locks && button == 0) {
        a = Action::deleteLocks;
        numbers = selected_numbers(6);
    } else if (view_kind_ == View::jobs) {
        a = button == 0 ? Action::interruptJobs : button == 1 ? Action::terminateJobs : Action::deleteJobs;
        numbers = selected_numbers(0);
    } else {
        return;
    }
    if (!ActOnRows(client_, prompter_, a, numbers)) return;
    if (a == Action::terminateJobs || a == Action::deleteJobs) {
        admin::WaitCursor wait;
        setEnabled(false);
        QThread::msleep(1000);
        setEnabled(true);
    }
    view_->clear();
    RefreshViews();
}

void MainWindow::ShowSwapStack() {
    const std::vector<int> n = selected_numbers(0);
    if (n.empty()) return;
    if (n.size() > 1) {
        prompter_.Show(kTitle, "Please select only one job", admin::Icon::information, admin::Buttons::ok);
        return;
    }
    QDialog d(this);
    d.setWindowTitle("View Swap Stack");
    auto* l = new QVBoxLayout(&d);
    auto* list = grid();
    list->setHeaderLabels({"Level", "Type", "Name"});
    list->setColumnWidth(0, 60);
    list->setColumnWidth(1, 100);
    list->setColumnWidth(2, 150);
    for (const StackEntry& e : SwapStack(client_, n[0]))
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{q(e.level), q(e.type), q(e.name)}));
    l->addWidget(list);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    l->addWidget(box);
    d.exec();
}

void MainWindow::FindNext(const std::string& text, bool next) {
    if (!next) lastFound_ = -1;
    const int found = FindRow(viewStore_, text, lastFound_);
    view_->clearSelection();
    if (found >= 0) {
        QTreeWidgetItem* it = view_->topLevelItem(found);
        it->setSelected(true);
        view_->scrollToItem(it);
    }
    lastFound_ = found;
}

void MainWindow::SortBy(int column) {
    if (view_kind_ == View::sharedLibrary) return;
    lastFound_ = -1;
    if (column != sortColumn_) sortAscending_ = true;
    else sortAscending_ = !sortAscending_;
    sortColumn_ = column;
    viewStore_.Sort(static_cast<size_t>(column), sortAscending_);
    show_store(view_, viewStore_, ViewColumns(view_kind_, shmFlags_).size());
}

void MainWindow::set_light(StateLight light) {
    light_ = light;
    stateIcon_->setPixmap(StatePicture(light));
    stateIcon_->setAccessibleName(StateName(light));
}

void MainWindow::ToggleRuntime() {
    admin::WaitCursor wait;
    const int s0 = client_.QueryRuntime();
    RuntimeAnswer a;
    if (s0) {
        if (client_.AnyActiveJobs()) {
            prompter_.Show(kTitle, "The runtime cannot be shut down as jobs are still running.", admin::Icon::warning,
                           admin::Buttons::ok);
            return;
        }
        if (client_.QueryObit() && !client_.StopObit()) {
            prompter_.Show(kTitle, "The obituary could not be stopped.", admin::Icon::warning, admin::Buttons::ok);
            return;
        }
        if (options_.localServer) a.result = client_.DeinitServer();
        else a = client_.StopRuntime();
    } else {
        a = options_.localServer ? client_.InitServer() : client_.StartRuntime();
        posix_ = client_.PosixLayerString();
        ntguard_ = client_.NtguardString();
        bbenv_ = client_.BbenvString();
    }
    if (!a.result)
        prompter_.Show(kTitle, a.message.empty() ? "Unknown error starting or stopping the runtime" : a.message,
                       admin::Icon::warning, admin::Buttons::ok);
    runtimeState_ = client_.QueryRuntime();
    if (runtimeState_ != s0) {
        // The changing light for a second, painted, before the new state shows;
        // clicks wait meanwhile.
        set_light(StateLight::changing);
        repaint();
        QEventLoop pause;
        QTimer::singleShot(1000, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        set_light(runtimeState_ ? StateLight::running : StateLight::stopped);
        startStop_->setText(runtimeState_ ? "Stop" : "Start");
        startStop_->setAccessibleName(startStop_->text());
        build_tabs();
        RefreshViews();
    }
}

void MainWindow::ShowAbout() {
    QDialog d(this);
    d.setWindowTitle("About Kelm Server");
    auto* form = new QFormLayout(&d);
    form->addRow(new QLabel("Kelm Monitor Version 5.30.00"));
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    const std::pair<const char*, std::string> rows[] = {{"BBENV", bbenv_},
                                                        {"POSIXLAYER.DLL", posix_},
                                                        {"NTGUARD.DLL", ntguard_},
                                                        {"Free physical mem", FreeMemoryText()},
                                                        {"Free disk space", ec ? "Unavailable" : FreeDiskText(cwd)}};
    for (const auto& [label, value] : rows) {
        auto* v = new QLabel(q(value));
        v->setAccessibleName(label);
        form->addRow(label, v);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    form->addRow(box);
    d.exec();
}

}  // namespace watch
