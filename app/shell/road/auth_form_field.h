#pragma once

#include "app/shell/kit/icons.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora {

// A labelled text field of the sign-in and registration forms: a leading icon, the
// text, and a message under the field that shows only after a failed submit and goes
// as soon as the field is edited. A password
// field has a trailing button that shows or hides the text.
class AuthFormField : public QWidget {
    Q_OBJECT

public:
    AuthFormField(const QString& label, Icon icon, bool password = false, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);

    // An empty message clears it.
    void setError(const QString& message);
    QString error() const;

    // Password fields only.
    bool textHidden() const;
    void setTextHidden(bool hidden);
    QToolButton* visibilityToggle() const { return toggle_; }

private:
    QLabel* label_;
    QLineEdit* edit_;
    QLabel* error_;
    QToolButton* toggle_ = nullptr;
};

} // namespace velmora
