/*
 * Turns an INI file into a KeptValues and writes later changes back key by key. Read parses the
 * file through the helpers below and leaves its result in seen_, the baseline that Keep compares
 * against and that StartFrom can replace. Keep writes the fields that differ from seen_ and moves
 * the baseline on unless QSettings reports an access error. damaged_ links the two: Read sets it
 * when the file had a problem, and Keep then holds back until something besides the window
 * position differs.
 */
#include "KeptSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

const char* const kSoundfont = "Sound/soundfont";
const char* const kPerformance = "Keyboard/performance";
const char* const kVelocity = "Keyboard/velocity";
const char* const kByHeight = "Keyboard/velocityByHeight";
const char* const kComputerKeyboard = "Keyboard/computerKeyboard";
const char* const kSources = "MidiInput/sources";
const char* const kThru = "MidiInput/thru";
const char* const kOnTrack = "MidiInput/onTrackChannel";
const char* const kMarksTrackOnly = "MidiInput/marksTrackOnly";
const char* const kX = "Window/x";
const char* const kY = "Window/y";

const char* const kSourceKinds[] = {"JACK:", "ALSA:", "PipeWire:"};

// A key's value as the file has it, read into value; a problem otherwise.
QString ReadBool(const QSettings& ini, const char* key, bool& value) {
    // A missing key is no problem: value keeps the default the caller put there.
    if (!ini.contains(key)) return {};
    const QString v = ini.value(key).toString();
    // Just these two lower-case words pass, so "1" or "True" is a problem.
    if (v != "true" && v != "false") return QString("%1 is \"%2\", not true or false").arg(key, v);
    value = v == "true";
    return {};
}

// Both bounds are allowed, and value is written only when the text passes. With 1 to 127, "127" is
// stored, while "128" and "abc" give a problem.
QString ReadInt(const QSettings& ini, const char* key, int low, int high, int& value) {
    if (!ini.contains(key)) return {};
    const QString v = ini.value(key).toString();
    bool number = false;
    const int n = v.toInt(&number);
    if (!number || n < low || n > high) return QString("%1 is \"%2\", not a number from %3 to %4").arg(key, v).arg(low).arg(high);
    value = n;
    return {};
}

// Every kept key into setup; the first problem, if any.
QString Parse(const QSettings& ini, KeptValues& s) {
    if (ini.contains(kSoundfont)) s.soundfont = ini.value(kSoundfont).toString().toLocal8Bit().toStdString();
    // The braces run every read before the loop looks at the first result, so good values after a
    // bad one still reach s. Read discards s on a problem.
    for (const QString& problem :
         {ReadBool(ini, kPerformance, s.performance), ReadInt(ini, kVelocity, 1, 127, s.velocity),
          ReadBool(ini, kByHeight, s.velocityByHeight), ReadBool(ini, kComputerKeyboard, s.computerKeyboard),
          ReadBool(ini, kThru, s.thru), ReadBool(ini, kOnTrack, s.inputOnTrack),
          ReadBool(ini, kMarksTrackOnly, s.marksTrackOnly)})
        if (!problem.isEmpty()) return problem;
    if (ini.contains(kSources)) {
        for (const QString& source : ini.value(kSources).toStringList()) {
            bool known = false;
            // Something must follow the prefix: "JACK:" has size 5, not more than 5, and is
            // refused, while "JACK:a" passes.
            for (const char* kind : kSourceKinds) known |= source.startsWith(kind) && source.size() > int(strlen(kind));
            if (!known) return QString("%1 holds \"%2\", not a JACK, ALSA or PipeWire source").arg(kSources, source);
            s.inputSources.push_back(source.toStdString());
        }
    }
    if (ini.contains(kX) != ini.contains(kY)) return QString("%1 and %2 go together").arg(kX, kY);
    if (ini.contains(kX)) {
        int x = 0, y = 0;
        constexpr int kFar = 1 << 20;
        for (const QString& problem : {ReadInt(ini, kX, -kFar, kFar, x), ReadInt(ini, kY, -kFar, kFar, y)})
            if (!problem.isEmpty()) return problem;
        s.position = {x, y};
    }
    return {};
}

QStringList ToList(const std::vector<std::string>& sources) {
    QStringList list;
    for (const std::string& s : sources) list << QString::fromStdString(s);
    return list;
}

}  // namespace

KeptSetup::KeptSetup(QString path, ReportFn report) : path_(std::move(path)), report_(std::move(report)) {}

QString KeptSetup::DefaultPath() {
    // Honours XDG_CONFIG_HOME. Our own folder: the organisation name is not
    // one a user would look for.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quinel/quinel.conf";
}

KeptValues KeptSetup::Read() {
    KeptValues s;
    damaged_ = false;
    if (!path_.isEmpty() && QFileInfo::exists(path_)) {
        QString problem;
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            problem = file.errorString();
        } else {
            // The size tells an empty file, which simply gives the defaults, from one with content
            // in which QSettings finds no keys.
            const qint64 size = file.size();
            file.close();
            QSettings ini(path_, QSettings::IniFormat);
            if (ini.status() != QSettings::NoError)
                problem = "it is not a settings file";
            else if (ini.allKeys().isEmpty() && size > 0)
                problem = "it holds no settings";
            else
                problem = Parse(ini, s);
        }
        if (!problem.isEmpty()) {
            damaged_ = true;
            // Parse may have filled some fields before the problem, so a half-read setup is
            // dropped whole.
            s = KeptValues{};
            report_("the kept setup " + path_.toStdString() + " cannot be read (" + problem.toStdString() +
                    "); QUINEL starts from the defaults and leaves the file as it is until you change something");
        }
    }
    seen_ = s;
    return s;
}

void KeptSetup::Keep(const KeptValues& now) {
    if (path_.isEmpty() || now == seen_) return;
    // A window manager moves the window as it places it: no reason to
    // overwrite a file that could not be read.
    if (damaged_) {
        // This is seen_ with only the position replaced: if it equals now, nothing else changed.
        // seen_ stays as it was, so the move is still written along with the next real change.
        KeptValues placed = seen_;
        placed.position = now.position;
        if (placed == now) return;
    }
    QSettings ini(path_, QSettings::IniFormat);
    // What could not be read gives way to what the user has now set.
    if (damaged_) ini.clear();
    // Each test is against seen_, so a key equal to the baseline is not touched. With a baseline
    // velocity of 127 and now 100, velocity is written and an unchanged thru is not, even after a
    // clear.
    if (now.soundfont != seen_.soundfont) ini.setValue(kSoundfont, QString::fromLocal8Bit(now.soundfont.c_str()));
    if (now.performance != seen_.performance) ini.setValue(kPerformance, now.performance);
    if (now.velocity != seen_.velocity) ini.setValue(kVelocity, now.velocity);
    if (now.velocityByHeight != seen_.velocityByHeight) ini.setValue(kByHeight, now.velocityByHeight);
    if (now.computerKeyboard != seen_.computerKeyboard) ini.setValue(kComputerKeyboard, now.computerKeyboard);
    if (now.inputSources != seen_.inputSources) ini.setValue(kSources, ToList(now.inputSources));
    if (now.thru != seen_.thru) ini.setValue(kThru, now.thru);
    if (now.inputOnTrack != seen_.inputOnTrack) ini.setValue(kOnTrack, now.inputOnTrack);
    if (now.marksTrackOnly != seen_.marksTrackOnly) ini.setValue(kMarksTrackOnly, now.marksTrackOnly);
    // Both halves go in together, as Parse demands, and an empty position writes nothing.
    if (now.position && now.position != seen_.position) {
        ini.setValue(kX, now.position->first);
        ini.setValue(kY, now.position->second);
    }
    // QSettings writes through a temporary file renamed over the old one.
    ini.sync();
    if (ini.status() == QSettings::AccessError) {
        if (!writeFailed_)
            report_("cannot keep the setup in " + path_.toStdString() + ": the file or its folder cannot be written");
        // Further failures stay quiet until a write succeeds. seen_ has not moved, so the unsaved
        // change still differs next time.
        writeFailed_ = true;
        return;  // tried again with the next change
    }
    writeFailed_ = false;
    damaged_ = false;
    seen_ = now;
}
