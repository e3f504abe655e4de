/*
 * Strips formatting tags from document lines by plain text removal, without parsing them.
 */
#include "printing/run/PlainText.h"

namespace comanda::printing {

QStringList withoutTags(QStringList lines, const QStringList &tags)
{
    for (QString &line : lines) {
        // Order matters: "<<n>e>" becomes "<e>" and is then removed, but "<<n>ce>" leaves "<ce>",
        // whose pass is already over.
        for (const QString &tag : tags)
            line.remove(tag, Qt::CaseSensitive);
    }
    return lines;
}

const QStringList &plainTextTags()
{
    static const QStringList tags{
        QStringLiteral("<ce>"), QStringLiteral("</ce>"), QStringLiteral("<n>"),  QStringLiteral("</N>"),  QStringLiteral("<fn>"),
        QStringLiteral("<e>"),  QStringLiteral("<n>"),   QStringLiteral("</n>"), QStringLiteral("</fn>"), QStringLiteral("</e>"),
        QStringLiteral("</f>"), QStringLiteral("<c>"),   QStringLiteral("<>"),   QStringLiteral("</>"),
    };
    return tags;
}

} // namespace comanda::printing
