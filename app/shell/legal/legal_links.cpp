/*
 * Provides the legal widgets reused across screens: a wrapping row of the four legal links, the
 * cookie notice card and the terms consent card. Both cards end with that link row. Each link
 * pushes a fresh reader page for its document onto the navigator found from the link row at click
 * time. The two cards draw the same rounded warm panel behind their children, differing only in
 * corner radius.
 */
#include "app/shell/legal/legal_links.h"

#include "app/shell/kit/flow_layout.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_document_page.h"
#include "app/shell/machinery/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

void paintWarmPanel(QWidget* widget, double radius)
{
    // Painting into the widget itself, before its children, so the panel sits behind the card's
    // labels and buttons.
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel border is the warm fill mixed with ink at weight 0.1, so it stays close to the
    // fill colour.
    p.setPen(QPen(theme::mix(theme::color(theme::kWarmTint), theme::color(theme::kInk), 0.1), 1));
    p.setBrush(theme::color(theme::kWarmTint));
    // Inset by half a pixel so the one-pixel antialiased stroke falls inside the widget instead of
    // being half clipped at its edges.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

void openLegalDocument(QWidget* from, LegalDocumentKind kind)
{
    // A new reader page is made on every call, so opening the same document twice stacks two
    // pages.
    Navigator::of(from).push(new LegalDocumentPage(kind));
}

LegalFooterLinks::LegalFooterLinks(bool smallText, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("legalFooterLinks"));
    auto* flow = new FlowLayout(4, 4, this);
    // The labels are plain ASCII literals, which is why QString::fromLatin1 can read them below.
    const std::pair<const char*, LegalDocumentKind> links[] = {
        { "Privacy Policy", LegalDocumentKind::privacy },
        { "Terms of Use", LegalDocumentKind::terms },
        { "Disclaimer", LegalDocumentKind::disclaimer },
        { "Content / Takedown", LegalDocumentKind::takedown },
    };
    for (const auto& [label, kind] : links) {
        auto* link = theme::textButton(QString::fromLatin1(label), this);
        // The font size comes from the theme's pixel size for the chosen text role: small for the
        // cards, medium otherwise.
        link->setStyleSheet(
            QStringLiteral("font-size: %1px; padding: 4px 8px;")
                .arg(theme::pixelSize(smallText ? theme::TextRole::BodySmall : theme::TextRole::BodyMedium)));
        // The kind is copied into the lambda. Using this as the context both finds the navigator
        // from the link row at click time and drops the connection when the row is destroyed.
        connect(link, &QPushButton::clicked, this, [this, kind = kind] { openLegalDocument(this, kind); });
        flow->addWidget(link);
    }
}

CookieNoticeCard::CookieNoticeCard(bool compact, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cookieNotice"));
    auto* column = new QVBoxLayout(this);
    // Compact cards use 16 pixels of padding on every side instead of 20.
    const int padding = compact ? 16 : 20;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);
    column->addWidget(theme::label(QStringLiteral("Cookie and storage notice"), theme::TextRole::TitleMedium));
    column->addWidget(theme::paragraph(
        QStringLiteral("Velmora currently relies on essential cookies or secure browser storage for sign-in, session "
                       "continuity, uploads, and core portal functions. If non-essential analytics or marketing tools "
                       "are added later, Velmora should ask for separate consent before turning them on."),
        theme::TextRole::BodyMedium, 1.5));
    column->addWidget(new LegalFooterLinks(true, this));
}

void CookieNoticeCard::paintEvent(QPaintEvent*)
{
    paintWarmPanel(this, 22);
}

TermsAcceptanceCard::TermsAcceptanceCard(
    bool accepted, std::function<void(std::optional<bool>)> onChanged, QWidget* parent)
    : QWidget(parent)
    , checkBox_(new QCheckBox(this))
    , onChanged_(std::move(onChanged))
{
    setObjectName(QStringLiteral("termsAcceptance"));
    checkBox_->setObjectName(QStringLiteral("termsCheckBox"));
    // The box's words stand beside it in labels of their own.
    checkBox_->setAccessibleName(QStringLiteral("I agree to the Velmora terms and conditions."));
    checkBox_->setChecked(accepted);
    checkBox_->setCursor(Qt::PointingHandCursor);
    // clicked fires only on user presses, not on setChecked. Because of this, the page's own
    // setAccepted() never calls onChanged back, and no loop forms. An empty callback is skipped,
    // and the bool arrives wrapped in an always-set optional.
    connect(checkBox_, &QCheckBox::clicked, this, [this](bool checked) {
        if (onChanged_)
            onChanged_(checked);
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Top-aligned so the box stays beside the first line of the labels when they wrap onto several
    // lines.
    row->addWidget(checkBox_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        theme::label(QStringLiteral("I agree to the Velmora terms and conditions."), theme::TextRole::TitleSmall));
    texts->addWidget(theme::label(QStringLiteral("This includes the Privacy Policy, Terms of Use, and Service "
                                                 "Disclaimer. You need to accept these before creating a student "
                                                 "account."),
        theme::TextRole::BodySmall));
    // A stretch of 1 lets the labels take all the width the box does not use.
    row->addLayout(texts, 1);
    column->addLayout(row);
    column->addWidget(new LegalFooterLinks(true, this));
}

void TermsAcceptanceCard::setAccepted(bool accepted)
{
    checkBox_->setChecked(accepted);
}

void TermsAcceptanceCard::paintEvent(QPaintEvent*)
{
    paintWarmPanel(this, 18);
}

} // namespace velmora
