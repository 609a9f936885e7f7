/*
 * Holds the text of the four built-in legal documents and assembles a LegalDocument on request.
 * Each document's sections come from a function of its own, which builds a fresh list on every
 * call. The privacy and takedown lists splice the caller's contact address into their text, while
 * the terms and disclaimer lists take no address. legalDocument() pairs the kind with a title, a
 * summary and those sections, and the reader page shows the sections as cards in list order.
 */
#include "app/shell/legal/legal_documents.h"

namespace velmora {

QString toString(LegalDocumentKind kind)
{
    // Each enumerator maps to its own text, made of the enum's name, a dot and the enumerator's
    // name.
    switch (kind) {
    case LegalDocumentKind::privacy:
        return QStringLiteral("LegalDocumentKind.privacy");
    case LegalDocumentKind::terms:
        return QStringLiteral("LegalDocumentKind.terms");
    case LegalDocumentKind::disclaimer:
        return QStringLiteral("LegalDocumentKind.disclaimer");
    case LegalDocumentKind::takedown:
        return QStringLiteral("LegalDocumentKind.takedown");
    }
    // Every enumerator has a case above, so this line is reached only by a value outside the four,
    // such as one cast from an integer, and yields an empty string.
    return {};
}

namespace {

// Ten sections. The contact address is joined into two of them, the rights section and the closing
// choices section. It is joined exactly as given, with no check, so whatever string the caller
// passes appears verbatim in both sentences. The address is read at call time, so each call
// reflects the address passed then.
QList<LegalSection> privacySections(const QString& contact)
{
    // Each braced pair becomes a LegalSection, heading first and body second. A pair written the
    // other way round would still compile and show the body as the card's heading.
    return {
        { QStringLiteral("What we collect"),
            QStringLiteral(
                "Velmora collects the details needed to guide and support students: lead details such as name, "
                "email, phone and study interests; account details; profile information; uploaded "
                "documents; consultation bookings; application progress; communication history; support "
                "requests; reminder data; and any optional community preferences that you choose to share.") },
        { QStringLiteral("Why we use it"),
            QStringLiteral(
                "We use this information to provide education guidance and application support, handle your "
                "documents, deliver consultations, send automated reminders and email updates, run moderated "
                "student support spaces, and help you settle in after you arrive in the UK.") },
        { QStringLiteral("Service providers we rely on"),
            QStringLiteral(
                "The platform keeps your information in the Velmora database and Velmora's own file storage, and "
                "sends operational email and device alerts through Velmora's mail and push services. "
                "Responsibility for the service and for your information stays with Velmora.") },
        { QStringLiteral("Communications, reminders, and logs"),
            QStringLiteral("Velmora may keep records of messages, notes, calls, status changes, reminders and service "
                           "emails so that staff can manage your case consistently and follow up at the right time.") },
        { QStringLiteral("Who can access it"),
            QStringLiteral(
                "Your information is available to the Velmora staff who support your case and to the services "
                "named above. Students do not see each other's private contact details in "
                "community areas, and the app offers no private student-to-student messaging.") },
        { QStringLiteral("Community and testimonials"),
            QStringLiteral("Taking part in the community is optional. What other members see of you is limited to your "
                           "display name and your intake or university grouping. We may ask your permission before "
                           "publishing a testimonial or success story that identifies you.") },
        { QStringLiteral("How long we keep it"),
            QStringLiteral(
                "Velmora keeps personal information for as long as it is reasonably needed to provide the "
                "service, manage student support, maintain operational and safety records, resolve disputes, "
                "meet legal or accounting obligations, and respond to valid requests. We do not rely on one "
                "fixed number of days for every record because different records may need to be kept for "
                "different reasons.") },
        { QStringLiteral("Your privacy rights"),
            QStringLiteral(
                "Students can update profile details in the app and may also ask Velmora to correct records, "
                "provide a copy of personal data, or review a deletion request. Velmora aims to acknowledge "
                "and track these requests promptly, and where a one-month response target is appropriate we "
                "show that target in the app. You can contact ")
                + contact + QStringLiteral(" or use the in-app privacy controls to request help.") },
        { QStringLiteral("Marketing preferences"),
            QStringLiteral(
                "Service emails about your account, consultations, applications, reminders and case progress "
                "are separate from promotional updates. Optional marketing updates are a separate choice "
                "that you make in your preferences.") },
        { QStringLiteral("Your choices"),
            QStringLiteral("You can update your profile, leave community groups, ask about the data we hold about you, "
                           "and contact Velmora about any privacy concern at ")
                + contact
                + QStringLiteral(". Please keep your account details accurate so that we can support you properly.") },
    };
}

// Seven sections with no address in them, so the result is the same on every call and the function
// needs no parameter.
QList<LegalSection> termsSections()
{
    return {
        { QStringLiteral("Use of the platform"),
            QStringLiteral("Velmora provides education guidance, application support, document exchange, consultation "
                           "booking, moderated student support and post-arrival support. You agree to give accurate "
                           "information, keep your login details secure, and use the service lawfully and "
                           "respectfully.") },
        { QStringLiteral("Community rules"),
            QStringLiteral(
                "Community spaces are optional, group-only, and staff-moderated. Users must not post personal "
                "contact details, harassment, abusive content, misleading advice, spam, or material that "
                "infringes copyright, trade marks, privacy, or other rights.") },
        { QStringLiteral("Student content, uploads, and messaging"),
            QStringLiteral("Only upload or share content that you own or have permission to share. Velmora may review, "
                           "restrict or remove content that is unsafe, misleading, unlawful, confidential without "
                           "permission, or reported for rights concerns.") },
        { QStringLiteral("Records, reminders, and operations"),
            QStringLiteral("Velmora may keep internal records of consultations, support cases, staff notes, reminders, "
                           "tasks, audit entries and communication logs so that student support runs consistently.") },
        { QStringLiteral("Official sources and independent service"),
            QStringLiteral("Velmora is an independent consultancy platform. Unless stated otherwise, it is not a "
                           "university, the national admissions service, a visa authority, a government body or an "
                           "accommodation provider. Always confirm final requirements on the official pages.") },
        { QStringLiteral("Service controls"),
            QStringLiteral("Velmora may suspend access, moderate content, reassign staff support, ask for additional "
                           "verification or adjust features for safety, service delivery, operational reasons, account "
                           "recovery or compliance.") },
        { QStringLiteral("Marketing communications"),
            QStringLiteral("Operational emails and reminders about an active case continue while the case is open. "
                           "Promotional updates are managed separately and can be switched on or off in your "
                           "preferences where available.") },
    };
}

// Four sections of fixed text with no address. This is the shortest list apart from the takedown
// one.
QList<LegalSection> disclaimerSections()
{
    return {
        { QStringLiteral("Course and university information"),
            QStringLiteral("Course names, fees, entry requirements, deadlines, rankings, placements and availability "
                           "change over time. Always confirm the latest position on the official university course "
                           "page.") },
        { QStringLiteral("Advice and support"),
            QStringLiteral("Velmora offers guidance and support. Admissions, visa, accommodation, employment, banking, "
                           "transport, health registration and other outside decisions remain with the institution, "
                           "provider, employer, landlord or authority concerned.") },
        { QStringLiteral("Third-party links"),
            QStringLiteral("Linked outside sites are responsible for their own content, terms, privacy practices and "
                           "updates. We link to them so that you can confirm official information at the source.") },
        { QStringLiteral("Automated messages and reminders"),
            QStringLiteral(
                "Automatic reminders, confirmations and status updates may not capture every change at once. "
                "Check important deadlines and decisions against official sources and staff guidance.") },
    };
}

// Three sections. The address is spliced only into the first one, between the request to make
// contact and the list of what the report should name. The remaining two sections are fixed text.
QList<LegalSection> takedownSections(const QString& contact)
{
    return {
        { QStringLiteral("How to report a concern"),
            QStringLiteral("If you believe content in Velmora infringes copyright, trade marks, privacy rights, or "
                           "contains unsafe or misleading information, contact ")
                + contact + QStringLiteral(" with the page, content, and reason for the report.") },
        { QStringLiteral("What to include"),
            QStringLiteral(
                "Please include your name, organisation if relevant, the content location, the right or issue "
                "involved, and any evidence showing why the material should be reviewed or removed.") },
        { QStringLiteral("How we respond"),
            QStringLiteral("Velmora may temporarily hide or remove reported content while reviewing it. We may also "
                           "contact the reporting party or the uploader for clarification.") },
    };
}

} // namespace

// Builds the whole document for one kind and passes contactEmail only to the two section lists
// that use it. For example, privacy with an address gives the privacy title and summary plus ten
// sections, two of which carry the address. Terms ignores the address and gives seven sections,
// and takedown gives three sections with the address in the first.
LegalDocument legalDocument(LegalDocumentKind kind, const QString& contactEmail)
{
    // Each case copies the given kind into the returned document, so a page can read the kind back
    // from the document it shows.
    switch (kind) {
    case LegalDocumentKind::privacy:
        // The summary set here becomes the hero's subtitle on the reader page, and the title
        // becomes both the app bar title and the hero heading.
        return { kind, QStringLiteral("Privacy Policy"),
            QStringLiteral("How Velmora collects, uses, stores, and protects lead, student, communication, and "
                           "support data across the app."),
            privacySections(contactEmail) };
    // No address is passed here even though one was given, because the terms text never mentions
    // it.
    case LegalDocumentKind::terms:
        return { kind, QStringLiteral("Terms of Use"),
            QStringLiteral("The rules for using Velmora services, uploads, community features, communication "
                           "tools, and support workflows."),
            termsSections() };
    // The disclaimer's sections likewise take no address. Its title differs from the shorter
    // footer link label, which is chosen separately in the link list.
    case LegalDocumentKind::disclaimer:
        return { kind, QStringLiteral("Service Disclaimer"),
            QStringLiteral("Important notes about course information, official sources, student support, and "
                           "third-party links."),
            disclaimerSections() };
    // The takedown document needs the address so readers know where to send reports, so it is
    // passed through like the privacy one.
    case LegalDocumentKind::takedown:
        return { kind, QStringLiteral("Content & Takedown Contact"),
            QStringLiteral("How to report copyright, trademark, content, or safety concerns to Velmora."),
            takedownSections(contactEmail) };
    }
    // Reached only by a value outside the four enumerators. The empty braces zero-initialize the
    // kind, which reads as privacy, and leave the title, summary and sections empty. A page built
    // from this result would show an untitled hero and no section cards.
    return {};
}

} // namespace velmora
