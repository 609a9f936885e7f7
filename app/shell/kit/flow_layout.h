#pragma once

#include "app/shell/kit/height_cache.h"

#include <QLayout>
#include <QList>

namespace velmora {

// Items at their preferred size, left to right, wrapping onto further lines when the
// width runs out: chip rows, link rows, button rows.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing = 8, int lineSpacing = 8, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
    mutable HeightCache heights_;
};

} // namespace velmora
