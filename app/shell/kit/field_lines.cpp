#include "app/shell/kit/field_lines.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Keeps its field at its lines through every polish, style change and font change.
class LineKeeper : public QObject {
public:
    explicit LineKeeper(QAbstractScrollArea* field)
        : QObject(field)
        , field_(field)
    {
        field->installEventFilter(this);
    }

    static LineKeeper* of(QAbstractScrollArea* field)
    {
        for (QObject* child : field->children())
            if (auto* keeper = dynamic_cast<LineKeeper*>(child))
                return keeper;
        return new LineKeeper(field);
    }

    void setLines(int least, int most)
    {
        least_ = least;
        most_ = most;
        field_->setProperty(kShownLinesProperty, least);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != field_)
            return false;
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            // The style sheet's font and padding arrive while the field handles the event
            // (a filter sees it first): measure once it has.
            static_cast<QObject*>(field_)->event(event);
            apply();
            return true;
        default:
            return false;
        }
    }

private:
    void apply()
    {
        const int least = heightForLines(field_, least_);
        if (least_ == most_) {
            field_->setFixedHeight(least);
        } else {
            field_->setMinimumHeight(least);
            field_->setMaximumHeight(heightForLines(field_, most_));
        }
    }

    QAbstractScrollArea* field_;
    int least_ = 1;
    int most_ = 1;
};

qreal documentMargin(const QAbstractScrollArea* field)
{
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->document()->documentMargin();
    if (const auto* rich = qobject_cast<const QTextEdit*>(field))
        return rich->document()->documentMargin();
    return 0;
}

} // namespace

int heightForLines(const QAbstractScrollArea* field, int lines)
{
    // Border and padding from the style sheet are the frame's margins once it is polished.
    // The text lays its lines out at whole pixels, never closer than the font's spacing,
    // and a field shows its last line without a scroll bar only with a pixel to spare
    // below the document's margin.
    const QMargins frame = field->contentsMargins();
    const int line = std::max(
        QFontMetrics(field->font()).lineSpacing(), int(std::ceil(QFontMetricsF(field->font()).lineSpacing())));
    return lines * line + int(std::ceil(2 * documentMargin(field))) + 1 + frame.top() + frame.bottom();
}

void showLines(QAbstractScrollArea* field, int lines)
{
    showLines(field, lines, lines);
}

void showLines(QAbstractScrollArea* field, int least, int most)
{
    LineKeeper::of(field)->setLines(least, most);
}

} // namespace velmora
