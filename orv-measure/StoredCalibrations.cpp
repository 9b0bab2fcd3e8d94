/*
 * Stores, reads, lists and removes per-device calibrations in QSettings, each under a
 * percent-encoded key in the Calibration group, as the text CalibrationText gives. Parse checks
 * that the text parses and that its own Device matches the device its key names. A calibration
 * found under another device's key is therefore reported as unreadable rather than used.
 */
#include "orv-measure/StoredCalibrations.h"

#include <QSettings>
#include <QUrl>

namespace orv::measure {

namespace {

QSettings Store()
{
    return QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
}

// Device names may hold '/' and other characters QSettings gives meaning to.
QString Key(const std::string& device)
{
    // Percent-encoding turns the device name "a/b" into the key "Calibration/a%2Fb", one key
    // rather than a key b in a subgroup a.
    return QStringLiteral("Calibration/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(device)));
}

StoredCalibration Parse(const std::string& device, const QVariant& value)
{
    StoredCalibration s;
    std::string problem;
    s.Calibration = ParseCalibrationText(value.toString().toStdString(), problem);
    if (s.Calibration && s.Calibration->Device != device) {
        problem = "it belongs to " + s.Calibration->Device;
        s.Calibration.reset();
    }
    if (!s.Calibration)
        s.Error = "the calibration kept for " + device + " is unreadable (" + problem + "); make it again";
    return s;
}

}  // namespace

std::optional<std::string> StoreCalibration(const ToneCalibration& c)
{
    QSettings store = Store();
    store.setValue(Key(c.Device), QString::fromStdString(CalibrationText(c)));
    store.sync();
    if (store.status() != QSettings::NoError)
        return "cannot write the settings " + store.fileName().toStdString();
    return std::nullopt;
}

StoredCalibration ReadCalibration(const std::string& device)
{
    const QSettings store = Store();
    const QVariant value = store.value(Key(device));
    // A missing key gives an empty StoredCalibration, with neither a calibration nor an Error.
    if (!value.isValid())
        return {};
    return Parse(device, value);
}

std::vector<std::pair<std::string, StoredCalibration>> StoredCalibrations()
{
    QSettings store = Store();
    store.beginGroup(QStringLiteral("Calibration"));
    std::vector<std::pair<std::string, StoredCalibration>> all;
    for (const QString& key : store.childKeys()) {
        // Decoding reverses Key, so these device names are the ones ReadCalibration and
        // ForgetCalibration take.
        const std::string device = QUrl::fromPercentEncoding(key.toLatin1()).toStdString();
        all.emplace_back(device, Parse(device, store.value(key)));
    }
    return all;
}

bool ForgetCalibration(const std::string& device)
{
    QSettings store = Store();
    // Checked first, so the result tells whether one was there to remove.
    if (!store.contains(Key(device)))
        return false;
    store.remove(Key(device));
    store.sync();
    return true;
}

}  // namespace orv::measure
