#pragma once

// The Firebird client library's object interface, for the classes of the
// data layer only: the master interface, status vectors and the
// translation of the engine's failures.

#include "data/DatabaseError.h"

#include <firebird/Interface.h>

#include <QString>
#include <utility>

namespace comanda::data::fb {

Firebird::IMaster *master();

// A status vector that raises Firebird::FbException on any failure.
class Status {
public:
    Status() : status_(master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::ThrowStatusWrapper *operator&() { return &wrapper_; }
    Firebird::ThrowStatusWrapper *get() { return &wrapper_; }

private:
    Firebird::IStatus *status_;
    Firebird::ThrowStatusWrapper wrapper_;
};

// The engine's text of a failure and whether it lost the connection.
DatabaseError translate(const Firebird::FbException &e, const QString &statement = QString());

// Runs `work`, raising a DatabaseError for the engine's failure.
template <typename Work>
auto guarded(const QString &statement, Work &&work)
{
    try {
        return work();
    } catch (const Firebird::FbException &e) {
        throw translate(e, statement);
    }
}

// Ends an interface with `end` (detach, rollback, free, close), which also
// releases it; when that fails (its connection is gone) it is only released.
template <typename T, typename End>
void endOrRelease(T *handle, End &&end, Status &status)
{
    if (!handle)
        return;
    try {
        end(handle, status.get());
    } catch (const Firebird::FbException &) {
        handle->release();
    }
}

// The same with a status vector of its own.
template <typename T, typename End>
void endOrRelease(T *handle, End &&end)
{
    Status status;
    endOrRelease(handle, std::forward<End>(end), status);
}

// Releases an interface pointer (reference counted) when it goes.
template <typename T>
struct Releaser {
    void operator()(T *p) const
    {
        if (p)
            p->release();
    }
};

} // namespace comanda::data::fb
