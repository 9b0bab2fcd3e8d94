#pragma once
// What the windows' Export buttons share: the file asked for, written whole
// or not at all, and pictures drawn as PNG or SVG.
#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace orv {

// Asks for a file name and writes what make returns for it there; an error
// box says what went wrong (make returning nothing, or the file not written).
// The old file stays whole until the new one is complete.
void ExportToFile(QWidget* parent, const QString& filter, const QString& extension,
                  const std::function<QByteArray(const QString& name)>& make);

using PaintInto = std::function<void(QPainter& painter, const QRectF& area)>;

// A picture of size, on white, as PNG bytes (nothing when it cannot be made).
QByteArray PngBytes(QSize size, const PaintInto& paint);
// The same as an SVG drawing with a title.
QByteArray SvgBytes(QSize size, const QString& title, const PaintInto& paint);

}  // namespace orv
