#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

namespace comanda::printing {

// The one piece of printing state that the sessions of a server share. It
// keeps print runs of different sessions from stepping on each other:
//
// - kitchenRun() is held for a whole kitchen print run, so two runs never
//   read and print the same pending rows and never interleave their tickets;
// - checkRequests() is held for a whole table check run, from reading the
//   pending check request to clearing the request table, so two runs never
//   clear the same request rows at once (which the database refuses as an
//   update conflict);
// - printer(path) is held while a run sends one document (its text, feeds,
//   cut and drawer pulse) to the printer at that path (compared without
//   regard to case), so a table check and a kitchen ticket on one printer
//   come out one after the other.
//
// Requests that do not print never take these locks. A run that holds
// kitchenRun() or checkRequests() may take printer locks; nothing takes
// them the other way round, so they cannot deadlock.
class PrintCoordinator {
public:
    std::unique_lock<std::mutex> kitchenRun();
    std::unique_lock<std::mutex> checkRequests();
    std::unique_lock<std::mutex> printer(const QString &path);

private:
    std::mutex kitchenRun_;
    std::mutex checkRequests_;
    std::mutex registry_;
    QHash<QString, std::shared_ptr<std::mutex>> printers_;
};

} // namespace comanda::printing
