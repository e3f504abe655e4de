#include "data/FirebirdApi.h"

#include <QByteArray>
#include <ibase.h>

namespace comanda::data::fb {

namespace {

bool losesConnection(const ISC_STATUS *vector)
{
    static constexpr ISC_STATUS lost[] = {isc_network_error, isc_net_read_err, isc_net_write_err,
                                          isc_lost_db_connection, isc_conn_lost, isc_shutdown,
                                          isc_att_shutdown, isc_net_connect_err};
    // The vector is pairs of (argument type, value), the error codes under
    // isc_arg_gds; it ends with isc_arg_end.
    for (const ISC_STATUS *p = vector; *p != isc_arg_end;) {
        const ISC_STATUS type = *p++;
        const ISC_STATUS value = *p++;
        if (type == isc_arg_cstring)
            ++p;   // length, then the text
        if (type == isc_arg_gds)
            for (ISC_STATUS code : lost)
                if (value == code)
                    return true;
    }
    return false;
}

// The client library catches SIGINT and SIGTERM and then shuts its engine
// down on a thread of its own. The program stops on those signals itself
// (its sessions end, and their attachments with them), and the library's
// shutdown running while the program exits crashed it now and then.
// Declining the shutdown the signal asks for leaves the engine to close at
// the program's own end.
int declineSignalShutdown(const int reason, const int, void *)
{
    return reason == fb_shutrsn_signal ? 1 : 0;
}

} // namespace

Firebird::IMaster *master()
{
    static Firebird::IMaster *const instance = [] {
        Firebird::IMaster *m = Firebird::fb_get_master_interface();
        ISC_STATUS_ARRAY status{};
        fb_shutdown_callback(status, declineSignalShutdown, fb_shut_confirmation, nullptr);
        return m;
    }();
    return instance;
}

DatabaseError translate(const Firebird::FbException &e, const QString &statement)
{
    // The engine's messages, one line each, as the client library words them.
    const ISC_STATUS *vector = e.getStatus()->getErrors();
    QString text;
    char line[1024];
    const ISC_STATUS *cursor = vector;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromUtf8(line);
    }
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    return DatabaseError(text, statement, losesConnection(vector));
}

} // namespace comanda::data::fb
