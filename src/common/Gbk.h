#pragma once
// The one place where wire and file texts (GBK, code page 936) become Unicode
// and back. Core keeps wire texts as GBK byte strings; UI code converts here.

#include <QString>
#include <string>
#include <string_view>

namespace zov {

QString GbkToUnicode(std::string_view gbk);
// Characters without a GBK form become '?'.
std::string UnicodeToGbk(const QString& text);
// Convenience for literals in our own UTF-8 sources.
inline std::string Utf8ToGbk(std::string_view utf8) {
    return UnicodeToGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
inline std::string GbkToUtf8(std::string_view gbk) {
    return GbkToUnicode(gbk).toStdString();
}

}  // namespace zov
