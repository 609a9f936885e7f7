/*
 * Holds the rows of one list segment as a flat Qt list model and answers three roles per row: the
 * title for display, an accessible name, and an accessible description. setRows() reconciles the
 * new rows against the old ones: it removes the surplus tail, emits dataChanged only for changed
 * rows in the common prefix, and appends any new tail, so attached views keep their current index.
 * The view sets the spoken action, which prefixes one row's accessible name.
 */
#include "app/staff/operations/operations_row_model.h"

#include <QStringList>

namespace velmora {

namespace {

// Texts read one after another as sentences, lines included.
QString sentences(const QStringList& texts)
{
    // Joins every non-empty line of every text, trimmed, with ". " between them, or just " " when
    // the text so far already ends in a full stop. For example, {"Met agent\nCalled back.", "",
    // "2d ago"} gives "Met agent. Called back. 2d ago".
    QString result;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!result.isEmpty())
                result += result.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
            result += line.trimmed();
        }
    }
    return result;
}

} // namespace

void OperationsRowModel::setRows(const QList<OperationsRow>& rows)
{
    // kept is the length of the shared prefix. With 5 old rows and 3 new, rows 3–4 are removed and
    // rows 0–2 compared; with 3 old and 5 new, rows 0–2 are compared and rows 3–4 inserted.
    const int kept = int(std::min(rows_.size(), rows.size()));
    if (rows.size() < rows_.size()) {
        beginRemoveRows({}, kept, int(rows_.size()) - 1);
        rows_.resize(kept);
        endRemoveRows();
    }
    for (int i = 0; i < kept; ++i) {
        // Relies on OperationsRow equality, so unchanged rows cause no repaint or relayout.
        if (rows_[i] == rows[i])
            continue;
        rows_[i] = rows[i];
        emit dataChanged(index(i), index(i));
    }
    // After any removal rows_ holds exactly kept rows, so this branch runs only when the list
    // grew.
    if (rows.size() > rows_.size()) {
        beginInsertRows({}, kept, int(rows.size()) - 1);
        rows_.append(rows.mid(kept));
        endInsertRows();
    }
}

void OperationsRowModel::setSpokenAction(int row, const QString& action)
{
    // Emits nothing; the view raises the accessibility events itself after calling this.
    spokenRow_ = row;
    spokenAction_ = action;
}

int OperationsRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant OperationsRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const OperationsRow& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        // With spokenRow_ 2 and action "Manage", row 2 titled "Jane" reads "Manage: Jane". A
        // spoken row of -1 never matches.
        return index.row() == spokenRow_ && !spokenAction_.isEmpty() ? spokenAction_ + QStringLiteral(": ") + row.title
                                                                     : row.title;
    case Qt::AccessibleDescriptionRole: {
        // What the row shows beside its title, then what a key press on it does.
        QStringList parts { row.detail, row.smallPrint, row.trailing };
        QStringList actions;
        if (!row.link.isEmpty())
            actions.append(QStringLiteral("Open link"));
        if (row.manage)
            actions.append(QStringLiteral("Manage"));
        if (!actions.isEmpty())
            parts.append(QStringLiteral("Actions: ") + actions.join(QStringLiteral(", ")));
        return sentences(parts);
    }
    default:
        return {};
    }
}

} // namespace velmora
