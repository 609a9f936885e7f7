/*
 * Builds the catalogue's flat edit and delete buttons, a published-or-draft chip, and the row of a
 * listing. The row adds an edit button only for a given edit action, a delete button only for a
 * given delete action, and a view-only chip when neither is given. A delete click starts
 * confirmAndDelete, which asks first, runs the stored delete action with its button guarded and
 * then shows a notice.
 */
#include "app/staff/operations/listing_admin_tile.h"

#include "app/shell/kit/theme.h"
#include "app/shell/machinery/action_guard.h"
#include "app/shell/machinery/notices.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/workspace/staff_icons.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The tooltip and the accessible name carry the same text, so hover and assistive tools read the
// same thing. The button has no parent; the widget of the layout it is added to becomes its owner.
QToolButton* iconButton(StaffIcon icon, const QString& name, const QColor& ink)
{
    auto* button = new QToolButton;
    button->setIcon(staffIcon(icon, ink));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

// The first arg call fills %1 with ink and %2 with tint; the second fills the remaining %3 with
// the chip radius.
QString chipStyle(const QString& ink, const QString& tint)
{
    return QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 4px 10px; }")
        .arg(ink, tint)
        .arg(theme::kChipRadius);
}

} // namespace

QToolButton* catalogueEditButton(const QString& name)
{
    return iconButton(StaffIcon::Edit, name, theme::color(theme::kSeed));
}

QToolButton* catalogueDeleteButton(const QString& name)
{
    return iconButton(StaffIcon::Delete, name, QColor(0xB3, 0x26, 0x1E));
}

PublishChip::PublishChip(bool isPublished, QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("publishChip"));
    setPublished(isPublished);
}

// The whole style sheet is replaced on each call, so flipping between published and draft leaves
// none of the other state's colours behind.
void PublishChip::setPublished(bool isPublished)
{
    published_ = isPublished;
    setText(isPublished ? QStringLiteral("Published") : QStringLiteral("Draft"));
    const QString ink = isPublished ? QStringLiteral("#1E6B3A") : QStringLiteral("#9A5A00");
    const QString tint = isPublished ? QStringLiteral("#DDF1E3") : QStringLiteral("#FCE9CF");
    setStyleSheet(chipStyle(ink, tint));
}

// The status is always appended, even when empty: ("Studio", "Active", "") gives "Studio |
// Active", and any non-empty image URL adds " | Image attached".
QString ListingAdminTile::subtitleLine(const QString& subtitle, const QString& status, const QString& imageUrl)
{
    QString line = subtitle + QStringLiteral(" | ") + status;
    if (!imageUrl.isEmpty())
        line += QStringLiteral(" | Image attached");
    return line;
}

ListingAdminTile::ListingAdminTile(QString title, QString subtitle, QString status, QString imageUrl, EditAction edit,
    DeleteAction remove, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , subtitle_(theme::label(subtitleLine(subtitle, status, imageUrl), theme::TextRole::BodySmall))
    , remove_(std::move(remove))
{
    auto* row = new QHBoxLayout(this);
    auto* texts = new QVBoxLayout;
    texts->addWidget(theme::label(title_, theme::TextRole::TitleSmall));
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    if (edit) {
        edit_ = catalogueEditButton(QStringLiteral("Edit ") + title_);
        edit_->setText(QStringLiteral("Edit"));
        // The lambda keeps its own copy of the edit action, so the tile stores only the delete
        // action, which confirmAndDelete needs later.
        connect(edit_, &QToolButton::clicked, this, [edit] { edit(); });
        row->addWidget(edit_);
    }
    if (remove_) {
        delete_ = catalogueDeleteButton(QStringLiteral("Delete ") + title_);
        delete_->setText(QStringLiteral("Delete"));
        connect(delete_, &QToolButton::clicked, this, [this] {
            VelmoraScope::of(this).detach(
                confirmAndDelete(), QStringLiteral("listing-tile"), QStringLiteral("Delete listing"));
        });
        row->addWidget(delete_);
    }
    if (!edit && !remove_) {
        viewOnly_ = new QLabel(QStringLiteral("View only"));
        viewOnly_->setObjectName(QStringLiteral("viewOnlyChip"));
        viewOnly_->setStyleSheet(chipStyle(QColor(theme::kMutedInk).name(), QColor(theme::kChip).name()));
        row->addWidget(viewOnly_, 0, Qt::AlignVCenter);
    }
}

QString ListingAdminTile::subtitleText() const
{
    return subtitle_->text();
}

QCoro::Task<> ListingAdminTile::confirmAndDelete()
{
    // The title and action are copied and a guarded pointer taken before the dialog is awaited,
    // because the tile can be destroyed while the dialog is open; after the await only self says
    // whether this is still alive.
    QPointer<ListingAdminTile> self(this);
    const QString title = title_;
    const DeleteAction remove = remove_;
    const bool confirmed = co_await confirmDialog(this, QStringLiteral("Delete listing?"),
        QStringLiteral("Remove ") + title + QStringLiteral(" from the catalogue?"), QStringLiteral("Delete"));
    if (!self || !confirmed)
        co_return;
    ActionGuard guard(this, { delete_ });
    // The delete button stays guarded while the action runs; when run yields false the notice is
    // skipped.
    if (!co_await guard.run(remove()))
        co_return;
    showNotice(this, title + QStringLiteral(" deleted."));
}

} // namespace velmora
