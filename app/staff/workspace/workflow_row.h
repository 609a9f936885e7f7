#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// A labelled count: the label takes the free width and the count, followed by a
// suffix, sits in a pill at the right.
class WorkflowRow : public QWidget {
    Q_OBJECT

public:
    WorkflowRow(const QString& label, int count, const QString& suffix = QString(), QWidget* parent = nullptr);

    QString label() const;
    int count() const { return count_; }
    // The pill's text: the count and the suffix.
    QString pillText() const;
    void setCount(int count);

private:
    QLabel* label_;
    QLabel* pill_;
    int count_;
    QString suffix_;
};

} // namespace velmora
