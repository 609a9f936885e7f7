#pragma once

#include "app/shell/legal/legal_documents.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;

namespace velmora {

// Pushes the reader of `kind` onto the navigation stack that holds `from`, without
// waiting for it to close.
void openLegalDocument(QWidget* from, LegalDocumentKind kind);

// The four legal links in a row that wraps: "Privacy Policy", "Terms of Use",
// "Disclaimer", "Content / Takedown", each opening its document.
class LegalFooterLinks : public QWidget {
    Q_OBJECT

public:
    explicit LegalFooterLinks(bool smallText, QWidget* parent = nullptr);
};

// The cookie and storage notice: it only informs, with the legal links below.
class CookieNoticeCard : public QWidget {
    Q_OBJECT

public:
    explicit CookieNoticeCard(bool compact, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The consent checkbox of the registration page. The page holds the value: a press on
// the checkbox runs `onChanged` with the new value, and the page shows its value with
// setAccepted().
class TermsAcceptanceCard : public QWidget {
    Q_OBJECT

public:
    TermsAcceptanceCard(bool accepted, std::function<void(std::optional<bool>)> onChanged, QWidget* parent = nullptr);

    void setAccepted(bool accepted);
    QCheckBox* checkBox() const { return checkBox_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* checkBox_;
    std::function<void(std::optional<bool>)> onChanged_;
};

} // namespace velmora
