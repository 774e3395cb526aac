/*
 * Encodes a bottom-up BGR buffer as a PNG. Rows are flipped to top-down order, each pixel's bytes
 * are reordered to RGB, and every row gets a leading filter byte. The rows are deflated through
 * qCompress and written as IHDR, IDAT and IEND chunks behind the PNG signature, each chunk with
 * its length and CRC-32.
 */
#include "media/video/VideoPng.h"

#include <QByteArray>
#include <QFile>
#include <array>

namespace zov::video {

namespace {

// Table-driven CRC-32 as PNG chunks use it. The table is built once on the first call, and the
// register is inverted at the start and at the end.
std::uint32_t Crc32(const QByteArray& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char ch : bytes) {
        c = table[(c ^ static_cast<std::uint8_t>(ch)) & 0xFFU] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

void PutBe32(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>(v >> 24));
    out.append(static_cast<char>(v >> 16));
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}

// The CRC covers the type and the payload but not the length, which is why the type and payload
// are joined in a separate buffer before checksumming.
void Chunk(QByteArray& out, const char* type, const QByteArray& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    QByteArray typed(type, 4);
    typed.append(data);
    out.append(typed);
    PutBe32(out, Crc32(typed));
}

}  // namespace

bool WritePng(const std::string& path, const std::uint8_t* bgr, int width, int height) {
    if (bgr == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    QByteArray raw;
    // Each row takes one filter byte plus three bytes a pixel; for example, 160x120 reserves 120 *
    // 481 = 57720 bytes.
    raw.reserve(static_cast<qsizetype>(height) * (1 + width * 3));
    for (int y = 0; y < height; ++y) {
        // Source row height-1-y becomes output row y, which turns bottom-up storage into PNG's
        // top-down order. The buffer must hold width*height*3 bytes.
        const std::uint8_t* row = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
        raw.append('\0');  // filter: none
        for (int x = 0; x < width; ++x) {
            // The three bytes of each pixel are written in reverse order, so B,G,R in memory
            // becomes R,G,B in the file.
            raw.append(static_cast<char>(row[x * 3 + 2]));
            raw.append(static_cast<char>(row[x * 3 + 1]));
            raw.append(static_cast<char>(row[x * 3]));
        }
    }
    QByteArray header;
    PutBe32(header, static_cast<std::uint32_t>(width));
    PutBe32(header, static_cast<std::uint32_t>(height));
    header.append('\x08');   // bit depth
    header.append('\x02');   // colour type: RGB
    header.append(3, '\0');  // compression, filter, interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", qCompress(raw, 6).mid(4));  // qCompress puts a length first
    Chunk(png, "IEND", QByteArray());
    QFile file(QString::fromStdString(path));
    // False when the file cannot be opened or fewer bytes than the whole PNG were written.
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

}  // namespace zov::video
