#pragma once
// Where the operations tab takes the parts that other screens provide: the bodies of
// its Performance, Playbooks and Recovery segments, the editors of leads, events and
// incidents, and the success wall page. Each entry is filled by the screen it makes or
// opens, with one line in operations_seams.cpp; an empty segment maker shows an empty
// body, and an empty opener leaves the buttons that would use it disabled.
#include "app/records/event_webinar_record.h"
#include "app/records/incident_record.h"
#include "app/records/lead_record.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

class VelmoraStore;

// What the tab keeps for as long as it stays mounted, shared with its segment bodies.
struct OperationsViewState {
    // Whether the Performance segment shows its runtime details; off in a new tab.
    bool runtimeDetails = false;
};

// What a segment body is made with.
struct OperationsSegmentContext {
    VelmoraStore* store = nullptr;
    // The signed-in staff member.
    QString staffEmail;
    bool isMainAdmin = false;
    // The tab's view state; a body may read and change it, and finds it as it left it
    // when it is made again.
    std::shared_ptr<OperationsViewState> viewState;
};

struct OperationsSeams {
    // Makes a segment's body. The body is made the first time its segment is chosen and
    // kept while the tab lives (hidden while another segment is shown). A body that is
    // also a StoreView is refreshed by the tab: when it is shown, and on every store
    // notification while it is shown; it need not subscribe itself.
    using SegmentMaker = std::function<QWidget*(const OperationsSegmentContext& context)>;
    // Opens an editor over the window of `from` (the tab): no record for "Add", the
    // record as the row showed it for "Manage". The opener owns the dialog's task (it
    // hands it to the store's detach()); the tab does not wait for it.
    using LeadEditorOpener = std::function<void(QWidget* from, std::optional<LeadRecord> lead)>;
    using EventEditorOpener = std::function<void(QWidget* from, std::optional<EventWebinarRecord> event)>;
    using IncidentEditorOpener = std::function<void(QWidget* from, std::optional<IncidentRecord> incident)>;
    // A page the tab pushes onto the window's navigation stack.
    using PageMaker = std::function<QWidget*()>;

    SegmentMaker performance;
    SegmentMaker playbooks;
    SegmentMaker recovery;
    LeadEditorOpener leadEditor;
    EventEditorOpener eventEditor;
    IncidentEditorOpener incidentEditor;
    // The success wall behind the Stories segment's "Preview page".
    PageMaker successStoriesPage;

    static const OperationsSeams& current();
    // Tests put their own table in place; an empty table restores the workspace's.
    static void install(OperationsSeams seams);
};

} // namespace velmora
