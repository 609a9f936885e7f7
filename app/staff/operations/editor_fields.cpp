/*
 * Builds the drop-downs and labelled field blocks that the staff record editors share, and checks
 * web addresses. Each drop-down entry keeps its saved value as item data, so the text shown and
 * the value saved can differ. choiceBox and selectValue add a missing stored value as an extra
 * entry, fillAdvisors maps display names to e-mails, and selectedValue reads the data back. The
 * field helpers prepare an editor widget, wrap it with its label through the theme, and fix the
 * block's width for the editors' flow layouts.
 */
#include "app/staff/operations/editor_fields.h"

#include "app/records/deployment_settings.h"
#include "app/shell/kit/field_lines.h"
#include "app/shell/kit/theme.h"
#include "app/shell/machinery/overlay_dialog.h"
#include "app/store/velmora_store.h"

#include "platform/core/settings.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

namespace velmora::editor_fields {

QComboBox* choiceBox(const QStringList& values, const QString& stored)
{
    auto* box = new QComboBox;
    for (const QString& value : values)
        box->addItem(value, value);
    // Passing stored as both value and label makes an unlisted value show as itself. For example,
    // values {"A","B"} with stored "C" give three entries, with "C" selected.
    selectValue(box, stored, stored);
    return box;
}

void selectValue(QComboBox* box, const QString& value, const QString& label)
{
    // findData needs an exact match, so a value that differs only in case or spacing counts as
    // missing and gets its own entry.
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(label, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

QString selectedValue(const QComboBox* box)
{
    // Reads item data rather than the shown text, so an advisor entry gives its e-mail and a
    // choiceBox entry gives its value.
    return box->currentData().toString();
}

void fillAdvisors(QComboBox* box, const VelmoraStore& store)
{
    // With no staff directory, the main administrator from the deployment settings stands in, so
    // the list is never empty.
    if (store.staffAdvisors.isEmpty()) {
        const Settings& settings = DeploymentSettings::current();
        box->addItem(settings.mainAdminDisplayName, settings.mainAdminEmail);
        return;
    }
    for (const StaffAdvisor& advisor : store.staffAdvisors)
        box->addItem(advisor.name, advisor.email);
}

void selectAdvisor(QComboBox* box, const QString& email, const QString& label)
{
    const QString key = email.trimmed().toLower();
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString().trimmed().toLower() == key) {
            box->setCurrentIndex(i);
            return;
        }
    // The extra entry keeps the address exactly as given, untrimmed, as its data. A blank label
    // shows that address instead.
    box->addItem(label.trimmed().isEmpty() ? email : label, email);
    box->setCurrentIndex(box->count() - 1);
}

bool isWebAddressOrEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // A text with no scheme, such as "example.com", parses with an empty scheme and fails the
    // http/https test below.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QWidget* textField(QLineEdit* field, const QString& label, int width, const QString& hint)
{
    field->setPlaceholderText(hint);
    QWidget* block = theme::labelledField(label, field);
    block->setFixedWidth(width);
    return block;
}

QWidget* multiLineField(QTextEdit* field, const QString& label, int lines, int width, const QString& hint)
{
    field->setAcceptRichText(false);
    field->setTabChangesFocus(true);
    field->setPlaceholderText(hint);
    showLines(field, lines);
    QWidget* block = theme::labelledField(label, field);
    block->setFixedWidth(width);
    return block;
}

QWidget* choiceField(QComboBox* box, const QString& label, int width)
{
    QWidget* block = theme::labelledField(label, box);
    block->setFixedWidth(width);
    return block;
}

QPushButton* saveButton(DialogCard* card, int answer)
{
    QPushButton* button = card->addAction(QStringLiteral("Save"), answer, true);
    button->setObjectName(QStringLiteral("saveButton"));
    // Drops every connection from this button's clicked signal to the card, so a press no longer
    // closes it. This must run before an editor connects its own save handler with the card as
    // context, or that handler would be dropped too.
    QObject::disconnect(button, &QPushButton::clicked, card, nullptr);
    return button;
}

} // namespace velmora::editor_fields
