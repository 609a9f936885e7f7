#pragma once

#include "app/records/application_case.h"
#include "app/student/workspace/setup_tasks.h"
#include "app/shell/kit/text_block.h"
#include "app/student/workspace/workspace_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// Small display components of the student workspace. None reads or writes the store.

// One figure of the home overview: an accent bar, the icon on a tinted tile, the label
// and the value shown large. Compact on narrow windows.
class HomeWorkspaceMetricCard : public QWidget {
    Q_OBJECT

public:
    HomeWorkspaceMetricCard(QString label, QString value, AnyIcon icon, QWidget* parent = nullptr);

    // By the first word the lower-cased label contains: "profile", "saved",
    // "application", "consultation", "document"; any other label has the default.
    static QColor accentFor(const QString& label);

    const QString& label() const { return label_; }
    const QString& value() const { return value_; }
    QColor accent() const { return accentFor(label_); }
    void setValue(const QString& value);
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    // The height that shows the icon, the label and the value without overlap.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The value's text style at a text width: the largest font from 22 px down to 14 px
    // that breaks no word and needs no third line.
    static TextStyle valueStyleFor(const QString& value, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString value_;
    AnyIcon icon_;
    bool compact_ = false;
};

// One workflow task as a row: the icon tile, the title with a "Done" or "Next" chip and
// the description. Not interactive.
class StudentSetupTaskRow : public QWidget {
    Q_OBJECT

public:
    explicit StudentSetupTaskRow(const StudentSetupTask& task, QWidget* parent = nullptr);

    QString chipText() const;
    bool isDone() const { return done_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool done_;
    QLabel* chip_;
};

// One application case: university and course with the stage, four status chips, the
// status note, the timeline and the document checklist.
class StudentApplicationCaseCard : public QWidget {
    Q_OBJECT

public:
    explicit StudentApplicationCaseCard(const StudentApplicationCase& applicationCase, QWidget* parent = nullptr);

    // The chip texts in order: deadline, documents ready, offer, visa.
    QStringList chipTexts() const;
    QStringList timelineTexts() const;
    // One "label: status" per checklist item.
    QStringList checklistTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList chips_;
    QStringList timeline_;
    QStringList checklist_;
};

// A rounded tile: the icon in a 44 px square, the title and a body of at most four lines.
class PremiumFeatureTile : public QWidget {
    Q_OBJECT

public:
    PremiumFeatureTile(AnyIcon icon, const QString& title, const QString& body, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of a bulleted list on a dark panel: a light check-circle and white text.
class FeatureBullet : public QWidget {
    Q_OBJECT

public:
    explicit FeatureBullet(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* text_;
};

// A small rounded pill of text, tinted.
QLabel* workspacePill(const QString& text, QColor background, QColor ink, QWidget* parent = nullptr);

} // namespace velmora
