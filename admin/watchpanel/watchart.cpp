// watchpanel's pictures and the splash window.
#include "watchart.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "watchcore.h"

namespace watch {

namespace {

// A monitor screen with a pulse line: the program's own picture.
QPixmap monitor_picture(int size, const QColor& screen) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(60, 60, 70));
    g.drawRoundedRect(QRectF(u, u, 14 * u, 10.5 * u), u, u);
    g.drawRect(QRectF(6.5 * u, 11.5 * u, 3 * u, 2 * u));
    g.drawRect(QRectF(4 * u, 13.5 * u, 8 * u, 1.5 * u));
    g.setBrush(screen);
    g.drawRect(QRectF(2 * u, 2 * u, 12 * u, 8.5 * u));
    g.setPen(QPen(QColor(255, 255, 255), std::max<qreal>(1, u)));
    const QPointF pulse[] = {{2.5 * u, 6.5 * u}, {5 * u, 6.5 * u}, {6.5 * u, 3.5 * u}, {8.5 * u, 9 * u},
                             {10 * u, 6.5 * u},  {13.5 * u, 6.5 * u}};
    g.drawPolyline(pulse, 6);
    return p;
}

QIcon icon_of(const QColor& screen) {
    QIcon icon;
    for (int s : {16, 32, 48}) icon.addPixmap(monitor_picture(s, screen));
    return icon;
}

}  // namespace

QIcon WindowIcon() { return icon_of(QColor(30, 90, 160)); }

QIcon TrayIcon() { return icon_of(QColor(30, 130, 90)); }

QPixmap StatePicture(StateLight light) {
    static const QColor colours[] = {QColor(40, 170, 60), QColor(230, 170, 30), QColor(200, 40, 40)};
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(40, 40, 40), 1.5));
    g.setBrush(colours[static_cast<int>(light)]);
    g.drawEllipse(QRectF(3, 3, 18, 18));
    return p;
}

const char* StateName(StateLight light) {
    switch (light) {
    case StateLight::running: return "Running";
    case StateLight::changing: return "Changing";
    case StateLight::stopped: break;
    }
    return "Stopped";
}

QPixmap SplashPicture() {
    QPixmap p(360, 180);
    p.fill(QColor(245, 245, 248));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QColor(30, 90, 160));
    g.drawRect(0, 0, p.width() - 1, p.height() - 1);
    g.drawPixmap(24, 50, monitor_picture(80, QColor(30, 90, 160)));
    QFont f = g.font();
    f.setPointSize(16);
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRect(120, 60, 230, 30), Qt::AlignLeft | Qt::AlignVCenter, kTitle);
    f.setPointSize(10);
    f.setBold(false);
    g.setFont(f);
    g.drawText(QRect(120, 95, 230, 24), Qt::AlignLeft | Qt::AlignVCenter, "Version 5.30.00");
    return p;
}

QWidget* ShowSplash(int lifetimeMs) {
    static QPointer<QLabel> shown;
    if (shown) return shown;
    auto* w = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setAttribute(Qt::WA_QuitOnClose, false);
    w->setAccessibleName(kTitle);
    const QPixmap picture = SplashPicture();
    w->setPixmap(picture);
    w->setFixedSize(picture.size());
    w->setCursor(Qt::ArrowCursor);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), picture.size());
        r.moveCenter(s->geometry().center());
        w->move(r.topLeft());
    }
    w->show();
    QTimer::singleShot(lifetimeMs, w, &QWidget::close);
    shown = w;
    return w;
}

}  // namespace watch
