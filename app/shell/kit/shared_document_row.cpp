/*
 * Builds the row for one shared document and keeps its download control in step with asynchronous
 * address lookups. refresh() raises a count of running lookups, shows the loading text and passes
 * the lookUp() task to the store's detach(). lookUp() awaits the lookup. If the row still exists,
 * it lowers the count, keeps a non-empty address or none, and calls showControl(). showControl()
 * shows either the download button with that address or the unavailable button. Whichever is shown
 * reads "Loading..." while any lookup is still running.
 */
#include "app/shell/kit/shared_document_row.h"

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

// The blank strip under each row's white card. It is added to the bottom margin and left out of
// the painted rect.
constexpr int kSpaceBelow = 10;

const QString kSharedNotReady = QStringLiteral("This shared document is not ready for direct download yet. Velmora may still "
                                         "be syncing file storage for this record.");

class DocumentBadge : public QWidget {
public:
    explicit DocumentBadge(const DocumentVisualSpec& visual)
        : visual_(visual)
    {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(visual_.background));
        p.drawRoundedRect(rect(), 12, 12);
        // The 20-pixel icon sits at 9,9, which centres it in the 38-pixel badge.
        p.drawPixmap(9, 9, iconPixmap(iconFor(visual_.icon), 20, QColor::fromRgb(visual_.accent), devicePixelRatioF()));
    }

private:
    DocumentVisualSpec visual_;
};

} // namespace

SharedDocumentDownloadLookup storeSharedDocumentDownloadLookup(VelmoraStore& store)
{
    // The store lives for the whole run, so the row may keep a reference to it.
    return [&store](QString fileName, QString studentEmail) {
        return store.staffSharedDocumentDownloadUrl(std::move(fileName), std::move(studentEmail));
    };
}

StudentSharedDocumentRow::StudentSharedDocumentRow(VelmoraStore& store, QString studentEmail, SharedDocument document,
    SharedDocumentDownloadLookup lookup, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , studentEmail_(std::move(studentEmail))
    , document_(std::move(document))
    , lookup_(lookup ? std::move(lookup) : storeSharedDocumentDownloadLookup(store))
    , download_(new ExternalResourceButton(
          QStringLiteral("Download"), QString(), Icon::Download, this, LaunchPurpose::DownloadAddress))
    , unavailable_(new UnavailableActionButton(QStringLiteral("Loading..."), kSharedNotReady, Icon::Download, this))
{
    setObjectName(QStringLiteral("sharedDocumentRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12 + kSpaceBelow);
    row->setSpacing(12);
    // The badge's colours and icon are chosen from the document's title, not its file name.
    row->addWidget(new DocumentBadge(documentVisualForName(document_.title)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // File names and addresses are long single words: they wrap anywhere rather than
    // widen the row beyond a narrow window.
    auto* title = new Paragraph(document_.title,
        TextStyle { theme::font(theme::TextRole::TitleSmall, QFont::Bold), theme::color(theme::kInk), 1.3, 0 });
    title->setObjectName(QStringLiteral("documentTitle"));
    auto* detail = theme::paragraph(
        document_.fileName + QStringLiteral(" · from ") + document_.uploadedBy, theme::TextRole::BodySmall, 1.35);
    detail->setObjectName(QStringLiteral("documentDetail"));
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addWidget(download_, 0, Qt::AlignVCenter);
    row->addWidget(unavailable_, 0, Qt::AlignVCenter);
    // The download button starts hidden. The refresh() below then shows the unavailable button
    // reading "Loading..." until the first lookup ends.
    download_->hide();
    refresh();
}

void StudentSharedDocumentRow::refresh()
{
    // This is a count, not a flag: overlapping refreshes keep "Loading..." until all of them
    // finish, while each finished lookup still replaces the address.
    ++running_;
    showControl();
    store_.detach(lookUp(), QStringLiteral("StudentSharedDocumentRow"));
}

QCoro::Task<> StudentSharedDocumentRow::lookUp()
{
    // The QPointer is checked after the await. If the row was deleted while the lookup ran, the
    // coroutine ends without touching any member.
    QPointer<StudentSharedDocumentRow> self(this);
    std::optional<QString> address;
    try {
        address = co_await lookup_(document_.fileName, studentEmail_);
    } catch (...) {
        // A failed lookup only means there is nothing to download yet.
        address.reset();
    }
    if (!self)
        co_return;
    --running_;
    // An empty string counts as no address, so the row shows Unavailable rather than a button with
    // no link.
    address_ = address && !address->isEmpty() ? address : std::nullopt;
    showControl();
}

void StudentSharedDocumentRow::showControl()
{
    const QString label = running_ > 0 ? QStringLiteral("Loading...") : QString();
    if (address_) {
        download_->setUrl(*address_);
        // Once an address is known, the button keeps its last address while a newer lookup runs;
        // only its text changes.
        download_->setText(running_ > 0 ? label : QStringLiteral("Download"));
        unavailable_->hide();
        download_->show();
    } else {
        unavailable_->setText(running_ > 0 ? label : QStringLiteral("Unavailable"));
        download_->hide();
        unavailable_->show();
    }
}

QWidget* StudentSharedDocumentRow::control() const
{
    // Uses the same test as showControl(), so it returns whichever button is currently shown.
    return address_ ? static_cast<QWidget*>(download_) : unavailable_;
}

void StudentSharedDocumentRow::showEvent(QShowEvent* event)
{
    // A row refreshes with the store like the page that shows it.
    if (VelmoraScope* scope = VelmoraScope::find(this))
        scope->subscribe(this);
    QWidget::showEvent(event);
}

void StudentSharedDocumentRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::kBorder), 1));
    p.setBrush(Qt::white);
    // The card stops kSpaceBelow pixels short of the bottom, matching the extra bottom margin, so
    // stacked rows show a gap between them.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kSpaceBelow), 16, 16);
}

} // namespace velmora
