#pragma once

#include <QString>

class QSettings;

namespace comanda {

// Where the server keeps what it writes itself (the access key it creates,
// the default embedded database of a packaged installation), apart from its
// settings file, which it only reads. The server and the command-line
// client find it by the same rule:
//
//   1. `[server] state-folder` of the settings file;
//   2. otherwise $STATE_DIRECTORY, which systemd sets for a unit with
//      StateDirectory= (its first folder when it names several);
//   3. otherwise the settings file's own folder.
QString stateFolder(const QSettings &settings, const QString &settingsFile);

// The access key file of a state folder: `access-key`, readable by its
// owner only.
QString accessKeyFile(const QString &stateFolder);

// The key held in `file` (its text without the line end); empty when the
// file does not exist. Raises comanda::Error when it exists but cannot be
// read or holds no key.
QString readAccessKeyFile(const QString &file);

// Makes `file` hold a new random key of 64 hexadecimal characters, created
// owner-only (mode 0600) and never over an existing file, and returns the
// key. Raises comanda::Error when the file cannot be made.
QString createAccessKeyFile(const QString &file);

} // namespace comanda
