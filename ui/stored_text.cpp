/*
 * Decodes bytes as UTF-8 first and, if that reports an error, again as Windows-1252, or as Latin-1
 * when Qt offers no such decoder.
 */
#include "ui/stored_text.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace pelorix::ui {

QString fromStoredText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Stateless makes a sequence cut off at the end an error instead of holding it for another
    // call, so a text ending in the lone byte E3 takes the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(view);
    if (!utf8.hasError()) return s;
    QStringDecoder cp1252("windows-1252", QStringDecoder::Flag::Stateless);
    if (cp1252.isValid()) return cp1252(view);
    return QString::fromLatin1(view);
}

}  // namespace pelorix::ui
