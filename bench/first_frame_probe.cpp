// Loaded into a starting program ahead of everything else (LD_PRELOAD). It watches the
// program's paint events and, once the content has been drawn, prints when the
// application object was made (the libraries are loaded by then), when the window was
// first drawn and when its content was, on the system's monotonic clock, then ends
// the program. The content is whatever is drawn inside the widget named by
// FIRST_FRAME_CONTENT; without it, the window itself.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

class PaintWatch : public QObject {
public:
    explicit PaintWatch(QObject* parent)
        : QObject(parent), content_(qgetenv("FIRST_FRAME_CONTENT")), applicationNs_(monotonicNs())
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A paint pass draws a widget and then its children within one event; a
        // zero-time timer fires once the whole pass is on the screen.
        if (!windowSeen_) {
            windowSeen_ = true;
            QTimer::singleShot(0, this, [this] { windowNs_ = monotonicNs(); });
        }
        if (!contentSeen_ && isContent(widget)) {
            contentSeen_ = true;
            const QByteArray name = widget->metaObject()->className();
            QTimer::singleShot(0, this, [this, name] {
                const long long contentNs = monotonicNs();
                std::printf("first-frame application %lld window %lld content %lld widget %s\n", applicationNs_,
                    windowNs_ ? windowNs_ : contentNs, contentNs, name.constData());
                std::fflush(stdout);
                // The figures are out; whatever the program would do next is not measured.
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool isContent(const QWidget* widget) const
    {
        if (content_.isEmpty())
            return widget->isWindow();
        for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
            if (w->objectName().toUtf8() == content_)
                return true;
        return false;
    }

    QByteArray content_;
    long long applicationNs_ = 0;
    bool windowSeen_ = false;
    bool contentSeen_ = false;
    long long windowNs_ = 0;
};

void watchPaints()
{
    qApp->installEventFilter(new PaintWatch(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchPaints)
