#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace velmora {

// Shows one child under a key. Showing a child under another key fades it in over the
// previous one (ease-out cubic in, ease-in cubic out), both filling the switcher until
// the outgoing child is deleted; showing under the same key keeps the current child.
class CrossFadeSwitcher : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMillis = 420;

    explicit CrossFadeSwitcher(QWidget* parent = nullptr);

    QString currentKey() const { return key_; }
    QWidget* current() const { return current_; }
    // The child fading out, or null once the fade is over.
    QWidget* outgoing() const { return outgoing_; }

    // Takes ownership of `child` and shows it under `key`. The first child appears at
    // once; later ones cross-fade.
    void show(const QString& key, QWidget* child);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishFade();

    QString key_;
    QPointer<QWidget> current_;
    QPointer<QWidget> outgoing_;
    QVariantAnimation* fade_;
};

} // namespace velmora
