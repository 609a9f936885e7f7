#pragma once

// Pictures of the screens a benchmark drives, so that a change made for speed can be
// checked to draw exactly what it drew before: with VELMORA_BENCH_PICTURES naming a
// folder, each call saves the widget, whole (its parts scrolled out of view included),
// as NAME.png there; without it, nothing happens.

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace velmora::bench {

inline void savePicture(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BENCH_PICTURES");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace velmora::bench
