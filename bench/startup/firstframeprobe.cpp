// Linked into a copy of a Qt Quick program, unchanged otherwise: tells the benchmark on standard
// output when the program's first frame is on screen, then watches the main thread with a 10 ms
// timer and reports its longest wait and the process's peak memory. Lines:
//   probe frame
//   probe form        (only when CORVANE_PROBE_FORM names an item: the first frame that shows it)
//   probe gaps <longest ms> <waits over 50 ms> <ticks> <most CPU ms the main thread used within one wait>
//   probe peak <KiB>
// The watch lasts CORVANE_PROBE_SECONDS (default 3) after the first frame.
#include "bench/support/tickwatch.h"
#include "tests/support/processstatus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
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
        m_formName = qEnvironmentVariable("CORVANE_PROBE_FORM");
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Seen before the window handles it, so the first frame cannot slip by.
        if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                QCoreApplication::instance()->removeEventFilter(this);
                connect(window, &QQuickWindow::frameSwapped, this, [this] { frameSwapped(); }, Qt::DirectConnection);
                // Emitted on the main thread before each frame is synchronised: whatever is
                // visible then is in the frame that is swapped next.
                if (!m_formName.isEmpty()) {
                    connect(window, &QQuickWindow::afterAnimating, this, [this, window] {
                        if (!m_formInFrame && visibleItem(window->contentItem()))
                            m_formInFrame = true;
                    });
                }
            }
        }
        return false;
    }

private:
    [[nodiscard]] bool visibleItem(const QQuickItem *item) const
    {
        if (!item->isVisible())
            return false;
        if (item->objectName() == m_formName)
            return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(), [this](const QQuickItem *child) { return visibleItem(child); });
    }

    // On the render thread when rendering is threaded.
    void frameSwapped()
    {
        if (m_formInFrame && !m_formSaid.exchange(true))
            say("form");
        if (m_framed.exchange(true))
            return;
        m_frame = Clock::now();
        say("frame");
        QMetaObject::invokeMethod(this, [this] { startWatch(); }, Qt::QueuedConnection);
    }

    void startWatch()
    {
        // The wait for the first tick counts from the frame: it is the main thread's first gap.
        m_ticks.start(m_frame);
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(m_frame + m_watch - Clock::now());
        QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)), this, [this] {
            const TickWatch::Figures figures = m_ticks.stop();
            say(QByteArray("gaps ") + QByteArray::number(figures.longestMs, 'f', 1) + ' ' + QByteArray::number(figures.over50)
                + ' ' + QByteArray::number(figures.ticks) + ' ' + QByteArray::number(figures.longestBusyMs, 'f', 1));
            say("peak " + QByteArray::number(processStatusKiB("VmHWM:")));
        });
    }

    std::atomic<bool> m_framed = false;
    QString m_formName;
    std::atomic<bool> m_formInFrame = false;
    std::atomic<bool> m_formSaid = false;
    Clock::time_point m_frame;
    Clock::duration m_watch;
    TickWatch m_ticks;
};

void installProbe()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new Probe(app));
}

}

Q_COREAPP_STARTUP_FUNCTION(installProbe)
