#pragma once
// The generator on the D-Bus session bus: its name, its object (the control
// messages and the read-only properties other programs see), and the way
// its synchronised commands reach every generator. Without a session bus
// the generator works alone and says so once on stderr.
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>

namespace orv {

class TGenerator;

// Every control of the window by its name: edits as their text, boxes "1"
// or "0", lists and the page as their index, the amplitude slider as its
// position. The Controls property on the bus.
QMap<QString, QString> ControlTexts(const TGenerator& generator);

class GeneratorRemote : public QObject {
    Q_OBJECT
public:
    explicit GeneratorRemote(TGenerator& generator);
    ~GeneratorRemote() override;

    bool Registered() const { return registered_; }

private:
    TGenerator& generator_;
    QDBusConnection bus_;
    QString name_;
    bool registered_ = false;
};

}  // namespace orv
