// Linked into a copy of a Qt Quick program, unchanged otherwise: tells the benchmark on standard
// output when the program's first frame is on screen, then watches the main thread with a 10 ms
// timer and reports its longest wait and the process's peak memory. Lines:
//   probe frame
//   probe gaps <longest ms> <waits over 50 ms> <ticks> <ms after the first frame when the longest ended>
//   probe peak <KiB>
// The watch lasts CORVANE_PROBE_SECONDS (default 3) after the first frame.
#include "tests/support/processstatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void say(const QByteArray &line)
{
    const QByteArray text = "probe " + line + '\n';
    // Straight to the descriptor: the first frame may be announced from the render thread.
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.constData() + written, size_t(text.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

class Probe : public QObject
{
public:
    explicit Probe(QObject *parent) : QObject(parent)
    {
        const int seconds = qEnvironmentVariableIntValue("CORVANE_PROBE_SECONDS");
        m_watch = std::chrono::seconds(seconds > 0 ? seconds : 3);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Seen before the window handles it, so the first frame cannot slip by.
        if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                QCoreApplication::instance()->removeEventFilter(this);
                connect(window, &QQuickWindow::frameSwapped, this, [this] { frameSwapped(); }, Qt::DirectConnection);
            }
        }
        return false;
    }

private:
    // On the render thread when rendering is threaded.
    void frameSwapped()
    {
        if (m_framed.exchange(true))
            return;
        m_frame = Clock::now();
        say("frame");
        QMetaObject::invokeMethod(this, [this] { startWatch(); }, Qt::QueuedConnection);
    }

    void startWatch()
    {
        // The wait for this first call counts too: it is the main thread's first gap.
        m_last = m_frame;
        tick();
        auto *timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            tick();
            if (Clock::now() - m_frame >= m_watch) {
                timer->stop();
                say(QByteArray("gaps ") + QByteArray::number(m_longest.count() / 1000.0, 'f', 1) + ' '
                    + QByteArray::number(m_over50) + ' ' + QByteArray::number(m_ticks) + ' '
                    + QByteArray::number(m_longestEnd.count() / 1000.0, 'f', 1));
                say("peak " + QByteArray::number(processStatusKiB("VmHWM:")));
            }
        });
        timer->start();
    }

    void tick()
    {
        const Clock::time_point now = Clock::now();
        const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last);
        m_last = now;
        if (gap > m_longest) {
            m_longest = gap;
            m_longestEnd = std::chrono::duration_cast<std::chrono::microseconds>(now - m_frame);
        }
        if (gap > std::chrono::milliseconds(50))
            ++m_over50;
        ++m_ticks;
    }

    std::atomic<bool> m_framed = false;
    Clock::time_point m_frame;
    Clock::time_point m_last;
    Clock::duration m_watch;
    std::chrono::microseconds m_longest{0};
    std::chrono::microseconds m_longestEnd{0};
    int m_over50 = 0;
    int m_ticks = 0;
};

void installProbe()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new Probe(app));
}

}

Q_COREAPP_STARTUP_FUNCTION(installProbe)
