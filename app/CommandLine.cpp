/*
 * Turns argv into a filled CommandLineChoices, or into an exit status that ends the run. Qt's
 * joined options are taken out first; the rest is parsed against both our options and Qt's, so
 * that a mistyped option is an error while Qt's own pass. Help and version are answered before the
 * values are looked at. Then the values are checked one after the other, and the first bad one
 * prints a line to stderr and gives 2. So choices may be half filled when a status comes back, and
 * counts only when the result is empty.
 */
#include "CommandLine.h"

#include "NoteNames.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

#include "KeyboardGeometry.h"
#include "Texts.h"

namespace {

// The options QGuiApplication and QApplication take themselves.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                                       "geometry", "qwindowgeometry", "qwindowicon", "qwindowtitle", "style",
                                       "stylesheet", "session", "name", "title", "icon", "visual", "dialogs"};
// An option in the wrong list would shift the parse: a flag among those above would swallow the
// next word, and a value option down here would leave its value as a positional argument, to be
// taken for a soundfont.
const char* const kQtFlagOptions[] = {"reverse", "sync", "nograb", "dograb", "testability", "widgetcount"};
// Qt's options written with their value after "=" only.
const char* const kQtJoinedOptions[] = {"qmljsdebugger="};

// The arguments for our parser: all but Qt's joined options, which are Qt's
// to take and not ours to judge.
QStringList ParsedArguments(int argc, char** argv) {
    QStringList args;
    // argv[0] goes along, since the parser takes the first entry for the program's name and skips
    // it.
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // One dash or two is cut off before the comparison. A word without a dash gives an empty
        // string, which matches no prefix, so a file of that name stays an argument.
        const QString word = arg.startsWith("--") ? arg.mid(2) : arg.startsWith("-") ? arg.mid(1) : QString();
        bool joined = false;
        for (const char* o : kQtJoinedOptions) joined |= word.startsWith(QLatin1String(o));
        if (!joined) args << arg;
    }
    return args;
}

// Qt's own options, known to the parser so that it lets them through, and
// left out of our help.
void AddQtOptions(QCommandLineParser& parser) {
    for (const char* name : kQtValueOptions) {
        QCommandLineOption o(name, "", "value");
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption o(name);
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
}


// Our options.
struct Options {
    // Help and version are plain options here: the parser only notes them, and HandleCommandLine
    // prints and picks the status.
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Show the version and exit."};
    // Mind the member names: keys is --computer-keyboard, while --keys is range.
    QCommandLineOption keys{"computer-keyboard", "Play from the computer keyboard: the letter drawn on a key plays it."};
    QCommandLineOption soundfont{"soundfont", "Play FILE (.sf2 or .sf3) on the built-in synthesizer.", "FILE"};
    QCommandLineOption velocity{"velocity", "Play every note at velocity N, 1 to 127, for this run (if not given: the kept velocity, or 127).", "N"};
    QCommandLineOption byHeight{"velocity-by-height",
                                "A click plays softer the higher up the key it lands; the bottom plays the velocity."};
    QCommandLineOption range{"keys",
                             "Show N piano keys for this run: 25, 37, 49 or 61 (C to C), 48 (four octaves), 76 (E "
                             "to G) or 88 (A to C) (if not given: the kept keys, or 48).",
                             "N"};
    QCommandLineOption layout{"key-layout",
                              "Play from the computer keyboard by LAYOUT: letters (as drawn on the keys) or piano "
                              "(two rows shaped like a piano's: Z S X D C ... and Q 2 W 3 E ...).",
                              "LAYOUT"};
    QCommandLineOption names{"note-names", "Name the C keys (middle C is C4), or the keys the kept setup names."};
    QCommandLineOption performance{"performance",
                                   "Show the performance controls: velocity, Sustain and pitch bend, with "
                                   "Panpot and Moduration acting as they move."};
    // Read with values(), which gives each NAME in order; value(), used for the others, gives only
    // the last one when an option is repeated.
    QCommandLineOption midiIn{"midi-in",
                              "Connect the MIDI input to each source whose name contains NAME (JACK, ALSA or "
                              "PipeWire); may be given more than once.",
                              "NAME"};
    QCommandLineOption device{"device",
                              "Open, at start, the first output whose name contains NAME, instead of the "
                              "built-in synthesizer.",
                              "NAME"};
    QCommandLineOption split{"split",
                             "Split the keys at NOTE (a number 0 to 127, or a name: C4 is 60, F#3): the keys from it "
                             "up play the Track's part, those below it the second part.",
                             "NOTE"};
    QCommandLineOption layer{"layer", "Every key plays both the Track's part and the second part."};
    QCommandLineOption secondChannel{"second-channel", "The second part's channel, 1 to 16.", "N"};
    QCommandLineOption secondProgram{"second-program", "The second part's program, 0 to 127.", "P"};
    QCommandLineOption latch{"latch", "A key you release keeps sounding until you press it again."};
    QCommandLineOption fresh{"fresh", "Start from the defaults, and keep nothing of this run: neither its setup nor a take not saved."};
    void AddTo(QCommandLineParser& parser) const {
        // An option missing from this list is unknown to the parser, and giving it ends in status
        // 2. The order here is the order in the help.
        for (const auto* o :
             {&help, &version, &keys, &soundfont, &velocity, &byHeight, &range, &layout, &names, &performance, &midiIn, &device,
              &split, &layer, &secondChannel, &secondProgram, &latch, &fresh})
            parser.addOption(*o);
    }
};

// --velocity's value into velocity; false, with one line, when it is not 1..127.
bool TakeVelocity(const QString& given, std::optional<int>& velocity) {
    bool number = false;
    // toInt clears number for empty text, for "12x" and for what overflows an int, so those are
    // refused like 0 or 128. velocity is written only on success.
    const int v = given.toInt(&number);
    if (!number || v < 1 || v > 127) {
        std::fprintf(stderr, "quinel: --velocity takes a whole number from 1 to 127, not \"%s\"\n", qPrintable(given));
        return false;
    }
    velocity = v;
    return true;
}

// --keys's value into keys; false, with one line, when it is no range we have.
bool TakeKeys(const QString& given, std::optional<int>& keys) {
    bool number = false;
    const int n = given.toInt(&number);
    // OfKeys decides what is accepted; the list in the message is text of its own and has to be
    // kept in step with it.
    if (!number || !KeyRange::OfKeys(n)) {
        std::fprintf(stderr, "quinel: --keys takes 25, 37, 48, 49, 61, 76 or 88, not \"%s\"\n", qPrintable(given));
        return false;
    }
    keys = n;
    return true;
}

// A whole number from low to high in given, into value; false, with one line naming option.
bool TakeNumber(const char* option, const QString& given, int low, int high, std::optional<int>& value) {
    // Both ends count as inside: with 1 and 16, "16" passes and "17" is refused, leaving value as
    // it was.
    bool number = false;
    const int n = given.toInt(&number);
    if (!number || n < low || n > high) {
        std::fprintf(stderr, "quinel: %s takes a whole number from %d to %d, not \"%s\"\n", option, low, high,
                     qPrintable(given));
        return false;
    }
    value = n;
    return true;
}

}  // namespace

// argv is only read, so Qt's options are still in it for the application object. Pass choices
// fresh: an option not given leaves its optional untouched, and --midi-in names are added to those
// already there.
std::optional<int> HandleCommandLine(int argc, char** argv, CommandLineChoices& choices) {
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription("QUINEL, a soft MIDI keyboard with a built-in synthesizer.\n"
                                     "Environment: QUINEL_SOUNDFONT, QUINEL_AUDIO (see quinel(1)).");
    const Options o;
    o.AddTo(parser);
    parser.addPositionalArgument("FILE", "A soundfont to play, as --soundfont FILE.", "[FILE]");
    AddQtOptions(parser);
    // parse() reports an error by its result, where process() would print it and exit by itself.
    if (!parser.parse(ParsedArguments(argc, argv))) {
        std::fprintf(stderr, "quinel: %s (try --help)\n", qPrintable(parser.errorText()));
        return 2;
    }
    // One file, as a desktop's "Open with" passes it: the soundfont to play.
    const QStringList files = parser.positionalArguments();
    const bool named = parser.isSet(o.soundfont);
    // A file alone may come once, and none beside --soundfont: "a.sf2 b.sf2" and "--soundfont
    // a.sf2 b.sf2" both stop at b.sf2. This and the parse error come before --help, so a wrong
    // argument wins over it.
    if (files.size() > (named ? 0 : 1)) {
        std::fprintf(stderr, "quinel: unexpected argument \"%s\" (try --help)\n", qPrintable(files.last()));
        return 2;
    }
    if (parser.isSet(o.help)) {
        // Without an application object Qt cannot name the program itself.
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", texts::kAppName)), stdout);
        return 0;
    }
    if (parser.isSet(o.version)) {
        std::printf("%s %s\n", texts::kAppName, texts::kVersion);
        return 0;
    }
    if (parser.isSet(o.velocity) && !TakeVelocity(parser.value(o.velocity), choices.velocity)) return 2;
    choices.velocityByHeight = parser.isSet(o.byHeight);
    if (parser.isSet(o.range) && !TakeKeys(parser.value(o.range), choices.keys)) return 2;
    choices.noteNames = parser.isSet(o.names);
    // The words are compared exactly, capitals included. Without the option keyLayout stays as it
    // was, empty in fresh choices, which tells "not given" from letters.
    if (parser.isSet(o.layout)) {
        const QString l = parser.value(o.layout);
        if (l != "piano" && l != "letters") {
            std::fprintf(stderr, "quinel: --key-layout takes piano or letters, not \"%s\"\n", qPrintable(l));
            return 2;
        }
        choices.keyLayout = l == "piano" ? KeyLayout::Piano : KeyLayout::Letters;
    }
    choices.performance = parser.isSet(o.performance);
    choices.computerKeyboard = parser.isSet(o.keys);
    for (const QString& name : parser.values(o.midiIn)) choices.midiIn.push_back(name.toStdString());
    choices.device = parser.value(o.device).toStdString();
    choices.fresh = parser.isSet(o.fresh);
    // Both set partsMode, so without this check the later one below would quietly win.
    if (parser.isSet(o.split) && parser.isSet(o.layer)) {
        std::fprintf(stderr, "quinel: --split and --layer: give one or the other\n");
        return 2;
    }
    if (parser.isSet(o.split)) {
        const auto note = ParseNote(parser.value(o.split).toStdString());
        if (!note) {
            std::fprintf(stderr, "quinel: --split takes a note, 0 to 127 or a name such as C4 or F#3, not \"%s\"\n",
                         qPrintable(parser.value(o.split)));
            return 2;
        }
        choices.partsMode = SecondPart::Mode::Split;
        choices.splitNote = *note;
    }
    if (parser.isSet(o.layer)) choices.partsMode = SecondPart::Mode::Layer;
    if (parser.isSet(o.secondChannel)) {
        // Checked as the user counts, then lowered by one: 10 is stored as 9, and a refusal still
        // names 1 to 16.
        if (!TakeNumber("--second-channel", parser.value(o.secondChannel), 1, 16, choices.secondChannel)) return 2;
        *choices.secondChannel -= 1;
    }
    if (parser.isSet(o.secondProgram) &&
        !TakeNumber("--second-program", parser.value(o.secondProgram), 0, 127, choices.secondProgram))
        return 2;
    choices.latch = parser.isSet(o.latch);
    // With no file at all, files.value(0) is an empty string and not an access past the end, so
    // the choice has an empty path and still says Argument. toLocal8Bit turns back the
    // fromLocal8Bit of ParsedArguments.
    choices.soundfont = {(named ? parser.value(o.soundfont) : files.value(0)).toLocal8Bit().toStdString(),
                         named ? SoundfontFrom::CommandLine : SoundfontFrom::Argument};
    return std::nullopt;
}
