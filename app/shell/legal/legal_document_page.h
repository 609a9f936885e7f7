#pragma once

#include "app/shell/legal/legal_documents.h"
#include "app/shell/machinery/screen_page.h"

namespace velmora {

// The reader of one built-in legal document: hero, advice banner, one card per
// section and a "Need help?" card with the contact address and the legal links. It
// reads nothing from the store; the contact address is the deployment's.
class LegalDocumentPage : public ScreenPage {
    Q_OBJECT

public:
    explicit LegalDocumentPage(LegalDocumentKind kind, QWidget* parent = nullptr);

    LegalDocumentKind kind() const { return kind_; }

private:
    LegalDocumentKind kind_;
};

} // namespace velmora
