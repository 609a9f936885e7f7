#pragma once

#include "app/shell/kit/icons.h"
#include "platform/os/url_launcher.h"

#include <QPushButton>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velmora {

inline const QString kLinkFailedNotice = QStringLiteral("Could not open the link right now.");

// What the window says when an address could not be opened: where a downloaded file
// was saved, or "Could not open the link right now.".
QString failedOpenNotice(const QUrl& url, LaunchPurpose purpose);

// Hands `address` to the platform URL launcher, which opens it in an outside
// application. When the launcher refuses or fails and `from` is still on screen, the
// window shows "Could not open the link right now.". An address that is not a
// well-formed absolute address fails with ServiceError "invalid-url" and no notice.
// Returns whether the address was opened.
QCoro::Task<bool> openExternalLink(
    QWidget* from, QString address, LaunchPurpose purpose = LaunchPurpose::StoredDataLink);

// An outlined button with an icon that opens a web address outside the application.
// It is always enabled and shows no progress.
class ExternalResourceButton : public QPushButton {
    Q_OBJECT

public:
    ExternalResourceButton(const QString& label, const QString& url, Icon icon = Icon::OpenInNew,
        QWidget* parent = nullptr, LaunchPurpose purpose = LaunchPurpose::StoredDataLink);

    const QString& url() const { return url_; }
    void setUrl(const QString& url) { url_ = url; }

private:
    QString url_;
    LaunchPurpose purpose_;
};

// An outlined button standing where an action is not possible yet: always enabled,
// every press shows its message in the window's notice and does nothing else.
class UnavailableActionButton : public QPushButton {
    Q_OBJECT

public:
    UnavailableActionButton(
        const QString& label, const QString& message, Icon icon = Icon::Block, QWidget* parent = nullptr);

    const QString& message() const { return message_; }
    void setMessage(const QString& message) { message_ = message; }

private:
    QString message_;
};

} // namespace velmora
