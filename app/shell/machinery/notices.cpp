#include "app/shell/machinery/notices.h"

#include "app/shell/kit/theme.h"
#include "app/shell/road/velmora_app.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace velmora {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 20;
constexpr int kMaxWidth = 560;
} // namespace

NoticeHost::NoticeHost(QWidget* window)
    : QWidget(window)
    , label_(new QLabel(this))
    , timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("noticeHost"));
    label_->setObjectName(QStringLiteral("notice"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addWidget(label_);
    timer_->setSingleShot(true);
    timer_->setInterval(theme::kNoticeMillis);
    connect(timer_, &QTimer::timeout, this, &NoticeHost::dismiss);
    window->installEventFilter(this);
    hide();
}

void NoticeHost::show(const QString& text)
{
    label_->setText(text);
    place();
    QWidget::show();
    raise();
    timer_->start();
}

void NoticeHost::dismiss()
{
    timer_->stop();
    hide();
    label_->clear();
}

QString NoticeHost::currentText() const
{
    return isVisibleTo(parentWidget()) ? label_->text() : QString();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        place();
    return QWidget::eventFilter(watched, event);
}

void NoticeHost::place()
{
    const QWidget* window = parentWidget();
    const int width = std::min(kMaxWidth, window->width() - 2 * kSideMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width, height);
}

void NoticeHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::kInk));
    p.drawRoundedRect(rect(), theme::kNoticeRadius, theme::kNoticeRadius);
}

void showNotice(const QWidget* from, const QString& text)
{
    if (VelmoraApp* app = VelmoraApp::find(from))
        app->notices().show(text);
}

} // namespace velmora
