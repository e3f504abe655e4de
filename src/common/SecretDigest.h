#pragma once

#include <QByteArray>

namespace comanda {

// A secret's digest (SHA-256): what is kept where a secret is compared.
QByteArray secretDigest(const QByteArray &secret);

// Whether `given` is the secret whose digest is `expectedDigest`. Both
// sides are digests of the same length, so the comparison takes the same
// time whatever was given.
bool matchesSecret(const QByteArray &given, const QByteArray &expectedDigest);

} // namespace comanda
