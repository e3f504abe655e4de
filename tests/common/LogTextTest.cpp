/*
 * Checks that logText() keeps a text on one line of bounded length, escaping control characters
 * and line separators while leaving accented letters alone.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

using comanda::logText;

TEST(LogText, EscapesControlCharactersAndCutsLongTexts)
{
    // The limit of 300 counts characters before escaping: of 1 << 20 = 1048576 newlines 300 are
    // kept, written as 600 characters, and 1048576 - 300 = 1048276 are reported as cut.
    const struct {
        QString text;
        QString logged;
    } cases[] = {
        {QStringLiteral("Pizza Calabresa"), QStringLiteral("Pizza Calabresa")},
        {QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\nb\\r\\tc")},
        {QStringLiteral("\x1bp0\x19\x19"), QStringLiteral("\\x1bp0\\x19\\x19")},
        {QStringLiteral("del\x7f c1\u0085 ls\u2028"), QStringLiteral("del\\x7f c1\\x85 ls\\x2028")},
        {QStringLiteral("olá <ce> ação"), QStringLiteral("olá <ce> ação")},
        {QString(300, QLatin1Char('x')), QString(300, QLatin1Char('x'))},
        {QString(301, QLatin1Char('x')), QString(300, QLatin1Char('x')) + QStringLiteral("... (1 more characters)")},
        {QString(1 << 20, QLatin1Char('\n')),
         QString(300, QLatin1Char('\n')).replace(QLatin1Char('\n'), QStringLiteral("\\n"))
             + QStringLiteral("... (1048276 more characters)")},
    };
    // Only the first 40 characters go into a failure message, as one input is a million long.
    for (const auto &c : cases)
        EXPECT_EQ(logText(c.text), c.logged) << c.text.left(40).toStdString();
}
