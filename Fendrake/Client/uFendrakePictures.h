#pragma once
// Sending a picture to the classroom server's printer: the picture is
// written as a PNG or BMP file into the print folder, sent, then deleted.

#include <QString>

class QImage;

[[nodiscard]] QString SendPNGToFendrakePrinter(const QImage &Bitmap);
[[nodiscard]] QString SendBMPToFendrakePrinter(const QImage &Bitmap);
