/*
 * Chooses the image format, extension and trace text for each picture sender. It hands
 * SendPictureToFendrakePrinter a writer that saves the image into the open print file. The image
 * is only referenced while that call runs.
 */
#include "Fendrake/Client/uFendrakePictures.h"

#include "Fendrake/Client/uFendrakeClient.h"

#include <QIODevice>
#include <QImage>

namespace {

QString SendPicture(const QImage &Bitmap, const char *Format, const QString &Ext, const QString &LogText)
{
    return SendPictureToFendrakePrinter(Ext, LogText, [&Bitmap, Format](QIODevice &File) {
        return Bitmap.save(&File, Format);
    });
}

} // namespace

QString SendPNGToFendrakePrinter(const QImage &Bitmap)
{
    return SendPicture(Bitmap, "PNG", QStringLiteral(".png"), QStringLiteral("SendImageToFendrakePrinter"));
}

QString SendBMPToFendrakePrinter(const QImage &Bitmap)
{
    return SendPicture(Bitmap, "BMP", QStringLiteral(".bmp"), QStringLiteral("SendBMPToFendrakePrinter"));
}
