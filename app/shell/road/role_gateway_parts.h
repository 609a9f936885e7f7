#pragma once

#include "app/shell/kit/icons.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace velmora {

// One clickable workspace card of the chooser: an accent bar, the access badge with the
// icon tile, the title, the description, the highlights and a full-width button. A
// press anywhere on the card runs the same action as its button.
class WorkspaceColumn : public QWidget {
    Q_OBJECT

public:
    WorkspaceColumn(const QString& badge, Icon icon, const QString& title, const QString& description,
        const QStringList& highlights, std::function<void()> onEnter, QWidget* parent = nullptr);

    QPushButton* enterButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onEnter_;
    QPushButton* button_;
    bool pressed_ = false;
};

// A feature of the chooser's hero, drawn as a label: it answers neither the pointer nor
// the keys. Expanded: it fills the width it is given with
// its content centred; otherwise it keeps its natural width.
class FeatureTab : public QWidget {
    Q_OBJECT

public:
    FeatureTab(Icon icon, const QString& label, bool expanded, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QString label_;
    bool expanded_;
};

// The decorative separator between the two workspace cards: a white dot on a thin
// gradient line, vertical between side-by-side cards, horizontal between stacked ones.
class WorkspaceDivider : public QWidget {
    Q_OBJECT

public:
    explicit WorkspaceDivider(bool vertical, QWidget* parent = nullptr);

    bool vertical() const { return vertical_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool vertical_;
};

} // namespace velmora
