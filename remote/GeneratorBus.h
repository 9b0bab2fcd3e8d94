#pragma once
// How generators are found and reached on the D-Bus session bus: the names
// every generator registers under, and a small client that lists them,
// reads their properties and sends them control messages. SyncBroadcast and
// orvctl share it.
//
// Every wait is bounded: a generator that does not answer in time (stopped,
// stuck, or showing a message box inside the handler) is reported and the
// others go on. It still gets the message and may carry it out late.
//
// Every call waits for its reply in a local event loop that leaves out user
// input but serves everything else, incoming calls included: a generator
// waiting on another one that is itself waiting on it (two synchronised
// commands at the same moment) answers instead of deadlocking.
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

#include "remote/Protocol.h"

namespace orv::remote {

// How long a generator may take to say a property (its title, its state).
inline constexpr int kReadTimeoutMs = 2000;
// How long a generator may take to carry out a control message (and the bus
// to list its names).
inline constexpr int kMessageTimeoutMs = 5000;

// Titles are compared after being cut to this many characters.
inline constexpr int kTitleLength = 255;

// "Orvana 3.21", the title generators find each other by.
QString GeneratorTitle();
// The bus name of the generator in process pid ("org.kelvane.Orvana.Generator4711").
QString GeneratorName(qint64 pid);
// Whether a window titled `title` takes part in synchronised commands.
bool TitleMatches(const QString& title);

// The first value of a reply, or what went wrong.
struct Reply {
    QVariant Value;
    QString Error;
    // No answer came in time ("did not answer within N s").
    bool Late = false;
    bool Ok() const { return Error.isEmpty(); }
};

// The generators' bus names (a QStringList), in the order the bus lists them.
Reply ListGenerators(const QDBusConnection& bus);
// The process id of a bus name's owner (a uint).
Reply OwnerPid(const QDBusConnection& bus, const QString& name);
// One of the generator's properties: "Title", "Running", "Paused", "Controls".
Reply ReadProperty(const QDBusConnection& bus, const QString& name, const QString& property);
// Sends one control message; returns once the generator has handled it, or
// Late after kMessageTimeoutMs. A generator that ignores the message because
// a value is not one of its items answers with the error kIgnoredError.
Reply SendMessage(const QDBusConnection& bus, const QString& name, int32_t number, int32_t wParam,
                  int32_t lParam);

struct BroadcastResult {
    // False when the bus could not list its names; then nobody was reached.
    bool Listed = false;
    QString Error;
    QStringList Reached;
    // Generators whose title differs, or that had gone.
    QStringList PassedOver;
    // "name: what went wrong" for each generator that failed, ignored the
    // message or did not answer in time.
    QStringList Failed;
};

// Notes a generator's answer in result: reached, or failed and why.
void NoteAnswer(BroadcastResult& result, const QString& name, const Reply& answer);

// Sends the message to every generator titled "Orvana 3.21", one after
// another in the bus's order, each having handled it before the next is sent.
BroadcastResult Broadcast(const QDBusConnection& bus, int32_t number, int32_t wParam, int32_t lParam);

// The generators a broadcast goes to, in the bus's order; nothing, with
// result.Error set, when the bus could not list them.
std::optional<QStringList> BroadcastNames(const QDBusConnection& bus, BroadcastResult& result);

// Whether a listed generator's window carries the generator title, so that
// a broadcast reaches it; one that has gone or has another title goes to
// PassedOver, one that does not say its title in time to Failed.
bool TakesBroadcast(const QDBusConnection& bus, const QString& name, BroadcastResult& result);

// Calls one method of several generators at once; returns their replies,
// in the order of names, once each has been handled or is Late after
// kMessageTimeoutMs, as SendMessage's are.
std::vector<Reply> CallGenerators(const QDBusConnection& bus, const QStringList& names, const QString& method,
                                  const QVariantList& arguments);

}  // namespace orv::remote
