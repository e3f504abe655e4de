#include "data/Attachment.h"

#include "data/DatabaseConnection.h"
#include "data/FirebirdApi.h"

#include <ibase.h>

namespace comanda::data {

namespace {

// A file path rather than a server form ("host:path", "host/port:path",
// "inet://host/path" and the like), which always holds a colon.
bool isFilePath(const QString &database)
{
    return !database.contains(QLatin1Char(':'));
}

} // namespace

Attachment::Attachment(const DatabaseSettings &settings, Open open)
{
    fb::Status status;
    fb::guarded(QString(), [&] {
        Firebird::IXpbBuilder *dpb =
            fb::master()->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
        try {
            dpb->insertString(&status, isc_dpb_user_name, settings.user.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_password, settings.password.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_lc_ctype, "WIN1252");
            dpb->insertInt(&status, isc_dpb_sql_dialect, SQL_DIALECT_V6);
            // A file is opened by the embedded engine alone: the network
            // provider, tried first otherwise, would only compute an
            // authentication key to throw away (40 % of an attachment's work).
            if (isFilePath(settings.database))
                dpb->insertString(&status, isc_dpb_config, "Providers = Engine12");
            if (open == Open::Create)
                dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
            Firebird::IProvider *provider = fb::master()->getDispatcher();
            try {
                const QByteArray database = settings.database.toUtf8();
                handle_ = open == Open::Create ? provider->createDatabase(&status, database.constData(),
                                                                          dpb->getBufferLength(&status), dpb->getBuffer(&status))
                                               : provider->attachDatabase(&status, database.constData(),
                                                                          dpb->getBufferLength(&status), dpb->getBuffer(&status));
            } catch (...) {
                provider->release();
                throw;
            }
            provider->release();
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
    });
}

Attachment::~Attachment()
{
    fb::endOrRelease(handle_, [](Firebird::IAttachment *a, Firebird::ThrowStatusWrapper *status) { a->detach(status); });
}

} // namespace comanda::data
