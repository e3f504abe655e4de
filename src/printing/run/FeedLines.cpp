/*
 * Turns the feed count parameter into a bounded number of lines, and separately warns when that
 * bound changes the configured value.
 */
#include "printing/run/FeedLines.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "common/Log.h"

#include <QDebug>
#include <algorithm>

namespace comanda::printing {

int feedLineCount(const QString &salto)
{
    return std::clamp(strictToInt(salto), 0, MaxFeedLines);
}

void noteFeedLineCount(const QString &salto)
{
    int count = 0;
    try {
        count = strictToInt(salto);
    } catch (const Error &) {
        return; // raised where the count is used
    }
    if (count >= 0 && count <= MaxFeedLines)
        return;
    // The count shown is the one the clamp gives: "120" is logged as 50 lines, "-3" as 0.
    qWarning().noquote() << QStringLiteral("print parameter SALTO1 = %1 is out of range (0 to %2): %3 feed lines printed")
                                .arg(logText(salto))
                                .arg(MaxFeedLines)
                                .arg(count < 0 ? 0 : MaxFeedLines);
}

} // namespace comanda::printing
