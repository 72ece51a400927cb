// The watchpanel program against the real session server, on the offscreen
// platform: `-H 127.0.0.1 -P<port>` through the logon dialog (a wrong password
// first, the server's reply the next dialog's title), the Jobs view with a running
// kelm, Terminate answered Cancel then OK in its message box, the Semaphores and
// Shared Library views with the server's entries, and a server killed under the
// window; a non-administrator gets the server's fatal line in a message box and
// the program ends.
#include <signal.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <thread>

#include "program.h"
#include "qt_test_main.h"
#include "qtprompt.h"
#include "watch_server.h"
#include "watchui.h"

using namespace watchtest;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop until pred() holds or ms pass.
bool wait_until(const std::function<bool()>& pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Answers the program's modal windows in the order they come, and once its main
// window shows runs `body` on it and closes it. What the windows said is kept.
class Operator {
public:
    using Answer = std::function<void(QWidget*)>;
    Operator(std::vector<Answer> answers, std::function<void(watch::MainWindow*)> body)
        : answers_(std::move(answers)), body_(std::move(body)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(20);
    }
    // Answers the next modal window while the caller waits in its own loop.
    void push(Answer a) { answers_.push_back(std::move(a)); }
    size_t answered() const { return next_; }
    bool bodyRan = false;

private:
    void tick() {
        // A program stuck past a minute: its windows are closed so the test fails instead of hanging.
        if (Clock::now() - started_ > std::chrono::seconds(60)) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
            else QApplication::closeAllWindows();
            return;
        }
        if (QWidget* m = QApplication::activeModalWidget()) {
            if (m->isVisible() && next_ < answers_.size()) answers_[next_++](m);
            return;
        }
        if (bodyRan) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* main = dynamic_cast<watch::MainWindow*>(w);
            if (!main || !main->isVisible()) continue;
            bodyRan = true;
            // On a timer of its own: a timer is not fired again while its slot
            // runs, and this one must answer the body's message boxes.
            QTimer::singleShot(0, main, [this, main] {
                body_(main);
                main->close();
            });
            return;
        }
    }
    std::vector<Answer> answers_;
    size_t next_ = 0;
    std::function<void(watch::MainWindow*)> body_;
    QTimer timer_;
    Clock::time_point started_ = Clock::now();
};

// A logon answer: records the dialog's title and whether the password is hidden
// and empty, types the name and password and presses OK.
Operator::Answer logon(const char* name, const char* password, std::vector<std::string>& titles,
                       bool* hidden = nullptr) {
    return [=, &titles](QWidget* d) {
        titles.push_back(d->windowTitle().toStdString());
        QLineEdit *user = nullptr, *pass = nullptr;
        for (QLineEdit* e : d->findChildren<QLineEdit*>()) {
            if (e->accessibleName() == "User Name") user = e;
            if (e->accessibleName() == "Password") pass = e;
        }
        if (!user || !pass) {
            static_cast<QDialog*>(d)->reject();
            return;
        }
        if (hidden) *hidden = pass->echoMode() == QLineEdit::Password && pass->text().isEmpty();
        user->setText(name);
        pass->setText(password);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
}

// A message box answer: records its text, presses OK/Yes or Cancel/No.
Operator::Answer box(bool yes, std::vector<std::string>& texts) {
    return [yes, &texts](QWidget* w) {
        auto* b = qobject_cast<QMessageBox*>(w);
        if (!b) {
            static_cast<QDialog*>(w)->reject();
            return;
        }
        texts.push_back(b->text().toStdString());
        QAbstractButton* press = nullptr;
        for (QMessageBox::StandardButton s : yes ? std::vector{QMessageBox::Ok, QMessageBox::Yes}
                                                 : std::vector{QMessageBox::Cancel, QMessageBox::No})
            if (!press) press = b->button(s);
        if (press) press->click();
    };
}

int run(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    a.insert(a.begin(), "watchpanel");
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    admin::QtPrompter prompter;
    return watch::RunMonitor(static_cast<int>(a.size()), argv.data(), prompter);
}

int header_column(QTreeWidget* list, const char* title) {
    for (int c = 0; c < list->columnCount(); ++c)
        if (list->headerItem()->text(c) == title) return c;
    return -1;
}

int row_with(QTreeWidget* list, int column, const std::string& text) {
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (trimmed(list->topLevelItem(r)->text(column).toStdString()) == text) return r;
    return -1;
}

bool select_tab(watch::MainWindow* w, const char* title) {
    for (int i = 0; i < w->tabs()->count(); ++i)
        if (w->tabs()->tabText(i) == title) {
            w->tabs()->setCurrentIndex(i);
            return true;
        }
    return false;
}

}  // namespace

TEST(WatchpanelProgram, LogonJobsTerminateSemaphoresAndSharedLibrary) {
    Server s("BBSHLIB=8192\n");
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    e2e::Kelm k(s.kelm_env());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const pid_t kelm_pid = k.s().pid();
    // A module in the server's shared library area, installed by the kelm.
    k.lines({"NEW", "10 SHARE \"LIB\"", "20 ENTRY \"ADD\",100,X,Y", "30 INSTALL S", "40 PRINT S", "50 END",
             "100 X=X+Y", "110 _RETURN"});
    ASSERT_NE(k.line("RUN").find(" 0 "), std::string::npos) << k.s().screen_text();

    std::vector<std::string> titles, texts;
    bool hidden = false;
    std::string title, pids, semaphores, library;
    Operator* op = nullptr;
    Operator o({logon("ka", "wrong", titles, &hidden), logon("ka", "pw1", titles)}, [&](watch::MainWindow* w) {
        title = w->windowTitle().toStdString();
        QTreeWidget* list = w->viewList();
        const int pid = header_column(list, "pid");
        ASSERT_GE(pid, 0);
        int row = row_with(list, pid, std::to_string(kelm_pid));
        for (int r = 0; r < list->topLevelItemCount(); ++r) pids += list->topLevelItem(r)->text(pid).toStdString() + " ";
        ASSERT_GE(row, 0) << "the kelm's pid in the Jobs view";

        // Terminate asks first: Cancel leaves the job, OK ends it, its row goes.
        op->push(box(false, texts));
        list->topLevelItem(row)->setSelected(true);
        w->actionButton(1)->click();
        EXPECT_EQ(::kill(kelm_pid, 0), 0) << "Cancel leaves the job";

        // The Semaphores view: the server's semaphores with their states.
        ASSERT_TRUE(select_tab(w, "Semaphores"));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            semaphores += trimmed(list->topLevelItem(r)->text(0).toStdString()) + "/" +
                          trimmed(list->topLevelItem(r)->text(1).toStdString()) + " ";
        // The Shared Library view: the module and entry the kelm installed.
        ASSERT_TRUE(select_tab(w, "Shared Library"));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            for (int c = 0; c < 3; ++c) library += trimmed(list->topLevelItem(r)->text(c).toStdString()) + "|";

        ASSERT_TRUE(select_tab(w, "Jobs"));
        row = row_with(list, pid, std::to_string(kelm_pid));
        ASSERT_GE(row, 0);
        op->push(box(true, texts));
        list->topLevelItem(row)->setSelected(true);
        w->actionButton(1)->click();
        EXPECT_GE(k.s().wait_exit(10000), 0) << "Terminate ends the process";
        EXPECT_TRUE(wait_until([&] {
            w->refreshButton()->click();
            return row_with(list, pid, std::to_string(kelm_pid)) < 0;
        }, 10000)) << "its row goes at the next refresh";

        // The server goes away: the next refresh empties the views, the window stays.
        ::kill(s.host->pid(), SIGKILL);
        s.host->wait_exit(5000);
        w->refreshButton()->click();
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->refreshButton()->isEnabled());
    });
    op = &o;
    EXPECT_EQ(run({"-H", "127.0.0.1", "-P" + std::to_string(s.port), "-M"}), 0);
    ASSERT_TRUE(o.bodyRan) << "the main window showed";
    EXPECT_EQ(titles, (std::vector<std::string>{"Kelm Monitor Logon", "Error - Password or user name incorrect"}));
    EXPECT_TRUE(hidden) << "the password field hides its text and starts empty";
    EXPECT_EQ(title, "Kelm Monitor 5.30.00 - Connected to 127.0.0.1");
    EXPECT_EQ(texts, (std::vector<std::string>{"Are you sure you want to terminate this job?",
                                              "Are you sure you want to terminate this job?"}));
    // The rows in the window's order (the first column's bytes).
    EXPECT_EQ(semaphores, "FILE/FREE JOB/FREE KEY/FREE LOCK/FREE SIGN/FREE ");
    EXPECT_EQ(library.rfind("LIB|ADD|", 0), 0u) << library;
}

TEST(WatchpanelProgram, ANonAdministratorGetsTheFatalLine) {
    Server s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    std::vector<std::string> titles, texts;
    Operator o({logon("kt", "pw1", titles), box(true, texts)}, [](watch::MainWindow*) {});
    EXPECT_EQ(run({"-H", "127.0.0.1", "-P" + std::to_string(s.port)}), 1);
    EXPECT_FALSE(o.bodyRan);
    EXPECT_EQ(titles, std::vector<std::string>{"Kelm Monitor Logon"});
    EXPECT_EQ(texts, std::vector<std::string>{"Fatal Error - You are not a Kelm Administrator"});
}
