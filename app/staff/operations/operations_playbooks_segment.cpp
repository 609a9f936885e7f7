/*
 * Builds the playbooks section once, in the constructor: each playbook from operationsPlaybooks()
 * becomes a 320 px card with an icon badge beside its title, a summary paragraph and one bullet
 * per step, all flowing in a wrapping row inside one section card. Nothing refreshes it
 * afterwards.
 */
#include "app/staff/operations/operations_playbooks_segment.h"

#include "app/shell/kit/detail_bullet.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/text_block.h"
#include "app/shell/kit/theme.h"
#include "app/staff/operations/continuity_snapshot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

OperationsPlaybooksSegment::OperationsPlaybooksSegment(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("operationsPlaybooks"));
    auto* cards = new QWidget(this);
    auto* flow = new FlowLayout(16, 16, cards);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const OperationsPlaybook& playbook : operationsPlaybooks()) {
        auto* card = new OpsCard(QColor::fromRgba(opsTint::kCard), cards);
        card->setObjectName(QStringLiteral("playbookCard"));
        card->setFixedWidth(320);
        // The heading is a nested layout; the title takes the stretch so a long title wraps beside
        // the 36 px badge.
        auto* heading = new QHBoxLayout;
        heading->setSpacing(10);
        heading->addWidget(opsIconBadge(playbook.icon, QColor::fromRgba(opsTint::kCalm), 36, card));
        auto* title = theme::label(playbook.title, theme::TextRole::TitleSmall, card);
        title->setWordWrap(true);
        heading->addWidget(title, 1);
        card->column()->addLayout(heading);
        card->column()->addWidget(theme::paragraph(playbook.summary, theme::TextRole::BodySmall, 1.5, card));
        // Each bullet is reparented so the card owns it.
        for (QWidget* bullet : detailBullets(playbook.steps)) {
            bullet->setParent(card);
            card->column()->addWidget(bullet);
        }
        flow->addWidget(card);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sectionCard(QStringLiteral("Internal staff playbooks"), { cards }));
}

} // namespace velmora
