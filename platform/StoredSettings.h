#pragma once
// Stored settings as the windows read them. A value that is stored but not
// valid is ignored (the window keeps its default) and named once on
// standard error, so a setting is never dropped without a word.
#include <QSettings>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace orv {

// "PROGRAM: the setting KEY=VALUE in FILE is ignored: it takes WHAT" on
// standard error, the first time for each key in the process. The value is
// escaped and shortened: it comes from a file anyone may have edited.
void ReportIgnoredSetting(const QSettings& store, const QString& key, const QString& takes);

// The stored value when it is valid; nothing when it is not stored, or (after
// the report) when it is not valid.
std::optional<int> StoredChoice(const QSettings& store, const QString& key, std::span<const int32_t> valid);
std::optional<double> StoredNumber(const QSettings& store, const QString& key);
std::optional<bool> StoredFlag(const QSettings& store, const QString& key);

// A name from the settings, or a device's, as a message may show it:
// escaped and shortened to one line.
QString ShownName(const QString& name);

}  // namespace orv
