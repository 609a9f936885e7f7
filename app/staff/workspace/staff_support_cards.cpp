/*
 * Provides two card widgets for staff support screens. SupportInboxCard shows one support case
 * with a status chip and a flow of status buttons, and ModerationPostCard shows one community post
 * with hide/restore and pin/unpin buttons. Neither card changes data itself. Buttons emit signals
 * carrying the card's case or post id and the requested change, callers push new records back
 * through refresh(), and setBusy() disables buttons while work runs.
 */
#include "app/staff/workspace/staff_support_cards.h"

#include "app/records/date_format.h"
#include "app/records/support_format.h"
#include "app/shell/kit/accessibility.h"
#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/label_text.h"
#include "app/shell/kit/theme.h"
#include "app/staff/workspace/staff_chip.h"
#include "platform/core/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Compared exactly and case-sensitively against a case's category to decide the privacy workflow.
const QString kPrivacyCaseCategory = QStringLiteral("Privacy & data rights");

void styleSupportCard(QFrame* card, const char* name)
{
    card->setObjectName(QString::fromLatin1(name));
    // WA_StyledBackground lets the style sheet paint the frame's background. The #name selector
    // keeps the rule on the card itself, not its children.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #EBE4D5; border-radius: 20px; }")
                            .arg(QString::fromLatin1(name)));
}

} // namespace

// ---- Support inbox card ---------------------------------------------------------------

SupportInboxCard::SupportInboxCard(QString caseId, QWidget* parent)
    : QFrame(parent)
    , caseId_(std::move(caseId))
    , heading_(theme::label(QString(), theme::TextRole::TitleSmall))
    , status_(new StaffChip(ChipGlyph::none, QString(), theme::color(chip_tint::kNeutral)))
    , assignee_(theme::label(QString(), theme::TextRole::BodyMedium))
    , summary_(theme::label(QString(), theme::TextRole::BodyMedium))
    , privacyChips_(new QWidget)
    , target_(new StaffChip(ChipGlyph::clock, QString(), theme::color(chip_tint::kNeutral)))
    , updated_(new StaffChip(ChipGlyph::update, QString(), theme::color(chip_tint::kNeutral)))
{
    styleSupportCard(this, "supportInboxCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    heading_->setObjectName(QStringLiteral("caseHeading"));
    theme::styleLabel(heading_, theme::TextRole::TitleSmall, theme::color(theme::kInk), QFont::Bold);
    status_->setObjectName(QStringLiteral("caseStatus"));
    top->addWidget(heading_, 1);
    top->addWidget(status_, 0, Qt::AlignTop);
    column->addLayout(top);
    assignee_->setObjectName(QStringLiteral("caseAssignee"));
    column->addWidget(assignee_);
    summary_->setObjectName(QStringLiteral("caseSummary"));
    column->addWidget(summary_);

    // The target and last-updated chips share one container, so refresh() can show or hide both
    // with a single call.
    auto* chipFlow = new FlowLayout(8, 8, privacyChips_);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    target_->setObjectName(QStringLiteral("targetChip"));
    updated_->setObjectName(QStringLiteral("updatedChip"));
    chipFlow->addWidget(target_);
    chipFlow->addWidget(updated_);
    column->addWidget(privacyChips_);

    auto* buttons = new QWidget;
    auto* buttonFlow = new FlowLayout(8, 8, buttons);
    buttonFlow->setContentsMargins(0, 4, 0, 0);
    // The third argument is the status a click requests; an empty one makes the button open the
    // chat instead.
    const auto add = [&](QPushButton* button, const char* name, const char* status) {
        buttonFlow->addWidget(addButton(button, QString::fromLatin1(name), QString::fromLatin1(status)));
    };
    add(theme::outlinedButton(QStringLiteral("Mark In Review")), "markInReview", "In review");
    add(theme::outlinedButton(QStringLiteral("Mark Export Ready")), "markExportReady", "Export prepared");
    add(theme::outlinedButton(QStringLiteral("Open chat")), "openChat", "");
    add(theme::outlinedButton(QStringLiteral("Mark In Progress")), "markInProgress", "In progress");
    add(theme::filledButton(QStringLiteral("Complete Request")), "completeRequest", "Completed");
    add(theme::filledButton(QStringLiteral("Resolve Case")), "resolveCase", "Resolved");
    add(theme::textButton(QStringLiteral("Close")), "closeCase", "Closed");
    column->addWidget(buttons);
}

// An empty status wires the chat signal. Otherwise the status is captured by value and sent with
// the case id on each click.
QPushButton* SupportInboxCard::addButton(QPushButton* button, const QString& objectName, const QString& status)
{
    button->setObjectName(objectName);
    if (status.isEmpty())
        connect(button, &QPushButton::clicked, this, [this] { emit chatRequested(caseId_); });
    else
        connect(button, &QPushButton::clicked, this, [this, status] { emit statusRequested(caseId_, status); });
    // buttons_ keeps creation order, which button(), shownButtons() and setBusy() scan.
    buttons_.append(button);
    return button;
}

bool SupportInboxCard::isPrivacyRequest(const SupportCase& supportCase)
{
    return supportCase.category == kPrivacyCaseCategory;
}

bool SupportInboxCard::isPastTarget(const SupportCase& supportCase)
{
    // True only when a target time exists, the status is not closed, and the target lies before
    // the clock's now. A 09:00 target checked at 10:00 while "In review" is past; the same case
    // closed is not.
    return supportCase.targetResponseAt && !isClosedSupportStatus(supportCase.status)
        && *supportCase.targetResponseAt < Clock::current().now();
}

void SupportInboxCard::refresh(const SupportCase& supportCase, const QString& assigneeName)
{
    // The heading doubles as the accessible context given to every button below.
    const QString heading = supportCase.studentName + QStringLiteral(" · ") + supportCase.category;
    setTextIfChanged(heading_, heading);
    // The status chip is set on every refresh; the labels go through setTextIfChanged.
    status_->setText(supportCase.status);
    setTextIfChanged(assignee_, QStringLiteral("Assigned to ") + assigneeName);
    setTextIfChanged(summary_, supportCase.summary);

    const bool privacy = isPrivacyRequest(supportCase);
    // Outside a privacy case the chips are hidden and their text is not updated, so it keeps
    // whatever it last held.
    privacyChips_->setVisible(privacy);
    if (privacy) {
        target_->setGlyph(isPastTarget(supportCase) ? ChipGlyph::warning : ChipGlyph::clock);
        target_->setText(formatSupportTargetLabel(supportCase));
        updated_->setText(QStringLiteral("Last updated ")
            + formatLastSeen(supportCase.updatedAt ? supportCase.updatedAt : std::optional(supportCase.createdAt)));
    }
    for (QPushButton* button : buttons_) {
        const QString name = button->objectName();
        bool shown = true;
        // The four privacy workflow buttons show only on privacy cases, Resolve Case only on
        // others, and Open chat and Mark In Progress always. A non-privacy case shows Open chat,
        // Mark In Progress and Resolve Case.
        if (name == QLatin1String("markInReview") || name == QLatin1String("markExportReady")
            || name == QLatin1String("completeRequest") || name == QLatin1String("closeCase"))
            shown = privacy;
        else if (name == QLatin1String("resolveCase"))
            shown = !privacy;
        button->setVisible(shown);
        nameForItem(button, heading);
    }
}

void SupportInboxCard::setBusy(bool busy)
{
    // Open chat stays usable while a status change is in flight.
    for (QPushButton* button : buttons_)
        if (button->objectName() != QLatin1String("openChat"))
            button->setEnabled(!busy);
}

QPushButton* SupportInboxCard::button(const QString& objectName) const
{
    // Returns the first button with that object name, or null if none has it.
    for (QPushButton* button : buttons_)
        if (button->objectName() == objectName)
            return button;
    return nullptr;
}

QList<QPushButton*> SupportInboxCard::shownButtons() const
{
    QList<QPushButton*> shown;
    for (QPushButton* button : buttons_)
        if (!button->isHidden())
            shown.append(button);
    return shown;
}

QString SupportInboxCard::heading() const
{
    return heading_->text();
}

// ---- Moderation post card -------------------------------------------------------------

ModerationPostCard::ModerationPostCard(QString postId, QWidget* parent)
    : QFrame(parent)
    , postId_(std::move(postId))
    , heading_(theme::label(QString(), theme::TextRole::TitleSmall))
    , hiddenChip_(new StaffChip(ChipGlyph::none, QStringLiteral("Hidden"), theme::color(chip_tint::kAlert)))
    , pinnedChip_(new StaffChip(ChipGlyph::none, QStringLiteral("Pinned"), theme::color(chip_tint::kOpen)))
    , reports_(theme::label(QString(), theme::TextRole::BodySmall))
    , text_(theme::label(QString(), theme::TextRole::BodyMedium))
    , visibility_(theme::outlinedButton(QString()))
    , pin_(theme::filledButton(QString()))
{
    styleSupportCard(this, "moderationPostCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    theme::styleLabel(heading_, theme::TextRole::TitleSmall, theme::color(theme::kInk), QFont::Bold);
    heading_->setObjectName(QStringLiteral("postHeading"));
    hiddenChip_->setObjectName(QStringLiteral("hiddenChip"));
    pinnedChip_->setObjectName(QStringLiteral("pinnedChip"));
    top->addWidget(heading_, 1);
    top->addWidget(hiddenChip_, 0, Qt::AlignTop);
    top->addWidget(pinnedChip_, 0, Qt::AlignTop);
    column->addLayout(top);
    reports_->setObjectName(QStringLiteral("postReports"));
    column->addWidget(reports_);
    text_->setObjectName(QStringLiteral("postText"));
    column->addWidget(text_);

    visibility_->setObjectName(QStringLiteral("postVisibility"));
    pin_->setObjectName(QStringLiteral("postPin"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(visibility_);
    buttons->addWidget(pin_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Each button asks for the opposite of the state from the last refresh and passes nullopt for
    // the other flag to leave it unchanged.
    connect(visibility_, &QPushButton::clicked, this,
        [this] { emit moderationRequested(postId_, !hidden_, std::nullopt); });
    connect(pin_, &QPushButton::clicked, this, [this] { emit moderationRequested(postId_, std::nullopt, !pinned_); });
}

void ModerationPostCard::refresh(const CommunityPost& post)
{
    // Stored for the click handlers, which invert these values.
    hidden_ = post.isHidden;
    pinned_ = post.isPinned;
    setTextIfChanged(heading_, post.groupLabel + QStringLiteral(" · ") + post.authorLabel);
    hiddenChip_->setVisible(post.isHidden);
    pinnedChip_->setVisible(post.isPinned);
    setTextIfChanged(reports_,
        QStringLiteral("Reports: ") + QString::number(post.reportCount) + QStringLiteral(" · ")
            + formatLastSeen(post.createdAt));
    setTextIfChanged(text_, post.text);
    // The labels follow the post's state; each is set only when it differs.
    const QString visibility = post.isHidden ? QStringLiteral("Restore post") : QStringLiteral("Hide post");
    if (visibility_->text() != visibility)
        visibility_->setText(visibility);
    const QString pin = post.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin post");
    if (pin_->text() != pin)
        pin_->setText(pin);
}

void ModerationPostCard::setBusy(bool busy)
{
    // Both buttons are locked together, so only one moderation change can be requested at a time.
    visibility_->setEnabled(!busy);
    pin_->setEnabled(!busy);
}

QString ModerationPostCard::heading() const
{
    return heading_->text();
}

QString ModerationPostCard::reportLine() const
{
    return reports_->text();
}

bool ModerationPostCard::showsHiddenChip() const
{
    // Reads the chip's own hidden flag set by refresh(), independent of whether the card is
    // visible.
    return !hiddenChip_->isHidden();
}

bool ModerationPostCard::showsPinnedChip() const
{
    return !pinnedChip_->isHidden();
}

} // namespace velmora
