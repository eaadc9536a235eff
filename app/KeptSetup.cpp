/*
 * Loads an INI file over built-in defaults and later writes changed values back to it. Read tests
 * the file with Refusal, lets Parse fill a KeptValues and stores the result in seen_; Keep
 * compares the current state with seen_ field by field and moves seen_ forward once the write went
 * through. Read has to come first, since it sets seen_ and the flags Keep obeys: refused_ ends all
 * writing, damaged_ delays it until more than the position or the missing list changes. Parse and
 * Keep share the key names and word tables, so a new value needs a line in both.
 */
#include "KeptSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "KeyboardGeometry.h"

namespace {

const char* const kSoundfont = "Sound/soundfont";
const char* const kSoundfontFolder = "Sound/soundfontFolder";
const char* const kTakeFolder = "Takes/folder";
const char* const kPerformance = "Keyboard/performance";
const char* const kVelocity = "Keyboard/velocity";
const char* const kByHeight = "Keyboard/velocityByHeight";
const char* const kComputerKeyboard = "Keyboard/computerKeyboard";
const char* const kKeys = "Keyboard/keys";
const char* const kNames = "Keyboard/noteNames";
const char* const kSoundingLine = "Keyboard/soundingLine";
const char* const kMarkPlayed = "Keyboard/markPlayed";
const char* const kKeyLayout = "Keyboard/keyLayout";
// The words stand in the order of their enum's values, as in the other word tables here: ReadWord
// casts the place it finds to the enum, and Keep uses the enum as the index. "piano" at place 1
// reads as KeyLayout(1); a reordered table would give files already written another meaning.
const char* const kKeyLayouts[] = {"letters", "piano"};
const char* const kMiddleC = "Keyboard/middleC";
const char* const kLanguage = "Keyboard/noteLanguage";
const char* const kNamesOn[] = {"off", "c", "white", "all"};
const char* const kLanguages[] = {"english", "german", "do"};

// One of words, by its place, into value; a problem otherwise.
template <class T, size_t N>
QString ReadWord(const QSettings& ini, const char* key, const char* const (&words)[N], T& value) {
    // An absent key is no problem: the empty result leaves value at its default.
    if (!ini.contains(key)) return {};
    const QString v = ini.value(key).toString();
    QStringList all;
    for (size_t i = 0; i < N; ++i) {
        if (v == words[i]) {
            value = T(i);
            return {};
        }
        all << words[i];
    }
    // One arg call fills all three places at once, so a "%2" within the file's own text stays text
    // and is not replaced.
    return QString("%1 is \"%2\", not one of %3").arg(key, v, all.join(", "));
}
const char* const kSources = "MidiInput/sources";
const char* const kMissingTold = "MidiInput/missingTold";
const char* const kThru = "MidiInput/thru";
const char* const kOnTrack = "MidiInput/onTrackChannel";
const char* const kMarksTrackOnly = "MidiInput/marksTrackOnly";
const char* const kThroughParts = "MidiInput/throughSplit";
const char* const kX = "Window/x";
const char* const kY = "Window/y";
const char* const kKeysWidth = "Keyboard/width";
const char* const kKeysHeight = "Keyboard/height";

const char* const kSourceKinds[] = {"JACK:", "ALSA:", "PipeWire:"};
const char* const kPartsMode = "Parts/mode";
const char* const kPartsModes[] = {"off", "split", "layer"};
const char* const kSplit = "Parts/split";
const char* const kSecondChannel = "Parts/channel";
const char* const kSecondProgram = "Parts/program";
const char* const kSecondBankMsb = "Parts/bankMsb";
const char* const kSecondBankLsb = "Parts/bankLsb";
const char* const kSecondOctave = "Parts/octave";
const char* const kLatch = "Keyboard/latch";

// A key's value as the file has it, read into value; a problem otherwise.
QString ReadBool(const QSettings& ini, const char* key, bool& value) {
    if (!ini.contains(key)) return {};
    const QString v = ini.value(key).toString();
    // The match is exact: "True" or "1" is a problem, and value is left alone.
    if (v != "true" && v != "false") return QString("%1 is \"%2\", not true or false").arg(key, v);
    value = v == "true";
    return {};
}

QString ReadInt(const QSettings& ini, const char* key, int low, int high, int& value) {
    if (!ini.contains(key)) return {};
    const QString v = ini.value(key).toString();
    bool number = false;
    const int n = v.toInt(&number);
    // toInt gives 0 for text and for overflow, and 0 lies within several of the ranges, so number
    // has to be tested too. Both limits are allowed values.
    if (!number || n < low || n > high) return QString("%1 is \"%2\", not a number from %3 to %4").arg(key, v).arg(low).arg(high);
    value = n;
    return {};
}

// Every kept key into setup. A value that cannot be used keeps its
// default and is named in problems; the rest is used.
void Parse(const QSettings& ini, KeptValues& s, QStringList& problems) {
    // Drops the empty string the readers return on success, so their results can be passed in
    // directly.
    auto note = [&](const QString& problem) {
        if (!problem.isEmpty()) problems << problem;
    };
    // Paths go through the locale's 8-bit encoding, and Keep turns them back the same way; the
    // source names below use UTF-8 instead.
    for (auto [key, value] : {std::pair{kSoundfont, &s.soundfont}, std::pair{kSoundfontFolder, &s.soundfontFolder},
                              std::pair{kTakeFolder, &s.takeFolder}})
        if (ini.contains(key)) *value = ini.value(key).toString().toLocal8Bit().toStdString();
    note(ReadBool(ini, kPerformance, s.performance));
    note(ReadInt(ini, kVelocity, 1, 127, s.velocity));
    note(ReadBool(ini, kByHeight, s.velocityByHeight));
    note(ReadBool(ini, kComputerKeyboard, s.computerKeyboard));
    note(ReadWord(ini, kNames, kNamesOn, s.naming.keys));
    note(ReadBool(ini, kSoundingLine, s.soundingLine));
    note(ReadBool(ini, kMarkPlayed, s.markPlayed));
    note(ReadWord(ini, kKeyLayout, kKeyLayouts, s.keyLayout));
    note(ReadInt(ini, kMiddleC, 3, 5, s.naming.middleC));
    note(ReadWord(ini, kLanguage, kLanguages, s.naming.language));
    // Read into a copy first, because a number within 1 to 128 may still be no keyboard size.
    if (int keys = s.keys; ini.contains(kKeys)) {
        note(ReadInt(ini, kKeys, 1, 128, keys));
        // A value ReadInt refused leaves keys at the default, so the second test keeps it from
        // being noted twice: 300 gets the range message alone, while 50 passes the range and gets
        // the list of sizes.
        if (KeyRange::OfKeys(keys))
            s.keys = keys;
        else if (keys != s.keys)
            note(QString("%1 is \"%2\", not 25, 37, 48, 49, 61, 76 or 88").arg(kKeys).arg(keys));
    }
    note(ReadWord(ini, kPartsMode, kPartsModes, s.second.mode));
    note(ReadInt(ini, kSplit, 0, 127, s.second.splitNote));
    // The file counts channels from 1 and SecondPart from 0: 10 in the file becomes 9 here, and
    // Keep adds the 1 again. The subtraction is done just for a usable value, so a bad one leaves
    // the default.
    if (int channel = s.second.channel + 1; ini.contains(kSecondChannel)) {
        const QString problem = ReadInt(ini, kSecondChannel, 1, 16, channel);
        note(problem);
        if (problem.isEmpty()) s.second.channel = channel - 1;
    }
    note(ReadInt(ini, kSecondProgram, 0, 128, s.second.program));
    note(ReadInt(ini, kSecondBankMsb, 0, 127, s.second.bankMsb));
    note(ReadInt(ini, kSecondBankLsb, 0, 127, s.second.bankLsb));
    note(ReadInt(ini, kSecondOctave, -3, 3, s.second.octaveShift));
    note(ReadBool(ini, kLatch, s.latch));
    note(ReadBool(ini, kThru, s.thru));
    note(ReadBool(ini, kOnTrack, s.inputOnTrack));
    note(ReadBool(ini, kMarksTrackOnly, s.marksTrackOnly));
    note(ReadBool(ini, kThroughParts, s.inputThroughParts));
    if (ini.contains(kSources)) {
        for (const QString& source : ini.value(kSources).toStringList()) {
            bool known = false;
            // A source needs its prefix, in this exact case, and at least one character after it:
            // "ALSA:" is refused, "ALSA:x" is taken. A refused entry costs only itself and stays
            // in the file until the sources change, when Keep replaces the whole list.
            for (const char* kind : kSourceKinds) known |= source.startsWith(kind) && source.size() > int(strlen(kind));
            if (known)
                s.inputSources.push_back(source.toStdString());
            else
                note(QString("%1 holds \"%2\", not a JACK, ALSA or PipeWire source").arg(kSources, source));
        }
    }
    for (const QString& source : ini.value(kMissingTold).toStringList()) s.missingTold.push_back(source.toStdString());
    // Half a size is no use, so one key without the other is a problem and neither is read.
    if (ini.contains(kKeysWidth) != ini.contains(kKeysHeight)) {
        note(QString("%1 and %2 go together").arg(kKeysWidth, kKeysHeight));
    } else if (ini.contains(kKeysWidth)) {
        int w = 0, h = 0;
        constexpr int kLargestKeys = 1 << 15;  // no screen is wider
        // Both are read before either is judged, so two bad values give two problems; the size is
        // set only when both are usable.
        const QString pw = ReadInt(ini, kKeysWidth, 1, kLargestKeys, w), ph = ReadInt(ini, kKeysHeight, 1, kLargestKeys, h);
        note(pw);
        note(ph);
        if (pw.isEmpty() && ph.isEmpty()) s.keyboardSize = {w, h};
    }
    if (ini.contains(kX) != ini.contains(kY)) {
        note(QString("%1 and %2 go together").arg(kX, kY));
    } else if (ini.contains(kX)) {
        int x = 0, y = 0;
        constexpr int kFar = 1 << 20;
        // Negative positions are valid: a screen can lie to the left of or above the origin.
        const QString px = ReadInt(ini, kX, -kFar, kFar, x), py = ReadInt(ini, kY, -kFar, kFar, y);
        note(px);
        note(py);
        if (px.isEmpty() && py.isEmpty()) s.position = {x, y};
    }
}

// Why the file cannot be read as it stands, empty when it can or is not
// there. Opened without blocking: a FIFO or a device there would hold the
// start for ever.
QString Refusal(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // No file there is the normal first start and no refusal; other errors, such as a denied
    // permission, are.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    // Asks about the descriptor just opened, not the path. The open follows symbolic links, so a
    // link to a regular file passes.
    const bool known = fstat(fd, &st) == 0;
    ::close(fd);
    if (!known || !S_ISREG(st.st_mode)) return "it is not a regular file";
    // Exactly kLargest, 65536 bytes, is still accepted.
    if (st.st_size > KeptSetup::kLargest) return QString("it is larger than %1 KiB").arg(KeptSetup::kLargest / 1024);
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

// Starts from fresh defaults each time. An empty path or a file that is not there returns them
// without a report.
KeptValues KeptSetup::Read() {
    KeptValues s;
    damaged_ = refused_ = false;
    if (!path_.isEmpty()) {
        const QString refusal = Refusal(path_);
        if (!refusal.isEmpty()) {
            refused_ = true;
            report_("the kept setup " + path_.toStdString() + " cannot be read (" + refusal.toStdString() +
                    "); QUINEL starts from the defaults and keeps nothing this run, to leave it as it is");
        } else if (QFileInfo::exists(path_)) {
            QSettings ini(path_, QSettings::IniFormat);
            QStringList problems;
            // Parsed before the status is looked at, so that the usable values of a partly broken
            // file still count.
            Parse(ini, s, problems);
            // Lines that are not settings give way at the first change; what
            // could be read stays.
            const bool broken = ini.status() != QSettings::NoError;
            // Content without a single key, such as a file of nothing but comments, counts as
            // damaged; a file of zero bytes does not.
            const bool empty = ini.allKeys().isEmpty() && QFileInfo(path_).size() > 0;
            if (broken || empty) problems.prepend(broken ? "it is not a settings file" : "it holds no settings");
            damaged_ = broken || empty;
            if (damaged_)
                report_("the kept setup " + path_.toStdString() + " cannot be read in full (" +
                        problems.join("; ").toStdString() +
                        "); QUINEL starts from the defaults for the rest and leaves the file as it is until you "
                        "change something");
            else if (!problems.isEmpty())
                report_("the kept setup " + path_.toStdString() + " has values QUINEL cannot use (" +
                        problems.join("; ").toStdString() +
                        "); those start from the defaults and stay in the file as they are until you change them");
        }
    }
    // Set on every path, refusal included. A value Parse could not use is here as its default:
    // with 200 in the file for the velocity, seen_ holds 127, so Keep leaves the 200 alone until
    // the velocity differs from 127.
    seen_ = s;
    return s;
}

void KeptSetup::Keep(const KeptValues& now) {
    if (path_.isEmpty() || refused_ || now == seen_) return;
    // A window manager moves the window as it places it: no reason to
    // overwrite a file that could not be read.
    if (damaged_) {
        // seen_ with the two fields the program changes by itself taken from now: if that equals
        // now, nothing else changed. seen_ stays as it was on this return, so both fields are
        // still written along with the next other change.
        KeptValues placed = seen_;
        placed.position = now.position;
        placed.missingTold = now.missingTold;
        if (placed == now) return;
    }
    // It may have been replaced since it was read.
    const QString refusal = Refusal(path_);
    // A file that is gone by now is no refusal; QSettings makes a new one. Setting refused_ makes
    // later calls return at the top, so this is told once.
    if (!refusal.isEmpty()) {
        report_("cannot keep the setup in " + path_.toStdString() + " (" + refusal.toStdString() +
                "); it is left as it is, and nothing more is kept this run");
        refused_ = true;
        return;
    }
    // Loads what the file holds now, and each setValue below touches its own key, so keys without
    // a change, unusable and unknown ones too, are carried over.
    QSettings ini(path_, QSettings::IniFormat);
    if (now.soundfont != seen_.soundfont) ini.setValue(kSoundfont, QString::fromLocal8Bit(now.soundfont.c_str()));
    if (now.soundfontFolder != seen_.soundfontFolder)
        ini.setValue(kSoundfontFolder, QString::fromLocal8Bit(now.soundfontFolder.c_str()));
    if (now.takeFolder != seen_.takeFolder) ini.setValue(kTakeFolder, QString::fromLocal8Bit(now.takeFolder.c_str()));
    if (now.performance != seen_.performance) ini.setValue(kPerformance, now.performance);
    if (now.velocity != seen_.velocity) ini.setValue(kVelocity, now.velocity);
    if (now.velocityByHeight != seen_.velocityByHeight) ini.setValue(kByHeight, now.velocityByHeight);
    if (now.computerKeyboard != seen_.computerKeyboard) ini.setValue(kComputerKeyboard, now.computerKeyboard);
    if (now.keys != seen_.keys) ini.setValue(kKeys, now.keys);
    if (now.soundingLine != seen_.soundingLine) ini.setValue(kSoundingLine, now.soundingLine);
    if (now.markPlayed != seen_.markPlayed) ini.setValue(kMarkPlayed, now.markPlayed);
    if (now.keyLayout != seen_.keyLayout) ini.setValue(kKeyLayout, kKeyLayouts[int(now.keyLayout)]);
    if (now.naming.keys != seen_.naming.keys) ini.setValue(kNames, kNamesOn[int(now.naming.keys)]);
    if (now.naming.middleC != seen_.naming.middleC) ini.setValue(kMiddleC, now.naming.middleC);
    if (now.naming.language != seen_.naming.language) ini.setValue(kLanguage, kLanguages[int(now.naming.language)]);
    if (now.inputSources != seen_.inputSources) ini.setValue(kSources, ToList(now.inputSources));
    // Parse reads an absent key as an empty list, so removing it loses nothing.
    if (now.missingTold != seen_.missingTold) {
        if (now.missingTold.empty())
            ini.remove(kMissingTold);
        else
            ini.setValue(kMissingTold, ToList(now.missingTold));
    }
    if (now.second.mode != seen_.second.mode) ini.setValue(kPartsMode, kPartsModes[int(now.second.mode)]);
    if (now.second.splitNote != seen_.second.splitNote) ini.setValue(kSplit, now.second.splitNote);
    if (now.second.channel != seen_.second.channel) ini.setValue(kSecondChannel, now.second.channel + 1);
    if (now.second.program != seen_.second.program) ini.setValue(kSecondProgram, now.second.program);
    if (now.second.bankMsb != seen_.second.bankMsb) ini.setValue(kSecondBankMsb, now.second.bankMsb);
    if (now.second.bankLsb != seen_.second.bankLsb) ini.setValue(kSecondBankLsb, now.second.bankLsb);
    if (now.second.octaveShift != seen_.second.octaveShift) ini.setValue(kSecondOctave, now.second.octaveShift);
    if (now.latch != seen_.latch) ini.setValue(kLatch, now.latch);
    if (now.thru != seen_.thru) ini.setValue(kThru, now.thru);
    if (now.inputOnTrack != seen_.inputOnTrack) ini.setValue(kOnTrack, now.inputOnTrack);
    if (now.marksTrackOnly != seen_.marksTrackOnly) ini.setValue(kMarksTrackOnly, now.marksTrackOnly);
    if (now.inputThroughParts != seen_.inputThroughParts) ini.setValue(kThroughParts, now.inputThroughParts);
    // The two keys are written or removed as a pair, since Parse refuses one without the other.
    if (now.keyboardSize != seen_.keyboardSize) {
        if (now.keyboardSize) {
            ini.setValue(kKeysWidth, now.keyboardSize->first);
            ini.setValue(kKeysHeight, now.keyboardSize->second);
        } else {
            ini.remove(kKeysWidth);
            ini.remove(kKeysHeight);
        }
    }
    // Unlike the size, a position that is not set now leaves the kept one in the file.
    if (now.position && now.position != seen_.position) {
        ini.setValue(kX, now.position->first);
        ini.setValue(kY, now.position->second);
    }
    // QSettings writes through a temporary file renamed over the old one.
    ini.sync();
    // A damaged file may leave a format error in the status from its loading, so only an access
    // error counts as a failed write.
    if (ini.status() == QSettings::AccessError) {
        if (!writeFailed_)
            report_("cannot keep the setup in " + path_.toStdString() + ": the file or its folder cannot be written");
        // seen_ is not moved forward, so the same differences are found again at the next call.
        writeFailed_ = true;
        return;  // tried again with the next change
    }
    // Cleared on success, so a later failure is reported anew.
    writeFailed_ = false;
    damaged_ = false;
    seen_ = now;
}
