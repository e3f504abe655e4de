/*
 * Sets a process-wide Qt variable, unless it exists already, even with an empty value.
 */
#include "common/ThreadEventLoops.h"

#include <QByteArray>
#include <QtGlobal>

namespace comanda {

void preferPlainThreadEventLoops()
{
    if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
        qputenv("QT_NO_THREADED_GLIB", QByteArrayLiteral("1"));
}

} // namespace comanda
