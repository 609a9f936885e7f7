#pragma once

#include "app/records/dashboard_records.h"

#include <QWidget>

namespace velmora {

// One headline tile of the staff overview: a square badge in the metric's tint with its
// icon at the top, and at the bottom the value large and bold over the label in at most
// two lines.
class MetricCard : public QWidget {
    Q_OBJECT

public:
    explicit MetricCard(StaffMetric metric, QWidget* parent = nullptr);

    const StaffMetric& metric() const { return metric_; }
    void setMetric(const StaffMetric& metric);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StaffMetric metric_;
};

} // namespace velmora
