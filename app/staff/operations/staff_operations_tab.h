#pragma once

#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/operations/operations_seams.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>

class QButtonGroup;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class HeroSummary;
class OperationsRowList;

// The staff workspace's "Business operations" tab: the hero with seven counters, the
// switch between ten segments and the body of the chosen one. It holds no data of its
// own; every change goes through an editor that saves through the store, and a store
// notification refreshes the counters and the shown body in place, keeping the chosen
// segment and the scroll position.
//
// Performance, Playbooks and Recovery take their bodies, and leads, events and
// incidents their editors, from OperationsSeams; the task and story editors are opened
// directly. New tasks are created by the signed-in staff member.
class StaffOperationsTab : public QWidget, public StoreView {
    Q_OBJECT

public:
    StaffOperationsTab(VelmoraStore& store, QString staffEmail, bool isMainAdmin, QWidget* parent = nullptr);

    // The ten segment values in display order; each is also its label.
    static const QStringList& segmentValues();
    // The segment whose body a selected value shows: the value itself when it names a
    // segment, else "Performance".
    static QString shownSegmentFor(const QString& selected);

    void refresh() override;

    void selectSegment(const QString& value);
    const QString& selectedSegment() const { return selected_; }
    QString shownSegment() const { return shownSegmentFor(selected_); }

    HeroSummary* hero() const { return hero_; }
    QScrollArea* segmentScroller() const { return segmentScroll_; }
    QToolButton* segmentButton(const QString& value) const;
    // The body of a segment once it has been shown, else null.
    QWidget* segmentBody(const QString& value) const;
    // The row list of a list segment once it has been shown, else null.
    OperationsRowList* rowList(const QString& value) const;
    // "Add lead", "Add event", "Add task", "Add story" or "Log incident" of a list segment
    // once it has been shown; "Preview page" of Stories.
    QPushButton* addButton(const QString& value) const;
    QPushButton* previewButton() const { return preview_; }
    const std::shared_ptr<OperationsViewState>& viewState() const { return viewState_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeBody(const QString& segment);
    QWidget* makeListBody(const QString& segment);
    void showBody();
    void refreshCounters();
    void refreshBody(const QString& segment);
    void add(const QString& segment);
    void manage(const QString& segment, const QString& key);

    VelmoraStore& store_;
    QString staffEmail_;
    bool isMainAdmin_;
    std::shared_ptr<OperationsViewState> viewState_;
    QString selected_ = QStringLiteral("Performance");
    HeroSummary* hero_;
    QScrollArea* segmentScroll_;
    QButtonGroup* segmentGroup_;
    std::map<QString, QToolButton*> segmentButtons_;
    QVBoxLayout* bodyColumn_;
    std::map<QString, QWidget*> bodies_;
    std::map<QString, OperationsRowList*> lists_;
    std::map<QString, QPushButton*> addButtons_;
    QPushButton* preview_ = nullptr;
};

} // namespace velmora
