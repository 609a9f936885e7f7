#include "app/shell/kit/detail_bullet.h"

#include "app/shell/kit/icons.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

DetailBullet::DetailBullet(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(theme::label(text, theme::TextRole::BodyMedium))
{
    setObjectName(QStringLiteral("detailBullet"));
    text_->setObjectName(QStringLiteral("bulletText"));
    auto* arrow = new QLabel(this);
    arrow->setPixmap(iconPixmap(Icon::ArrowForward, 16, theme::color(theme::kSeed), devicePixelRatioF()));
    // Moved down by 3 so that the arrow sits on the first line of text.
    arrow->setContentsMargins(0, 3, 0, 0);
    arrow->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    arrow->setFixedSize(16, 19);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(8);
    row->addWidget(arrow, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
}

QString DetailBullet::text() const
{
    return text_->text();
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
