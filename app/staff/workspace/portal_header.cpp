/*
 * Draws the staff workspace header: a painted rounded panel with a soft shadow, and inside it a
 * column holding a short gradient bar, the title and the subtitle. The panel and the layout both
 * reserve kHeaderShadow at the bottom, so the text stays on the panel and the shadow shows as a
 * strip below it.
 */
#include "app/staff/workspace/portal_header.h"

#include "app/shell/kit/theme.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kHeaderRadius = 26;
// Used for the layout's bottom margin, the panel's shortened height and the shadow's offset, so
// these three stay in step when it changes.
constexpr int kHeaderShadow = 4;

class HeaderAccentBar : public QWidget {
public:
    explicit HeaderAccentBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(68, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A horizontal gradient from gold at the left edge to the seed colour at the right.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, theme::color(theme::kGold));
        g.setColorAt(1, theme::color(theme::kSeed));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 2, 2);
    }
};

} // namespace

PortalHeader::PortalHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , title_(theme::label(title, theme::TextRole::HeadlineSmall))
    , subtitle_(theme::label(subtitle, theme::TextRole::BodyMedium))
{
    setObjectName(QStringLiteral("portalHeader"));
    theme::styleLabel(title_, theme::TextRole::HeadlineSmall, {}, QFont::Bold);
    theme::styleLabel(subtitle_, theme::TextRole::BodyMedium, theme::color(theme::kMutedInk));
    title_->setObjectName(QStringLiteral("portalTitle"));
    subtitle_->setObjectName(QStringLiteral("portalSubtitle"));
    // One text block whatever the width, so the wide row and the narrow column look
    // alike.
    auto* layout = new QVBoxLayout(this);
    // The extra bottom margin keeps the subtitle above the strip left free for the shadow.
    layout->setContentsMargins(22, 20, 22, 20 + kHeaderShadow);
    layout->setSpacing(8);
    layout->addWidget(new HeaderAccentBar(this));
    layout->addSpacing(4);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
}

QString PortalHeader::title() const
{
    return title_->text();
}

QString PortalHeader::subtitle() const
{
    return subtitle_->text();
}

void PortalHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The panel is shortened by the shadow height; the translucent shadow is the same rounded
    // shape moved down 4 px, so only a 4 px band of it shows below the panel.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kHeaderShadow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x16, 0x30, 0x2B, 14));
    p.drawRoundedRect(panel.translated(0, kHeaderShadow), kHeaderRadius, kHeaderRadius);
    // The fill runs diagonally from the top-left corner to the bottom-right, light to darker.
    QLinearGradient g(panel.topLeft(), panel.bottomRight());
    g.setColorAt(0, QColor(0xFF, 0xFB, 0xF3));
    g.setColorAt(0.55, QColor(0xFB, 0xF3, 0xE4));
    g.setColorAt(1, QColor(0xF3, 0xEC, 0xDD));
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(g);
    p.drawRoundedRect(panel, kHeaderRadius, kHeaderRadius);
}

} // namespace velmora
