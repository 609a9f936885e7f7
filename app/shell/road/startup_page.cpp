/*
 * Builds a static start-up screen: a painted launch backdrop behind a column holding a logo tile,
 * a bold headline, a body line and a spinning progress ring. Equal stretches above and below the
 * column keep it vertically centred at any window height. The ring owns a looping animation whose
 * value drives the angle of its painted arc. Nothing else on the page changes after construction.
 */
#include "app/shell/road/startup_page.h"

#include "app/shell/kit/theme.h"
#include "app/shell/road/launch_backdrop.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

namespace {

class LogoTile : public QWidget {
public:
    explicit LogoTile(int size, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // The widget is 12 px larger than the logo it paints, so a logo of 84 gives a 96×96 widget
        // with a margin round the drawn shape.
        setFixedSize(size + 12, size + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The centre sits 3 px above the middle, because height minus 6 is halved: for a 96 px
        // tile the centre is at y 45 and the logo size is 84.
        paintLogoTile(p, QPointF(width() / 2.0, (height() - 6) / 2.0), width() - 12);
    }
};

} // namespace

StartupPage::StartupPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new LogoTile(84, this), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    auto* title = theme::label(QStringLiteral("Preparing your workspace"), theme::TextRole::HeadlineSmall, this);
    theme::styleLabel(title, theme::TextRole::HeadlineSmall, {}, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(10);
    auto* body = theme::paragraph(
        QStringLiteral("Loading your Velmora experience securely."), theme::TextRole::BodyLarge, 1.55, this);
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);
    layout->addSpacing(24);
    layout->addWidget(new ProgressRing(34, this), 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void StartupPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintLaunchBackdrop(p, rect());
}

ProgressRing::ProgressRing(int diameter, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(diameter, diameter);
    auto* spin = new QVariantAnimation(this);
    spin->setStartValue(0.0);
    spin->setEndValue(1.0);
    spin->setDuration(1400);
    // A loop count of -1 repeats without end: the value runs from 0 to 1 once every 1400 ms, one
    // full turn of the arc.
    spin->setLoopCount(-1);
    connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        turn_ = value.toDouble();
        update();
    });
    spin->start();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = 3.5;
    // The circle is inset by the stroke width on every side so the 3.5 px pen stays inside the
    // widget; a 34 px ring gives a 27 px circle.
    const QRectF circle = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor track = theme::color(theme::kSeed);
    track.setAlphaF(0.12);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(circle);
    p.setPen(QPen(theme::color(theme::kSeed), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 90° (twelve o'clock), and subtracting the turn moves it clockwise: at turn
    // 0.25 the start is -1440 + 1440 = 0, which is three o'clock.
    const int start = int(-turn_ * 360 * 16) + 90 * 16;
    // A negative span draws clockwise, so the arc covers 100° trailing from the start.
    p.drawArc(circle, start, -100 * 16);
}

} // namespace velmora
