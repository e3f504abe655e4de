/*
 * Drives the private print queue through one daemon object, whose start-up failure text decides
 * what happens later: while that text is not empty, stopping and enabling return false without
 * reaching the spooler. A build without the daemon sets the text in the constructor, so a caller
 * tests the same text in both builds.
 */
#include "LoadPlayerSpooler.h"

#ifdef COMANDA_LOAD_SPOOLER
#include "support/CupsDaemon.h"
#endif

namespace comanda::load {

#ifdef COMANDA_LOAD_SPOOLER
SpoolerQueue::SpoolerQueue(quint16 sinkPort)
    : daemon_(std::make_shared<test::CupsDaemon>(
        QList<test::CupsDaemon::Queue>{{QLatin1String(Name), QStringLiteral("socket://127.0.0.1:%1").arg(sinkPort), false}}))
{
    failure_ = daemon_->failure();
}

bool SpoolerQueue::stop(const QString &reason)
{
    return failure_.isEmpty()
        && daemon_->admin(QStringLiteral("cupsdisable"), {QStringLiteral("-r"), reason, QLatin1String(Name)});
}

bool SpoolerQueue::enable()
{
    return failure_.isEmpty() && daemon_->admin(QStringLiteral("cupsenable"), {QLatin1String(Name)});
}
#else
// A build without the test support (tests off) has no private daemon.
SpoolerQueue::SpoolerQueue(quint16)
    : failure_(QStringLiteral("this build has no private spooler (configured without the tests' support)"))
{
}

bool SpoolerQueue::stop(const QString &)
{
    return false;
}

bool SpoolerQueue::enable()
{
    return false;
}
#endif

SpoolerQueue::~SpoolerQueue() = default;

QString SpoolerQueue::failure() const
{
    return failure_;
}

} // namespace comanda::load
