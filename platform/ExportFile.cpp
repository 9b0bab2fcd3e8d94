/*
 * Writes contents to a file the user picks. ExportToFile asks for a save name with the replace
 * question, calls make with that name, and writes the returned bytes; an empty result or a failed
 * write is reported in an error box. PngBytes and SvgBytes are ready-made makers that paint
 * through a callback into an in-memory buffer.
 */
#include "platform/ExportFile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <optional>
#include <string_view>

#include "common/FileBytes.h"
#include "platform/Dialogs.h"

namespace orv {

void ExportToFile(QWidget* parent, const QString& filter, const QString& extension,
                  const std::function<QByteArray(const QString& name)>& make)
{
    FileDialogRequest request;
    request.Filter = filter;
    request.DefaultExtension = extension;
    request.AskBeforeReplacing = true;
    const std::optional<QString> name = Dialogs::Get().SaveFile(parent, request);
    if (!name)
        return;
    const QByteArray bytes = make(*name);
    // Empty bytes mean make failed, and nothing is written then.
    if (bytes.isEmpty()) {
        Dialogs::Get().Error(parent,
                             AboutFile(QStringLiteral("The file's contents could not be made"), *name));
        return;
    }
    // The name is converted to the file system's local encoding for the byte path.
    const FileResult saved =
        ReplaceFileBytes(QFile::encodeName(*name).toStdString(),
                         std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!saved.Ok)
        Dialogs::Get().Error(parent, AboutFile(QString::fromStdString(saved.ErrorText), *name));
}

QByteArray PngBytes(QSize size, const PaintInto& paint)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, QRectF(image.rect()));
    // Painting must end before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

QByteArray SvgBytes(QSize size, const QString& title, const PaintInto& paint)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // The view box equals the size, so the painter's units are the drawing's pixels.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    QPainter painter(&svg);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The painter is ended before bytes is returned, so the generator has finished writing into
    // the buffer.
    painter.end();
    return bytes;
}

}  // namespace orv
