/*
 * Converts between GBK bytes and QString through Qt's string codecs. Each call builds a fresh
 * decoder or encoder, so no state carries over between calls.
 */
#include "common/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zov {

QString GbkToUnicode(std::string_view gbk) {
    QStringDecoder decoder("GBK");
    return decoder.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

std::string UnicodeToGbk(const QString& text) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace zov
