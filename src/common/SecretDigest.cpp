/*
 * Checks a secret by hashing it and comparing digests.
 */
#include "common/SecretDigest.h"

#include <QCryptographicHash>

namespace comanda {

QByteArray secretDigest(const QByteArray &secret)
{
    return QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}

bool matchesSecret(const QByteArray &given, const QByteArray &expectedDigest)
{
    const QByteArray digest = secretDigest(given);
    if (digest.size() != expectedDigest.size())
        return false;
    // Gathers the differences of all bytes rather than stopping at the first, so timing does not
    // show how many leading bytes match.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < digest.size(); ++i)
        difference |= static_cast<unsigned char>(digest.at(i) ^ expectedDigest.at(i));
    return difference == 0;
}

} // namespace comanda
