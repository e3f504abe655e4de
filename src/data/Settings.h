#pragma once

#include "data/DatabaseConnection.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace comanda::data {

// How many connections the server serves and how long it waits for them
// ([server] keys; docs/settings.md, docs/protocol.md).
struct ConnectionLimits {
    int maxConnections = 512;              // served at once, authenticated or not
    int maxUnauthenticated = 256;          // of those, not yet authenticated (200 tablets reconnecting at once fit)
    int authenticationTimeoutMs = 10'000;  // from connecting to a successful Session.Authenticate
    int idleTimeoutMs = 0;                 // an authenticated session that sends nothing; 0: never closed
    // TCP keep-alive: the first probe after this much silence, then one
    // every interval; a peer that answers none of `count` probes is gone.
    int keepAliveIdleS = 30;
    int keepAliveIntervalS = 10;
    int keepAliveCount = 3;
};

// The server's settings: one INI file, overridden by command-line flags.
// docs/settings.md lists every key. Secrets (the database password and the
// access key) are held here and never logged.
struct Settings {
    // [database]
    DatabaseSettings database;
    bool databaseNamed = false;   // the file names [database] path (else the default path)

    // [server]
    quint16 port = 211;
    QString accessKey;            // a secret; the file's, else the key file's (ensureAccessKey)
    QString accessKeyFile;        // where the key came from or will be created: empty when the settings file holds it
    QString stateFolder;          // where the server writes (common/StateFolder.h)
    QString computerName;         // overrides the host name as this computer's name
    QString logFile;              // empty: standard error only
    ConnectionLimits connections;

    // [printing]
    QString dataFolder;           // where the demo's file printers write
    QString reportFolder;         // report templates
    QString drawerPort;           // path that receives the drawer's cut line; empty: none
    int codePage = 852;           // 852, 850 or 860
    QString kitchenOutput = QStringLiteral("text");   // "text" or "report"
    bool tagsInFreeText = false;  // tags typed in products, notes, names... are interpreted
    bool confirmPrinting = true;  // ask printers that can answer for their status and confirmation
    int statusTimeoutMs = 1500;   // wait for a printer's status answer
    int confirmTimeoutMs = 8000;  // wait for a printer's confirmation after a document
    QHash<QString, QString> backupPrinters;   // upper-case printer path -> its backup printer's path
    QString journal;              // the print journal's database; empty: beside the sales database
    bool slips = true;            // kitchen slips for printed rows cancelled, changed, moved
    int staleMinutes = 30;        // kitchen rows pending longer print only when asked

    bool headless = false;        // from the command line only

    QString filePath;             // the INI file the settings came from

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
