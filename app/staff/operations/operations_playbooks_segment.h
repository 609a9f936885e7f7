#pragma once
// The body of the operations tab's "Playbooks" segment: the five internal playbooks.
#include <QWidget>

namespace velmora {

class OperationsPlaybooksSegment : public QWidget {
    Q_OBJECT
public:
    explicit OperationsPlaybooksSegment(QWidget* parent = nullptr);
};

} // namespace velmora
