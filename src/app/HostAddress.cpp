/*
 * Turns a host name into IPv4 text by trying the cheap answers first: the fixed localhost case,
 * then an address literal, and only then a blocking lookup.
 */
#include "HostAddress.h"

#include <QHostAddress>
#include <QHostInfo>

namespace comanda::app {

QString BuscaIP(const QString &NomeComputador)
{
    if (NomeComputador.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    QHostAddress literal;
    // An IPv6 literal such as ::1 ends here with the empty text instead of being looked up.
    if (literal.setAddress(NomeComputador))
        return literal.protocol() == QAbstractSocket::IPv4Protocol ? NomeComputador : QString();
    if (NomeComputador.isEmpty())
        return QString();

    const QHostInfo answer = QHostInfo::fromName(NomeComputador);
    if (answer.error() != QHostInfo::NoError)
        return QString();
    for (const QHostAddress &address : answer.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return QString();
}

} // namespace comanda::app
