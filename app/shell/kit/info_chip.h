#pragma once

#include "app/shell/kit/height_cache.h"
#include "app/shell/kit/icons.h"

#include <QWidget>

namespace velmora {

// A pill with an icon and a label, as narrow as its content; the label wraps when the
// chip is given less width than it needs. A plain chip draws no outline or fill, only
// its icon and words, for a fact that must not look like something to press.
class InfoChip : public QWidget {
    Q_OBJECT

public:
    InfoChip(Icon icon, const QString& label, QWidget* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& label);
    void setPlain(bool plain);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int across() const;
    int down() const;
    double textWidthIn(int width) const;

    Icon icon_;
    bool plain_ = false;
    QString label_;
    mutable HeightCache heights_;
};

} // namespace velmora
