/*
 * Shows one student document as a row: a coloured kind badge, the label and file name, and a
 * download control that reads Loading... while the file's download address is looked up.
 * setDocument updates the texts, then refresh starts a new lookup through the injected or
 * store-backed function and detaches that coroutine on the store. Each lookup carries a ticket
 * from asked_, so only the latest answer for the same file and student can change the control.
 * showControl turns waiting_ and address_ into one visible button, either download or unavailable.
 */
#include "app/staff/workspace/staff_document_row.h"

#include "app/records/document_visual.h"
#include "app/shell/kit/icons.h"
#include "app/shell/kit/link_buttons.h"
#include "app/shell/kit/theme.h"
#include "app/store/velmora_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kDocumentNotReady = QStringLiteral("This document is not ready for direct download yet. Velmora may still be "
                                         "syncing file storage for this record.");

// Paints a 38-pixel rounded square in the visual's background colour and centres a 20-pixel icon
// in it with a 9-pixel inset: 9 + 20 + 9 = 38.
class KindBadge : public QWidget {
public:
    explicit KindBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(38, 38);
    }
    void setVisual(const DocumentVisualSpec& visual)
    {
        visual_ = visual;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(visual_.background));
        p.drawRoundedRect(rect(), 12, 12);
        p.drawPixmap(9, 9, iconPixmap(iconFor(visual_.icon), 20, QColor::fromRgb(visual_.accent), devicePixelRatioF()));
    }

private:
    DocumentVisualSpec visual_;
};

} // namespace

// Captures the store by reference, so the returned lookup must not outlive the store.
SharedDocumentDownloadLookup StaffDocumentRow::storeLookup(VelmoraStore& store)
{
    return [&store](QString fileName, QString studentEmail) {
        return store.studentDocumentDownloadUrl(std::move(fileName), std::move(studentEmail));
    };
}

// A null lookup falls back to storeLookup on the same store.
StaffDocumentRow::StaffDocumentRow(VelmoraStore& store, QString studentEmail, QString label, QString fileName,
    SharedDocumentDownloadLookup lookup, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    , lookup_(lookup ? std::move(lookup) : storeLookup(store))
    , badge_(new KindBadge(this))
    , title_(theme::label(QString(), theme::TextRole::TitleSmall))
    , detail_(theme::label(QString(), theme::TextRole::BodySmall))
    , download_(new ExternalResourceButton(
          QStringLiteral("Download"), QString(), Icon::Download, this, LaunchPurpose::DownloadAddress))
    , unavailable_(new UnavailableActionButton(QStringLiteral("Loading..."), kDocumentNotReady, Icon::Download, this))
{
    setObjectName(QStringLiteral("staffDocumentRow"));
    theme::styleLabel(title_, theme::TextRole::TitleSmall, {}, QFont::Bold);
    title_->setObjectName(QStringLiteral("documentLabel"));
    detail_->setObjectName(QStringLiteral("documentFileName"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addWidget(download_, 0, Qt::AlignVCenter);
    row->addWidget(unavailable_, 0, Qt::AlignVCenter);
    // The download button starts hidden, and the unavailable button reads Loading... until the
    // first lookup answers.
    download_->hide();
    // Goes through setDocument, so the first lookup starts the same way later changes do.
    setDocument(std::move(label), std::move(fileName));
}

void StaffDocumentRow::setDocument(QString label, QString fileName)
{
    if (label != label_) {
        label_ = std::move(label);
        title_->setText(label_);
        // The badge visual is derived from the label, not from the file name.
        static_cast<KindBadge*>(badge_)->setVisual(documentVisualForName(label_));
    }
    if (fileName != fileName_) {
        fileName_ = std::move(fileName);
        detail_->setText(fileName_);
        // Another file: the old file's address must not stay behind the button.
        address_.reset();
    }
    // Every call looks up again, even when neither value changed.
    refresh();
}

void StaffDocumentRow::refresh()
{
    // Each refresh takes a new ticket, so an older lookup that finishes later sees a different
    // asked_ and is dropped.
    const quint64 question = ++asked_;
    waiting_ = true;
    showControl();
    store_.detach(lookUp(question, fileName_), QStringLiteral("StaffDocumentRow"));
}

QCoro::Task<> StaffDocumentRow::lookUp(quint64 question, QString fileName)
{
    QPointer<StaffDocumentRow> self(this);
    // Copied before the first suspension, so the check afterwards compares against the student
    // this lookup was made for.
    const QString studentEmail = studentEmail_;
    std::optional<QString> address;
    try {
        address = co_await lookup_(fileName, studentEmail);
    } catch (...) {
        // A failed lookup only means there is nothing to download yet.
        address.reset();
    }
    // While the lookup is pending, the row may be deleted, refreshed again, or given another file
    // or student; any of these discards the answer.
    if (!self || question != self->asked_ || fileName != self->fileName_ || studentEmail != self->studentEmail_)
        co_return;
    self->waiting_ = false;
    // An empty address counts as no address, so the row then shows Unavailable.
    self->address_ = address && !address->isEmpty() ? address : std::nullopt;
    self->showControl();
}

void StaffDocumentRow::showControl()
{
    if (waiting_) {
        unavailable_->setText(QStringLiteral("Loading..."));
        download_->hide();
        unavailable_->show();
        return;
    }
    if (address_) {
        download_->setUrl(*address_);
        unavailable_->hide();
        download_->show();
    } else {
        unavailable_->setText(QStringLiteral("Unavailable"));
        download_->hide();
        unavailable_->show();
    }
}

QWidget* StaffDocumentRow::control() const
{
    // isVisibleTo(this) asks whether the button would be visible if the row were shown, so the
    // answer holds even before the row is on screen.
    return download_->isVisibleTo(this) ? static_cast<QWidget*>(download_) : unavailable_;
}

void StaffDocumentRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    // The half-pixel inset keeps the 1-pixel border inside the widget, as on the chips.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace velmora
