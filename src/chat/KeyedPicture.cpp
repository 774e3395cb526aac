/*
 * Makes key-coloured bitmap pixels transparent and prepares picture files for the chat panes: a
 * BMP is recoded as PNG with the fuchsia key keyed out, and any other file passes through
 * unchanged.
 */
#include "chat/KeyedPicture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace zov {

QImage KeyedOut(const QImage& image, QColor key) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so a pixel matches by RGB alone; a matching pixel becomes
    // 0, which is transparent black.
    const QRgb keyRgb = key.rgb() & 0x00FFFFFFu;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == keyRgb) {
                line[x] = 0;
            }
        }
    }
    return out;
}

QByteArray PanePictureBytes(const QString& path, qint64 maxBytes, QByteArray* mime) {
    // Cleared first so that every failure return leaves `mime` empty.
    mime->clear();
    QFile file(path);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) {
        return {};
    }
    QByteArray bytes = file.readAll();
    // Only the extension decides whether the file is treated as a bitmap.
    if (QFileInfo(path).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
        const QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull()) {
            return {};
        }
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        KeyedOut(image).save(&out, "PNG");
        *mime = QByteArrayLiteral("image/png");
        return png;
    }
    static const QMimeDatabase mimes;
    *mime = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    return bytes;
}

}  // namespace zov
