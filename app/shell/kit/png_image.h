#pragma once

#include <QImage>
#include <QString>

namespace velmora {

// A PNG file or resource read straight through libpng, as unpremultiplied ARGB32; a
// null image when it cannot be read. Qt's image reader first asks every image plug-in
// on the system about the file, loading some of them, which costs the launch frame
// more than the decoding itself.
QImage readPng(const QString& path);

} // namespace velmora
