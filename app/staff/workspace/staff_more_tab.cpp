/*
 * Hosts the narrow layout's More tab: a segment bar over the content of one staff tab, which
 * StaffWorkspaceMakers builds and which is replaced when another segment is chosen. A choice
 * travels from the bar's chosen signal into chooseSegment. chooseSegment stores the index, then
 * lets showSegment highlight it and swap the content.
 */
#include "app/staff/workspace/staff_more_tab.h"

#include "app/shell/machinery/screen_lifetime.h"
#include "app/shell/machinery/velmora_scope.h"
#include "app/staff/workspace/staff_navigation_bar.h"

#include <QVBoxLayout>

namespace velmora {

StaffMoreTab::StaffMoreTab(StaffTabContext context, std::function<void()> requestCatalogue, QWidget* parent)
    : QWidget(parent)
    , context_(std::move(context))
    , requestCatalogue_(std::move(requestCatalogue))
    , entries_(staffMoreSegmentsFor(context_.isMainAdmin))
    , segments_(new StaffChoiceBar(StaffChoiceBar::Style::segments, this))
    , column_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("staffMoreTab"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    segments_->setEntries(entries_);
    column_->addWidget(segments_, 0, Qt::AlignLeft);
    connect(segments_, &StaffChoiceBar::chosen, this, &StaffMoreTab::chooseSegment);
    showSegment();
}

int StaffMoreTab::shownSegment() const
{
    // A stored index at or past the end of the entries shows the first segment instead.
    return segmentIndex_ < int(entries_.size()) ? segmentIndex_ : 0;
}

void StaffMoreTab::chooseSegment(int value)
{
    segmentIndex_ = value;
    showSegment();
    // The catalogue request fires on every choice of that segment, a repeated one included, even
    // though showSegment then keeps the existing content.
    if (value < int(entries_.size()) && entries_[value].tab == StaffTab::catalogue && requestCatalogue_)
        requestCatalogue_();
}

void StaffMoreTab::showSegment()
{
    const int shown = shownSegment();
    segments_->setHighlighted(shown);
    const StaffTab tab = entries_[shown].tab;
    // Choosing the segment already shown keeps its widget and its state.
    if (content_ && contentTab_ == tab)
        return;
    if (content_) {
        // The old content is marked closed before it is deleted; the QPointer then reads null.
        markClosed(content_);
        delete content_.data();
    }
    content_ = StaffWorkspaceMakers::makeTab(tab, context_);
    contentTab_ = tab;
    column_->addWidget(content_, 1);
    // Without a scope the new content is shown, but it is neither subscribed nor refreshed.
    if (VelmoraScope* scope = VelmoraScope::find(this)) {
        scope->subscribe(content_);
        if (auto* view = dynamic_cast<StoreView*>(content_.data()))
            view->refresh();
    }
}

} // namespace velmora
