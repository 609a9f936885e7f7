/*
 * Builds the reader page for one legal document entirely in its constructor. It reads the
 * deployment's public contact address, asks legalDocument() for the document with that address
 * filled in, and stacks a hero, the advice banner, the section cards and a help card into the
 * scroll column in that order.
 */
#include "app/shell/legal/legal_document_page.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/hero_summary.h"
#include "app/shell/kit/section_card.h"
#include "app/shell/kit/status_banner.h"
#include "app/shell/kit/theme.h"
#include "app/shell/legal/legal_links.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

LegalDocumentPage::LegalDocumentPage(LegalDocumentKind kind, QWidget* parent)
    : ScreenPage(QString(), parent)
    , kind_(kind)
{
    setObjectName(QStringLiteral("legalDocumentPage"));
    // Read once here, so a later change to the deployment settings reaches only pages built after
    // it.
    const QString contact = DeploymentSettings::current().publicContactEmail;
    const LegalDocument document = legalDocument(kind, contact);
    // The base page is built with an empty title because the title depends on the kind and is
    // known only once the document exists.
    setTitle(document.title);

    QVBoxLayout* column = scrollColumn();
    column->addWidget(new HeroSummary(document.title, document.summary,
        { { QStringLiteral("Last updated"), kLegalLastUpdated }, { QStringLiteral("Scope"), kLegalScope },
            { QStringLiteral("Contact"), contact } }));
    column->addWidget(new StatusBanner(QStringLiteral("These pages are here to make the service clearer and safer, but "
                                                      "they do not replace professional legal advice."),
        theme::color(theme::kWarmTint), Icon::InfoOutline));
    // One card per section, in the document's list order, so reordering that list reorders the
    // page.
    for (const LegalSection& section : document.sections)
        column->addWidget(
            new SectionCard(section.heading, theme::paragraph(section.body, theme::TextRole::BodyLarge, 1.6)));

    auto* email = theme::label(QStringLiteral("Email: ") + contact, theme::TextRole::TitleSmall);
    email->setObjectName(QStringLiteral("contactLine"));
    // Selectable so the address can be copied from the page.
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(sectionCard(QStringLiteral("Need help?"),
        { theme::label(QStringLiteral("For privacy, content, or rights concerns, contact "
                                      "Velmora directly."),
              theme::TextRole::BodyMedium),
            email, new LegalFooterLinks(true) }));
}

} // namespace velmora
