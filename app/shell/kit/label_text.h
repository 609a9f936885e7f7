#pragma once

#include <QLabel>
#include <QString>

namespace velmora {

// Sets a label's text only when it differs, so that a refresh that changes nothing
// does not make the label and its layout measure themselves again.
inline void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace velmora
