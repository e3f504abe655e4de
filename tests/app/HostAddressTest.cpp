// BuscaIP: a host name's IPv4 address, or the empty text.

#include "app/HostAddress.h"

#include <QHostInfo>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

using comanda::app::BuscaIP;

namespace {

struct Case {
    const char *name;
    const char *expected;
};

TEST(BuscaIP, AnswersWithoutAskingTheResolverOrFailsToTheEmptyText)
{
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"LOCALHOST", "127.0.0.1"},
        {"LocalHost", "127.0.0.1"},
        {"192.168.10.25", "192.168.10.25"}, // an IPv4 address comes back unchanged
        {"10.0.0.1", "10.0.0.1"},
        {"::1", ""}, // an IPv6 address has no IPv4 form
        {"no-such-host.invalid", ""}, // does not resolve
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuscaIP(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << "name: " << c.name;
}

TEST(BuscaIP, GivesTheFirstIPv4AddressTheResolverKnowsForThisComputer)
{
    const QString name = QHostInfo::localHostName();
    // The system resolver asked for IPv4 only, as a reference.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    QString firstIPv4;
    if (::getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &answer) == 0 && answer) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(answer->ai_addr)->sin_addr, text, sizeof text);
        firstIPv4 = QString::fromLatin1(text);
        ::freeaddrinfo(answer);
    }
    if (firstIPv4.isEmpty())
        GTEST_SKIP() << "this computer's name " << name.toStdString() << " has no IPv4 address in the resolver";
    EXPECT_EQ(BuscaIP(name), firstIPv4);
    EXPECT_EQ(BuscaIP(name.toUpper()), firstIPv4) << "host names are matched without regard to case";
}

} // namespace
