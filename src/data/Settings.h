#pragma once

#include "data/DatabaseConnection.h"
#include "data/PrintingSettings.h"

#include <QString>

namespace comanda::data {

// How many connections the server serves and how long it waits for them
// ([server] keys; docs/settings.md, docs/protocol.md).
struct ConnectionLimits {
    int maxConnections = 512; // served at once, authenticated or not
    int maxUnauthenticated = 256; // of those, not yet authenticated (200 tablets reconnecting at once fit)
    int authenticationTimeoutMs = 10'000; // from connecting to a successful Session.Authenticate
    int idleTimeoutMs = 0; // an authenticated session that sends nothing; 0: never closed
    // TCP keep-alive: the first probe after this much silence, then one
    // every interval; a peer that answers none of `count` probes is gone.
    int keepAliveIdleS = 30;
    int keepAliveIntervalS = 10;
    int keepAliveCount = 3;

    bool operator==(const ConnectionLimits &) const = default;
};

// The [server] section: the tablets' port and key, where the server writes,
// and how many connections it serves.
struct ServerSettings {
    quint16 port = 211;
    QString accessKey; // a secret; the file's, else the key file's (Settings::ensureAccessKey)
    QString accessKeyFile; // where the key came from or will be created: empty when the settings file holds it
    QString stateFolder; // where the server writes (common/StateFolder.h)
    QString computerName; // overrides the host name as this computer's name
    QString logFile; // empty: standard error only
    ConnectionLimits connections;

    bool operator==(const ServerSettings &) const = default;
};

// The server's settings: one INI file (docs/settings.md lists every key),
// one struct per section, read once and handed down as they are; the
// command line overrides the port. Secrets (the database password and the
// access key) are held here and never logged.
struct Settings {
    DatabaseSettings database; // [database]
    bool databaseNamed = false; // the file names [database] path (else the default path)
    ServerSettings server; // [server]
    PrintingSettings printing; // [printing]

    QString filePath; // the INI file the settings came from

    bool operator==(const Settings &) const = default;

    // The default location of the settings file.
    static QString defaultFilePath();

    // Reads the file (a missing file gives the defaults). Raises
    // comanda::Error for values that cannot be used (a port out of range).
    static Settings load(const QString &filePath);

    // A key in the settings file wins; otherwise the key file of the state
    // folder; when neither holds one, a random key is created in that key
    // file (owner-only). The settings file is never written. Returns true
    // when a key was created; raises comanda::Error when the key file
    // cannot be read or made.
    bool ensureAccessKey();
};

// The default database path of this platform.
QString defaultDatabasePath();

} // namespace comanda::data
