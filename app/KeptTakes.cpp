/*
 * Stores takes as MIDI files named by date and time and trims their folder to the newest kKept.
 * Keep makes the folder, picks a free name, writes the file and then removes what List returns
 * past the limit. List goes by IsKeptName, so its pattern has to match each name Keep can form, or
 * such files would be neither listed nor removed.
 */
#include "KeptTakes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
const char* const kNameFormat = "yyyy-MM-dd HH.mm.ss";
}  // namespace

QString KeptTakes::DefaultFolder() {
    // A relative XDG_STATE_HOME is to be ignored, as the other XDG folders'.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Holds for an unset variable too, as an empty path is not absolute.
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + "/quinel/takes";
}

QString KeptTakes::NameFor(const QDateTime& when) { return when.toString(kNameFormat) + ".mid"; }

bool KeptTakes::IsKeptName(const QString& name) {
    static const QRegularExpression kName(
        R"(^\d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}( \(\d+\))?\.mid$)");
    return kName.match(name).hasMatch();
}

QStringList KeptTakes::List() const {
    if (folder_.isEmpty()) return {};
    QStringList names;
    // The names run from year to second with leading zeros, so reversed name order is newest
    // first.
    for (const QString& name : QDir(folder_).entryList({"*.mid"}, QDir::Files, QDir::Name | QDir::Reversed))
        if (IsKeptName(name)) names << folder_ + "/" + name;
    return names;
}

bool KeptTakes::Keep(const std::string& file, const QDateTime& when, QString& path, QString& error) const {
    if (folder_.isEmpty()) {
        error = "nothing is kept this run";
        return false;
    }
    // Ours alone: what was played is nobody else's to read.
    if (!QDir().mkpath(folder_) ||
        !QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = "cannot make the folder " + folder_;
        return false;
    }
    const QString base = when.toString(kNameFormat);
    path = folder_ + "/" + base + ".mid";
    // A second take within the same second becomes "... (2).mid" instead of replacing the first.
    for (int n = 2; QFileInfo::exists(path); ++n) path = folder_ + "/" + base + QString(" (%1).mid").arg(n);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.data(), qint64(file.size())) != qint64(file.size()) ||
        !out.commit()) {
        error = out.errorString();
        return false;
    }
    const QStringList kept = List();
    // With 21 takes, index 20, the oldest, goes. A failed removal does not change the result.
    for (int i = kKept; i < kept.size(); ++i) QFile::remove(kept[i]);
    return true;
}
