/*
 * A row widget that pairs a stretching label with a pill whose text is the count followed by the
 * suffix. setCount rewrites the pill only when the count actually changes, and label returns the
 * label's current text.
 */
#include "app/staff/workspace/workflow_row.h"

#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

WorkflowRow::WorkflowRow(const QString& label, int count, const QString& suffix, QWidget* parent)
    : QWidget(parent)
    , label_(theme::label(label, theme::TextRole::BodyLarge))
    , pill_(new QLabel)
    , count_(count)
    , suffix_(suffix)
{
    setObjectName(QStringLiteral("workflowRow"));
    label_->setObjectName(QStringLiteral("workflowLabel"));
    pill_->setObjectName(QStringLiteral("workflowCount"));
    pill_->setFont(theme::font(theme::TextRole::LabelLarge, QFont::Bold));
    pill_->setAlignment(Qt::AlignCenter);
    // The pill's background and text colours come from the theme's navigation-indicator and seed
    // colours, inserted by name into the stylesheet.
    pill_->setStyleSheet(QStringLiteral("QLabel#workflowCount { background: %1; color: %2; border-radius: 12px; "
                                        "padding: 4px 12px; }")
                             .arg(theme::color(theme::kNavigationIndicator).name(), theme::color(theme::kSeed).name()));
    pill_->setText(pillText());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    // Stretch factor 1 gives the label all spare width, while the pill keeps its own size and sits
    // vertically centred.
    row->addWidget(label_, 1);
    row->addWidget(pill_, 0, Qt::AlignVCenter);
}

QString WorkflowRow::label() const
{
    return label_->text();
}

QString WorkflowRow::pillText() const
{
    return QString::number(count_) + suffix_;
}

void WorkflowRow::setCount(int count)
{
    // An unchanged count leaves the pill's text as it is.
    if (count == count_)
        return;
    count_ = count;
    pill_->setText(pillText());
}

} // namespace velmora
