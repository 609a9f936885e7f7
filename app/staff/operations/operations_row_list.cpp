#include "app/staff/operations/operations_row_list.h"

#include "app/shell/kit/layout_batch.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace velmora {

namespace {

constexpr int kIconCircle = 40;

QPixmap rowIcon(const OperationsRow& row, qreal ratio)
{
    const QColor ink = theme::color(theme::kSeed);
    if (!row.circled)
        return operationsIconPixmap(*row.icon, 26, ink, ratio);
    QPixmap canvas(QSize(kIconCircle, kIconCircle) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(operationsTintColor(row.tint));
    painter.drawEllipse(QRectF(0, 0, kIconCircle, kIconCircle));
    painter.drawPixmap(QPointF(10, 10), operationsIconPixmap(*row.icon, 20, ink, ratio));
    return canvas;
}

void setText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

OperationsRowWidget::OperationsRowWidget(QWidget* parent)
    : QFrame(parent)
    , icon_(new QLabel)
    , title_(theme::label(QString(), theme::TextRole::TitleSmall))
    , detail_(theme::label(QString(), theme::TextRole::BodyMedium))
    , smallPrint_(theme::label(QString(), theme::TextRole::BodySmall))
    , trailing_(theme::label(QString(), theme::TextRole::LabelSmall))
    , actions_(new QHBoxLayout)
    , manage_(theme::textButton(QStringLiteral("Manage")))
{
    setObjectName(QStringLiteral("operationsRow"));
    icon_->setFixedSize(kIconCircle, kIconCircle);
    icon_->setAlignment(Qt::AlignCenter);
    title_->setObjectName(QStringLiteral("rowTitle"));
    detail_->setObjectName(QStringLiteral("rowDetail"));
    smallPrint_->setObjectName(QStringLiteral("rowSmallPrint"));
    trailing_->setObjectName(QStringLiteral("rowTrailing"));
    trailing_->setWordWrap(false);
    manage_->setObjectName(QStringLiteral("manage"));
    manage_->setIcon(operationsIcon(OperationsIcon::Edit, theme::color(theme::kSeed)));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    texts->addWidget(smallPrint_);
    actions_->setSpacing(8);
    actions_->addWidget(manage_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(trailing_, 0, Qt::AlignTop);
    row->addLayout(actions_);
    connect(manage_, &QPushButton::clicked, this, [this] { emit managePressed(row_.key); });
}

void OperationsRowWidget::setRow(const OperationsRow& row)
{
    if (filled_ && row == row_)
        return;
    const bool iconChanged = !filled_ || row.icon != row_.icon || row.tint != row_.tint || row.circled != row_.circled;
    row_ = row;
    filled_ = true;
    if (iconChanged) {
        icon_->setVisible(row.icon.has_value());
        if (row.icon)
            icon_->setPixmap(rowIcon(row, devicePixelRatioF()));
    }
    title_->setText(row.title);
    theme::styleLabel(title_, theme::TextRole::TitleSmall, {}, row.boldTitle ? QFont::Bold : QFont::DemiBold);
    setText(detail_, row.detail);
    setText(smallPrint_, row.smallPrint);
    setText(trailing_, row.trailing);
    if (!row.link.isEmpty() && !link_) {
        // Few rows have a link; the button is made for those only.
        link_ = new ExternalResourceButton(QStringLiteral("Open link"), QString());
        link_->setObjectName(QStringLiteral("openLink"));
        actions_->insertWidget(0, link_);
    }
    if (link_) {
        link_->setUrl(row.link);
        link_->setVisible(!row.link.isEmpty());
    }
    manage_->setVisible(row.manage);
}

void OperationsRowWidget::paintEvent(QPaintEvent*)
{
    // Painted rather than styled: a style sheet per row made a long list slow to build.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::kBorder), 1));
    painter.setBrush(QColor(0xF8, 0xF6, 0xF1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

OperationsRowList::OperationsRowList(QString emptyText, int window, QWidget* parent)
    : QWidget(parent)
    , step_(window)
    , window_(window)
    , column_(new QVBoxLayout)
    , empty_(theme::label(emptyText, theme::TextRole::BodyMedium))
    , more_(theme::outlinedButton(QString()))
{
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setProperty("hasText", !emptyText.isEmpty());
    more_->setObjectName(QStringLiteral("showMore"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(empty_);
    layout->addLayout(column_);
    layout->addWidget(more_, 0, Qt::AlignLeft);
    connect(more_, &QPushButton::clicked, this, [this] {
        window_ += step_;
        emit moreRequested();
    });
    render();
}

void OperationsRowList::setRows(QList<OperationsRow> rows, qsizetype total)
{
    rows_ = std::move(rows);
    total_ = std::max(total, rows_.size());
    render();
}

void OperationsRowList::setManageEnabled(bool enabled)
{
    manageEnabled_ = enabled;
    for (OperationsRowWidget* widget : widgets_)
        widget->manageButton()->setEnabled(enabled);
}

QList<OperationsRowWidget*> OperationsRowList::shownRows() const
{
    return widgets_.mid(0, std::min<qsizetype>(widgets_.size(), std::min<qsizetype>(rows_.size(), window_)));
}

void OperationsRowList::render()
{
    const int shown = std::min<int>(int(rows_.size()), window_);
    // Rows that appear are laid out with the list once, not the page once per row.
    bool appearing = widgets_.size() < shown;
    for (int i = 0; !appearing && i < shown; ++i)
        appearing = widgets_[i]->isHidden();
    std::optional<LayoutBatch> batch;
    if (appearing)
        batch.emplace(this);
    while (widgets_.size() < shown) {
        auto* widget = new OperationsRowWidget;
        widget->manageButton()->setEnabled(manageEnabled_);
        connect(widget, &OperationsRowWidget::managePressed, this, &OperationsRowList::managePressed);
        column_->addWidget(widget);
        widgets_.append(widget);
    }
    for (int i = 0; i < int(widgets_.size()); ++i) {
        OperationsRowWidget* widget = widgets_[i];
        if (i < shown) {
            widget->setRow(rows_[i]);
            setShown(widget, true);
        } else {
            widget->hide();
        }
    }
    empty_->setVisible(total_ == 0 && empty_->property("hasText").toBool());
    const qsizetype left = total_ - shown;
    more_->setVisible(left > 0);
    if (left > 0)
        more_->setText(QStringLiteral("Show more (%1 left)").arg(left));
}

} // namespace velmora
