/*
 * Puts the generator window on the D-Bus session bus. GeneratorRemote connects, attaches a
 * GeneratorAdaptor, registers the object at kObjectPath and then claims a per-process service
 * name; only when all of that succeeds does it hook the window's SendToAllGenerators to the
 * synchronised broadcast. Incoming Message, Prepare and Release calls are forwarded to the
 * TGenerator, and each is followed by Publish, which emits a PropertiesChanged signal for Running
 * and Paused when they differ from what was last announced. The window's PlaybackChanged signal
 * also drives Publish, so changes made in the window itself reach listeners too.
 */
#include "generator/window/GeneratorRemote.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QLineEdit>
#include <QMap>
#include <QSlider>
#include <QVariantMap>

#include <cstdio>
#include <optional>
#include <utility>

#include "generator/window/Generator.h"
#include "remote/GeneratorBus.h"
#include "remote/SyncStart.h"

namespace orv {
namespace {

using TextMap = QMap<QString, QString>;

// The object at /org/kelvane/Orvana/Generator. Its interface name is the one
// kInterface holds; moc needs it spelled out. Only Running and Paused are
// announced when they change: readers of Title and Controls ask again.
class GeneratorAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvane.Orvana.Generator")
    Q_CLASSINFO(
        "D-Bus Introspection",
        "  <interface name=\"org.kelvane.Orvana.Generator\">\n"
        "    <method name=\"Message\">\n"
        "      <arg name=\"number\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"wParam\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"lParam\" type=\"i\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"Prepare\">\n"
        "      <arg name=\"number\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"tookPart\" type=\"b\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"Release\">\n"
        "      <arg name=\"number\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"atNanoseconds\" type=\"x\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <property name=\"Title\" type=\"s\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "    <property name=\"Running\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"Paused\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"Controls\" type=\"a{ss}\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "  </interface>\n")
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(bool Running READ Running)
    Q_PROPERTY(bool Paused READ Paused)
    Q_PROPERTY(TextMap Controls READ Controls)

public:
    // The adaptor's QObject parent is object, so Qt deletes it together with that object.
    GeneratorAdaptor(QObject* object, TGenerator& generator, QDBusConnection bus)
        : QDBusAbstractAdaptor(object),
          generator_(generator),
          bus_(std::move(bus)),
          running_(Running()),
          paused_(Paused())
    {
        // ON, OFF, Pause and the output's start and stop notifications all emit PlaybackChanged,
        // so bus listeners hear of changes that no bus call caused.
        connect(&generator_, &TGenerator::PlaybackChanged, this, &GeneratorAdaptor::Publish);
    }

    QString Title() const { return generator_.windowTitle(); }
    // These read the output directly rather than the cached running_/paused_, so a property read
    // is current even before Publish has run.
    bool Running() const { return generator_.AudioOut1->Running(); }
    bool Paused() const { return generator_.AudioOut1->Paused(); }

    // Built afresh on every read, which is why Controls is not announced when it changes.
    TextMap Controls() const { return ControlTexts(generator_); }

public slots:
    // The reply goes out once the window has handled the message; a message
    // the window ignored for a value it does not have is answered with an
    // error that says why.
    void Message(int number, int wParam, int lParam, const QDBusMessage& call)
    {
        // An empty result means the window took the message; otherwise the text says why it was
        // ignored and becomes the error's message.
        const std::string ignored = generator_.ControlMessage(number, wParam, lParam);
        // Publish runs before any reply, so a change signal leaves ahead of the answer to the same
        // call.
        Publish();
        if (ignored.empty())
            return;
        // A delayed reply stops Qt from sending its own empty reply when the slot returns, so the
        // error sent by hand is the only answer.
        call.setDelayedReply(true);
        bus_.send(call.createErrorReply(QString::fromLatin1(kIgnoredError), QString::fromStdString(ignored)));
    }

    // The two steps of a synchronised ON or Pause (remote/SyncStart.h).
    bool Prepare(int number)
    {
        // The caller gets back whether this generator joined the prepared switch.
        const bool tookPart = generator_.PrepareSwitch(number);
        Publish();
        return tookPart;
    }
    void Release(int number, qlonglong atNanoseconds)
    {
        // atNanoseconds is handed unchanged to ReleaseSwitch as the moment to act.
        generator_.ReleaseSwitch(number, atNanoseconds);
        Publish();
    }

private:
    // Tells listeners when Running or Paused has changed since last told.
    void Publish()
    {
        QVariantMap changed;
        // The assignment inside insert both stores the new value in the map and updates the cache,
        // so each change is reported only once.
        if (Running() != running_)
            changed.insert(QStringLiteral("Running"), running_ = Running());
        if (Paused() != paused_)
            changed.insert(QStringLiteral("Paused"), paused_ = Paused());
        // With nothing changed, no signal is sent, so repeated calls after a single toggle stay
        // quiet.
        if (changed.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The arguments are the interface name, the changed values and an empty list of
        // invalidated properties; Title and Controls never appear here, which matches their
        // EmitsChangedSignal annotation.
        signal << QString::fromLatin1(kInterface) << changed << QStringList();
        bus_.send(signal);
    }

    TGenerator& generator_;
    QDBusConnection bus_;
    // The last Running and Paused values announced, or seen at construction; Publish compares the
    // live state with these.
    bool running_;
    bool paused_;
};

}  // namespace

QMap<QString, QString> ControlTexts(const TGenerator& g)
{
// Each control under the name of its field.
#define ORV_NAMED(control) std::pair{QStringLiteral(#control), g.control}
    // #control turns each field name into its key, so ORV_NAMED(fEdit) yields the pair {"fEdit",
    // g.fEdit}; QMap keeps the keys sorted by name.
    QMap<QString, QString> texts;
    for (const auto& [name, edit] :
         {ORV_NAMED(fEdit), ORV_NAMED(fInit), ORV_NAMED(fFinal), ORV_NAMED(Duration), ORV_NAMED(PhaseEdit),
          ORV_NAMED(Amplitude), ORV_NAMED(ModPeriodLeftEdit), ORV_NAMED(ModPeriodRightEdit),
          ORV_NAMED(ModDepthLeftEdit), ORV_NAMED(ModDepthRightEdit), ORV_NAMED(ModPhaseLeftEdit),
          ORV_NAMED(ModPhaseRightEdit)})
        texts.insert(name, edit->text());
    // Check boxes become "1" or "0".
    for (const auto& [name, box] :
         {ORV_NAMED(Logarithmic), ORV_NAMED(Bidirectional), ORV_NAMED(Loop), ORV_NAMED(mono),
          ORV_NAMED(Lefttick), ORV_NAMED(RightTick), ORV_NAMED(ModulationOn), ORV_NAMED(chkSync)})
        texts.insert(name, box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Lists are given as their current index, which Qt reports as -1 when nothing is chosen.
    for (const auto& [name, list] : {ORV_NAMED(WaveForm), ORV_NAMED(WaveDevice), ORV_NAMED(ModFunctionLeft),
                                     ORV_NAMED(ModFunctionRight)})
        texts.insert(name, QString::number(list->currentIndex()));
#undef ORV_NAMED
    texts.insert(QStringLiteral("SignalType"), QString::number(g.SignalType->currentIndex()));
    texts.insert(QStringLiteral("barAmplitude"), QString::number(g.barAmplitude->value()));
    return texts;
}

GeneratorRemote::GeneratorRemote(TGenerator& generator)
    : generator_(generator),
      bus_(QDBusConnection::sessionBus()),
      name_(remote::GeneratorName(QCoreApplication::applicationPid()))
{
    // Collects the reason for the one stderr line printed when any step fails.
    QString error;
    if (!bus_.isConnected()) {
        error = bus_.lastError().message();
    } else {
        // Qt's D-Bus marshalling must know the a{ss} type of Controls before the object can be
        // exposed.
        qDBusRegisterMetaType<TextMap>();
        // Not kept in a member: the adaptor is a child of this object and is deleted with it.
        new GeneratorAdaptor(this, generator_, bus_);
        if (!bus_.registerObject(QLatin1String(kObjectPath), this)) {
            error = QStringLiteral("the object path is taken");
        } else if (!bus_.registerService(name_)) {
            error = bus_.lastError().message();
            bus_.unregisterObject(QLatin1String(kObjectPath));
        } else {
            registered_ = true;
        }
    }
    if (!registered_) {
        std::fprintf(stderr,
                     "orv: not on the D-Bus session bus (%s); other generators and orvctl cannot "
                     "reach this one\n",
                     qPrintable(error));
        return;
    }
    // Installed only after registration. It returns nullopt when the broadcast found no listing of
    // generators, and otherwise the list of those that failed, which may be empty.
    generator_.SendToAllGenerators = [this](int32_t msg) -> std::optional<QStringList> {
        const remote::BroadcastResult result = remote::SynchronisedBroadcast(bus_, msg);
        if (!result.Listed)
            return std::nullopt;
        return result.Failed;
    };
}

GeneratorRemote::~GeneratorRemote()
{
    if (!registered_)
        return;
    // The hook captures this, so it is cleared before the name and the object path are released.
    generator_.SendToAllGenerators = nullptr;
    bus_.unregisterService(name_);
    bus_.unregisterObject(QLatin1String(kObjectPath));
}

}  // namespace orv

#include "GeneratorRemote.moc"
