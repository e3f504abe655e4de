#include "data/FirebirdApi.h"

#include <QByteArray>
#include <ibase.h>

namespace comanda::data::fb {

namespace {

// The error codes of a status vector, in order: the vector is pairs of
// (argument type, value), the codes under isc_arg_gds; it ends with
// isc_arg_end.
QList<long> errorCodes(const ISC_STATUS *vector)
{
    QList<long> codes;
    for (const ISC_STATUS *p = vector; *p != isc_arg_end;) {
        const ISC_STATUS type = *p++;
        const ISC_STATUS value = *p++;
        if (type == isc_arg_cstring)
            ++p; // length, then the text
        if (type == isc_arg_gds)
            codes.append(static_cast<long>(value));
    }
    return codes;
}

bool hasAny(const QList<long> &codes, std::initializer_list<long> wanted)
{
    for (long code : wanted)
        if (codes.contains(code))
            return true;
    return false;
}

// The engine words a change of a row that a transaction which committed
// while this one waited had erased with a bare text under its catch-all
// code: it is the update conflict it is.
const QString ErasedMeanwhile = QStringLiteral("cannot update erased record");

void countErasedAsConflict(QList<long> &codes, const QString &text)
{
    if (codes.contains(isc_random) && text.contains(ErasedMeanwhile) && !codes.contains(isc_update_conflict))
        codes.append(isc_update_conflict);
}

DatabaseError::Kind kindOf(const QList<long> &codes)
{
    if (hasAny(codes,
               {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost, isc_shutdown,
                isc_att_shutdown, isc_net_connect_err}))
        return DatabaseError::Kind::ConnectionLost;
    if (hasAny(codes, {isc_lock_timeout, isc_lock_conflict, isc_update_conflict, isc_deadlock}))
        return DatabaseError::Kind::Conflict;
    return DatabaseError::Kind::Failure;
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
    QList<long> codes = errorCodes(vector);
    countErasedAsConflict(codes, text);
    return DatabaseError(text, statement, kindOf(codes), codes);
}

} // namespace comanda::data::fb
