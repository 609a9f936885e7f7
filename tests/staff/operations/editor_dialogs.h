#pragma once

// Opening the operations editors the way their screens do, and reading what they offer.

#include "app/shell/machinery/overlay_dialog.h"
#include "tests/staff/staff_harness.h"

#include <QComboBox>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace velmora::test {

inline QCoro::Task<> openAndForget(QWidget* from, DialogCard* card)
{
    co_await openDialog(from, card);
}

// Opens an editor the way its screen does and hands it back once it is on show.
template <typename Dialog> Dialog* show(StaffHarness& harness, Dialog* dialog)
{
    harness.store.detach(openAndForget(harness.navigator().top(), dialog), QStringLiteral("test"));
    settle();
    return harness.dialog() == dialog ? dialog : nullptr;
}

template <typename Dialog> Dialog* openedDialog(StaffHarness& harness)
{
    if (!harness.waitFor([&] { return qobject_cast<Dialog*>(harness.dialog()) != nullptr; }))
        return nullptr;
    return qobject_cast<Dialog*>(harness.dialog());
}

// Each choice of a box as "text=data".
inline QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i) + "=" + box->itemData(i).toString());
    return out;
}

} // namespace velmora::test
