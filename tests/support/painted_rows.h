#pragma once

// Clicks on the buttons painted in the rows of an operations list, where a user would.

#include "app/staff/operations/operations_row_list.h"
#include "app/staff/operations/operations_row_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {

inline void clickRowAction(OperationsRowList* list, int row, OperationsRowAction action)
{
    OperationsRowView* view = list->view();
    const QRect rect = view->actionRect(row, action);
    ASSERT_FALSE(rect.isNull()) << "row " << row << " shows no such button";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace velmora::test
