#pragma once

// The takes kept at the exit when they were not saved, so that a stray
// Escape never loses one: in $XDG_STATE_HOME/quinel/takes/
// (~/.local/state when unset), each named by its date and time, the newest
// kKept of them. Only files named as ours are ever removed there.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>

class KeptTakes {
public:
    // folder: where; empty keeps nothing (--fresh).
    explicit KeptTakes(QString folder) : folder_(std::move(folder)) {}
    static QString DefaultFolder();
    static constexpr int kKept = 20;

    const QString& Folder() const { return folder_; }
    // Writes a Standard MIDI File as the take played at when, whole or not at
    // all; the oldest past kKept go. False with the reason.
    bool Keep(const std::string& file, const QDateTime& when, QString& path, QString& error) const;
    // The kept takes' paths, newest first.
    QStringList List() const;
    // A take's name, "2026-12-18 05.12.34.mid"; and whether name is one.
    static QString NameFor(const QDateTime& when);
    static bool IsKeptName(const QString& name);

private:
    QString folder_;
};
