/*
 * Lays out a bullet as a fixed spacer beside a word-wrapping label and paints the arrow into the
 * spacer's top left corner. detailBullets makes one bullet per string, without a parent, for the
 * caller to place.
 */
#include "app/shell/kit/detail_bullet.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {
constexpr int kArrow = 16;
constexpr int kArrowDrop = 3;
} // namespace

DetailBullet::DetailBullet(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(theme::label(breakAnywhere(text), theme::TextRole::BodyMedium))
{
    setObjectName(QStringLiteral("detailBullet"));
    text_->setObjectName(QStringLiteral("bulletText"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(8);
    // The room of the arrow, drawn at its top left.
    row->addSpacerItem(new QSpacerItem(kArrow, kArrow + kArrowDrop, QSizePolicy::Fixed, QSizePolicy::Fixed));
    row->addWidget(text_, 1, Qt::AlignTop);
}

void DetailBullet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Moved down so that the arrow sits on the first line of text.
    painter.drawPixmap(
        0, kArrowDrop, iconPixmap(Icon::ArrowForward, kArrow, theme::color(theme::kSeed), devicePixelRatioF()));
}

QString DetailBullet::text() const
{
    // Zero-width spaces are removed, so the text reads back without the break marks the label's
    // text may hold.
    return text_->text().remove(QChar(0x200B));
}

QList<QWidget*> detailBullets(const QStringList& texts)
{
    QList<QWidget*> bullets;
    bullets.reserve(texts.size());
    for (const QString& text : texts)
        bullets.append(new DetailBullet(text));
    return bullets;
}

} // namespace velmora
