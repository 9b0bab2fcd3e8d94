/*
 * Reads typed values out of a QSettings store and reports any stored value that cannot be used on
 * standard error. StoredChoice, StoredNumber and StoredFlag each return nothing for an absent key,
 * and make no report for it. For a value that is present but not usable, each calls
 * ReportIgnoredSetting with what the key accepts and then returns nothing. ShownName escapes and
 * shortens text before it goes into the report.
 */
#include "platform/StoredSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cstdio>

#include "common/PrintableText.h"

namespace orv {

namespace {

// Long enough for any device's name, short enough for one line.
constexpr size_t kShownBytes = 80;

QString StoredText(const QSettings& store, const QString& key)
{
    // Trimming lets a value such as " 2 " or "true " from a hand-edited file still parse.
    return store.value(key).toString().trimmed();
}

}  // namespace

QString ShownName(const QString& name)
{
    return QString::fromStdString(ShortPrintableText(name.toStdString(), kShownBytes));
}

void ReportIgnoredSetting(const QSettings& store, const QString& key, const QString& takes)
{
    // Function-local and shared by every store in the process, so a key is reported only once,
    // even if it turns up in a second file.
    static QSet<QString> reported;
    if (reported.contains(key))
        return;
    reported.insert(key);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString text =
        QStringLiteral("%1: the setting %2=%3 in %4 is ignored: it takes %5\n")
            .arg(program, key, ShownName(store.value(key).toString()), ShownName(store.fileName()), takes);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

std::optional<int> StoredChoice(const QSettings& store, const QString& key, std::span<const int32_t> valid)
{
    if (!store.contains(key))
        return std::nullopt;
    bool ok = false;
    // Text such as "2.5" or an empty value leaves ok false, so no entry of valid can match.
    const int value = StoredText(store, key).toInt(&ok);
    for (const int32_t v : valid)
        if (ok && value == v)
            return value;
    QStringList names;
    for (const int32_t v : valid)
        names << QString::number(v);
    // For valid {0, 1, 2} the text reads "0, 1 or 2".
    const QString last = names.takeLast();
    ReportIgnoredSetting(store, key, names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last);
    return std::nullopt;
}

std::optional<double> StoredNumber(const QSettings& store, const QString& key)
{
    if (!store.contains(key))
        return std::nullopt;
    bool ok = false;
    const double value = StoredText(store, key).toDouble(&ok);
    if (ok)
        return value;
    ReportIgnoredSetting(store, key, QStringLiteral("a number"));
    return std::nullopt;
}

std::optional<bool> StoredFlag(const QSettings& store, const QString& key)
{
    if (!store.contains(key))
        return std::nullopt;
    // Case is folded, so "TRUE" and "False" are taken; "yes" is not.
    const QString text = StoredText(store, key).toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    ReportIgnoredSetting(store, key, QStringLiteral("true or false"));
    return std::nullopt;
}

}  // namespace orv
