// watchpanel's main window over a scripted server: the tabs and status columns
// that QUERY_RUNTIME decides, the Jobs rows and their refresh, the buttons per view,
// Terminate asking first, the refresh rules of -M and -R.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <map>

#include "qt_test_main.h"
#include "scripted_binding.h"
#include "watchui.h"

using namespace watch;

namespace {

// Answers every command from a table of state: a tiny server.
class TableServer : public MonitorBinding {
public:
    bool SendLine(const std::string& line) override {
        sent.push_back(line);
        std::string cmd = line.substr(0, line.find_first_of(" \n"));
        const int arg = line.find(' ') == std::string::npos ? 0 : std::atoi(line.c_str() + line.find(' ') + 1);
        if (cmd == "QUERY_RUNTIME") out.push_back(std::to_string(state));
        else if (cmd == "ANY_ACTIVE_JOBS") out.push_back(activeJobs ? "1" : "0");
        else if (cmd == "DEINIT_SERVER" || cmd == "STOP_RUNTIME") {
            state = 0;
            out.push_back("1");
            if (cmd == "STOP_RUNTIME") out.push_back("stopped");
        } else if (cmd == "GET_SHM_FLAGS" || cmd == "QUERY_OBIT") out.push_back("0");
        else if (cmd == "MAXIMUM_JOBS" || cmd == "MAXIMUM_LOCKS" || cmd == "MAXIMUM_FILES") out.push_back("10");
        else if (cmd == "GET_CURRENT_USERS") out.push_back(state ? "IN USE\t1\t0\t0\t2" : "Runtime not active");
        else if (cmd == "GET_JOBS_STRING" || cmd == "GET_LOCK_STRING") {
            auto& rows = cmd == "GET_JOBS_STRING" ? jobs : locks;
            auto it = rows.lower_bound(arg);
            if (it == rows.end()) {
                out.push_back("10");
                out.push_back("0");
            } else {
                out.push_back(std::to_string(it->first + 1));
                out.push_back("1");
                out.push_back(it->second);
            }
        } else if (cmd.rfind("GET_", 0) == 0) {
            out.push_back("");
        }
        return true;
    }
    bool GetLine(std::string& line, size_t) override {
        if (out.empty()) return false;
        line = out.front() + "\n";
        out.erase(out.begin());
        return true;
    }
    int state = 1;
    bool activeJobs = false;
    std::map<int, std::string> jobs, locks;
    std::vector<std::string> out, sent;
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& s : sent) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

std::vector<std::string> tab_titles(QTabBar* t) {
    std::vector<std::string> v;
    for (int i = 0; i < t->count(); ++i) v.push_back(t->tabText(i).toStdString());
    return v;
}

}  // namespace

TEST(MainWindow, TabsRowsAndButtons) {
    TableServer s;
    s.state = 2;
    s.jobs = {{2, "3\tKELM\t101\t0\t10\tRUN\tann\tMAIN\tm\tpts/1\tann"},
              {7, "8\tKELM\t102\t0\t20\tRUN\tbob\tMENU\tm\tpts/2\tbob"}};
    s.locks = {{0, "/data/file\t0\t9\tx\t1\t101\t1"}};
    admin::RecordingPrompter p;
    Options o;
    MainWindow w(o, &s, p, "Kelm Monitor 5.30.00 - Connected to 127.0.0.1");
    EXPECT_EQ(tab_titles(w.tabs()), (std::vector<std::string>{"Jobs", "Locks"}));
    EXPECT_EQ(w.statusList()->columnCount(), 5);
    EXPECT_EQ(w.statusList()->topLevelItemCount(), 1);
    ASSERT_EQ(w.viewList()->topLevelItemCount(), 2);
    EXPECT_EQ(w.viewList()->topLevelItem(1)->text(2).toStdString(), "102");
    EXPECT_FALSE(w.startStopButton()->isVisibleTo(&w)) << "a remote monitor does not start the runtime";
    s.jobs.erase(7);
    w.RefreshViews();
    EXPECT_EQ(w.viewList()->topLevelItemCount(), 1);
    EXPECT_EQ(w.statusList()->topLevelItemCount(), 1) << "the status row is updated, not added";

    // Terminate: Cancel sends nothing, OK one TERM_JOB per row.
    w.viewList()->topLevelItem(0)->setSelected(true);
    p.answer = false;
    w.Act(1);
    EXPECT_EQ(s.count("TERM_JOB"), 0u);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Are you sure you want to terminate this job?");
    p.answer = true;
    w.viewList()->topLevelItem(0)->setSelected(true);
    w.Act(1);
    EXPECT_EQ(s.count("TERM_JOB 3\n"), 1u);

    // Locks: the first button reads "Delete", the others are hidden.
    w.tabs()->setCurrentIndex(1);
    EXPECT_EQ(w.actionButton(0)->text().toStdString(), "Delete");
    EXPECT_FALSE(w.actionButton(1)->isVisibleTo(&w));
    ASSERT_EQ(w.viewList()->topLevelItemCount(), 1);
    w.viewList()->topLevelItem(0)->setSelected(true);
    w.Act(0);
    EXPECT_EQ(s.count("DELETE_LOCK 1\n"), 1u);
}

TEST(MainWindow, RefreshRules) {
    TableServer s;
    admin::RecordingPrompter p;
    {
        Options o;
        o.manualRefresh = true;
        MainWindow w(o, &s, p, "t");
        EXPECT_FALSE(w.timer()->isActive());
        EXPECT_TRUE(w.refreshButton()->isVisibleTo(&w));
        EXPECT_EQ(tab_titles(w.tabs()).size(), 5u);
    }
    {
        Options o;
        std::string e;
        ASSERT_TRUE(ParseCommandLine("-M -R 30", o, e));
        MainWindow w(o, &s, p, "t");
        EXPECT_TRUE(w.timer()->isActive());
        EXPECT_EQ(w.timer()->interval(), 30000);
        const size_t before = s.count("QUERY_RUNTIME");
        w.refreshButton()->click();
        QMetaObject::invokeMethod(w.timer(), "timeout", Qt::DirectConnection);
        // One refresh: the press asks QUERY_RUNTIME in RefreshViews, its view fill and its status fill.
        const size_t one = s.count("QUERY_RUNTIME") - before;
        w.refreshButton()->click();
        EXPECT_EQ(s.count("QUERY_RUNTIME") - before, 2 * one) << "the tick after a press is skipped";
    }
}

// The logon dialog: its title, the fields found by their labels, the password hidden.
TEST(Logon, PasswordHiddenAndFieldsByName) {
    QtLogon logon;
    bool hidden = false;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle().toStdString(), "Kelm Monitor Logon");
        QLineEdit *user = nullptr, *pass = nullptr;
        for (QLineEdit* e : d->findChildren<QLineEdit*>()) {
            if (e->accessibleName() == "User Name") user = e;
            if (e->accessibleName() == "Password") pass = e;
        }
        ASSERT_TRUE(user && pass);
        hidden = pass->echoMode() == QLineEdit::Password;
        user->setText("ka");
        pass->setText("pw1");
        static_cast<QDialog*>(d)->accept();
    });
    std::string name, password;
    ASSERT_TRUE(logon.Ask("Kelm Monitor Logon", name, password));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(name, "ka");
    EXPECT_EQ(password, "pw1");
}

// Start/Stop with -S: running jobs keep the runtime up; the window's end
// de-initialises a running in-process server.
TEST(MainWindow, LocalStopRulesAndTheEnd) {
    TableServer s;
    admin::RecordingPrompter p;
    Options o;
    o.localServer = true;
    {
        MainWindow w(o, &s, p, "Kelm Monitor 5.30.00 - Local Mode");
        EXPECT_TRUE(w.startStopButton()->isVisibleTo(&w));
        EXPECT_EQ(w.startStopButton()->text().toStdString(), "Stop");
        s.activeJobs = true;
        w.ToggleRuntime();
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(p.shown[0].text, "The runtime cannot be shut down as jobs are still running.");
        EXPECT_EQ(s.count("DEINIT_SERVER"), 0u);
    }
    EXPECT_EQ(s.count("DEINIT_SERVER"), 1u) << "the window's end stops the running server";
}

// The window's size changes: the groups and the status list widen, the view list
// widens and lengthens, the job buttons and Find move down, Refresh moves right
// and down, Start/Stop stays; no narrower than at first, no lower than 100 less.
TEST(MainWindow, LayOutControlsOnResize) {
    TableServer s;
    admin::RecordingPrompter p;
    Options o;
    o.localServer = true;
    o.manualRefresh = true;
    MainWindow w(o, &s, p, "t");
    w.show();
    QApplication::processEvents();
    const QSize start = w.size();
    auto at = [&](QWidget* c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
    QWidget* parts[] = {w.statusList(), w.viewList(), w.tabs(), w.actionButton(1), w.refreshButton(),
                        w.startStopButton(), w.stateIcon()};
    std::vector<QRect> before;
    for (QWidget* c : parts) before.push_back(at(c));
    const int dx = 120, dy = 90;
    w.resize(start.width() + dx, start.height() + dy);
    QApplication::processEvents();
    std::vector<QRect> after;
    for (QWidget* c : parts) after.push_back(at(c));
    EXPECT_EQ(after[0].width() - before[0].width(), dx) << "the status list widens";
    EXPECT_EQ(after[0].height(), before[0].height());
    EXPECT_EQ(after[1].size() - before[1].size(), QSize(dx, dy)) << "the view list grows both ways";
    EXPECT_EQ(after[2].width() - before[2].width(), dx);
    EXPECT_EQ(after[3].topLeft() - before[3].topLeft(), QPoint(0, dy)) << "Terminate moves down";
    EXPECT_EQ(after[4].topLeft() - before[4].topLeft(), QPoint(dx, dy)) << "Refresh moves right and down";
    EXPECT_EQ(after[5], before[5]) << "Start/Stop stays";
    EXPECT_EQ(after[6].topLeft() - before[6].topLeft(), QPoint(dx, 0)) << "the state light moves right";
    EXPECT_EQ(w.minimumSize(), QSize(start.width(), start.height() - 100));
}

// Stop with -S: the changing light while the window waits its second, then the
// stopped light; the window carries the program's icon.
TEST(MainWindow, StateLightAndIcons) {
    TableServer s;
    admin::RecordingPrompter p;
    Options o;
    o.localServer = true;
    MainWindow w(o, &s, p, "t");
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.stateLight(), StateLight::running);
    EXPECT_EQ(w.stateIcon()->accessibleName().toStdString(), "Running");
    EXPECT_FALSE(w.stateIcon()->pixmap().isNull());
    StateLight during = StateLight::running;
    QTimer::singleShot(200, &w, [&] { during = w.stateLight(); });
    w.ToggleRuntime();
    EXPECT_EQ(s.count("DEINIT_SERVER"), 1u);
    EXPECT_EQ(during, StateLight::changing);
    EXPECT_EQ(w.stateLight(), StateLight::stopped);
    EXPECT_EQ(w.startStopButton()->text().toStdString(), "Start");
    EXPECT_NE(StatePicture(StateLight::running).toImage(), StatePicture(StateLight::stopped).toImage());
}

// The splash: borderless, the picture's size, centred, one at a time, gone after
// its lifetime.
TEST(Splash, CentredOnceAndGone) {
    QPointer<QWidget> splash = ShowSplash(150);
    ASSERT_TRUE(splash);
    EXPECT_EQ(ShowSplash(150), splash.data()) << "only one splash at a time";
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->size(), SplashPicture().size());
    EXPECT_EQ(splash->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(splash->cursor().shape(), Qt::ArrowCursor);
    for (int i = 0; i < 500 && splash; ++i) QTest::qWait(10);
    EXPECT_FALSE(splash) << "the splash deletes itself";
}
