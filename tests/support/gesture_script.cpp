/*
 * Plays gestures written as short text steps, such as "mouse press 5", and checks what they send.
 * run() parses one step, applies it to the gestures or the sound object, and returns an empty
 * string or the text of a failed check. The messages end up in port.sent, in order. runRandom()
 * feeds a script of its own with steps drawn from weighted patterns and, after each one, compares
 * the strikes and releases sent so far with what the gestures still hold.
 */
#include "gesture_script.h"

#include "computer_key_map.h"
#include "key_codes.h"
#include "key_layout.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <iterator>
#include <map>
#include <utility>

namespace {

struct KeyName
{
    const char *legend;
    int code;
};

// The keys of the two rows by their US legends, and one that plays nothing.
constexpr KeyName KeyNames[] = {
    {"Z", KeyCode::Z}, {"S", KeyCode::S}, {"X", KeyCode::X}, {"D", KeyCode::D}, {"C", KeyCode::C}, {"V", KeyCode::V},
    {"G", KeyCode::G}, {"B", KeyCode::B}, {"H", KeyCode::H}, {"N", KeyCode::N}, {"J", KeyCode::J}, {"M", KeyCode::M},
    {"comma", KeyCode::Comma}, {"L", KeyCode::L}, {"period", KeyCode::Dot}, {"semicolon", KeyCode::Semicolon},
    {"slash", KeyCode::Slash}, {"Q", KeyCode::Q}, {"2", KeyCode::Digit2}, {"W", KeyCode::W}, {"3", KeyCode::Digit3}, {"E", KeyCode::E},
    {"R", KeyCode::R}, {"5", KeyCode::Digit5}, {"T", KeyCode::T}, {"6", KeyCode::Digit6}, {"Y", KeyCode::Y}, {"7", KeyCode::Digit7},
    {"U", KeyCode::U}, {"I", KeyCode::I}, {"9", KeyCode::Digit9}, {"O", KeyCode::O}, {"0", KeyCode::Digit0}, {"P", KeyCode::P},
    {"bracketleft", KeyCode::LeftBrace}, {"equal", KeyCode::Equal}, {"bracketright", KeyCode::RightBrace},
    {"A", KeyCode::A},
};

// An unknown legend ends the test process: it is a mistake in the script, not a result to report.
int keyCode(const QString &legend)
{
    for (const KeyName &name : KeyNames)
        if (legend == QLatin1String(name.legend))
            return name.code;
    qFatal("no key named %s", qPrintable(legend));
}

struct WeightedStep
{
    int weight;
    const char *pattern;
};

// %key is a panel key or -1, %finger a finger id, %legend a computer key, %channel, %octave and
// %volume values the controls can take.
constexpr WeightedStep MouseSteps[] = {
    {1, "mouse press %key"}, {1, "mouse up"}, {5, "mouse move %key"},
    {1, "channel %channel"}, {1, "octave %octave"}, {1, "volume %volume"},
};

// The weights add up to 63, so a step for a single finger comes up 24 times in 63 and "all off"
// only once, which lets gestures pile up and overlap between full releases.
constexpr WeightedStep EverySteps[] = {
    {4, "mouse press %key"}, {4, "mouse move %key"}, {4, "mouse up"},
    {8, "finger %finger down %key"}, {12, "finger %finger move %key"}, {4, "finger %finger up"},
    {4, "key down %legend"}, {4, "key up %legend"},
    {4, "channel %channel"}, {4, "octave %octave"}, {2, "volume %volume"},
    {4, "fingers off"}, {4, "keys off"}, {1, "all off"},
};

// Six neighbouring keys of the bottom row, and two pairs that play one panel key each
// (comma and Q play key 24, L and 2 key 25).
constexpr const char *RandomLegends[] = {"Z", "S", "X", "D", "C", "V", "comma", "Q", "L", "2"};

// Walks the steps, taking each weight off the roll until it falls inside one. With MouseSteps the
// total is 10; a roll of 4 drops to 3, then 2, which is below 5 and picks the mouse move. The roll
// starts below the total, so the loop cannot run out.
template<std::size_t N>
const char *pick(QRandomGenerator &random, const WeightedStep (&steps)[N])
{
    int total = 0;
    for (const WeightedStep &step : steps)
        total += step.weight;
    int roll = random.bounded(total);
    for (const WeightedStep &step : steps) {
        if (roll < step.weight)
            return step.pattern;
        roll -= step.weight;
    }
    Q_UNREACHABLE();
}

} // namespace

GestureScript::GestureScript()
    : sound(port, ProfileFile({}))
    , gestures(sound)
{
    // Scripts count on this starting state: channel index 13, an offset of 24 (what "octave 2"
    // sets) and velocity 100.
    sound.OpenMidiOut();
    sound.CurrentChannel = 13;
    sound.ChannelOctaveOffset[13] = 24;
    sound.CurrentVelocity = 100;
}

// Only the checks "sounding", "silent" and "sent" can return a failure; a step that fits no form
// ends the process. "octave" acts on the channel current at that moment, so "channel 3" then
// "octave 1" sets the offset of index 3 to 12.
QString GestureScript::run(const QString &step)
{
    const QStringList w = step.split(QLatin1Char(' '));
    // value() gives an empty string past the end, so a short step is no out-of-range access.
    const auto is = [&w](int i, const char *word) { return w.value(i) == QLatin1String(word); };
    const auto number = [&w](int i) { return w.value(i).toInt(); };
    const auto key = [&w](int i) { return ComputerKeyMap::keyFor(keyCode(w.value(i))); };
    if (w.size() == 3 && is(0, "mouse") && is(1, "press"))
        gestures.mouse().press(number(2));
    else if (w.size() == 3 && is(0, "mouse") && is(1, "move"))
        gestures.mouse().move(number(2));
    else if (w.size() == 2 && is(0, "mouse") && is(1, "up"))
        gestures.mouse().release();
    else if (w.size() == 4 && is(0, "finger") && is(2, "down"))
        gestures.fingerDown(number(1), number(3));
    else if (w.size() == 4 && is(0, "finger") && is(2, "move"))
        gestures.fingerMove(number(1), number(3));
    else if (w.size() == 3 && is(0, "finger") && is(2, "up"))
        gestures.fingerUp(number(1));
    else if (w.size() == 3 && is(0, "key") && is(1, "down"))
        gestures.keyDown(keyCode(w[2]), key(2));
    else if (w.size() == 3 && is(0, "key") && is(1, "up"))
        gestures.keyUp(keyCode(w[2]));
    else if (step == QLatin1String("fingers off"))
        gestures.releaseFingers();
    else if (step == QLatin1String("keys off"))
        gestures.releaseKeys();
    else if (step == QLatin1String("all off"))
        gestures.releaseAll();
    else if (w.size() == 2 && is(0, "channel"))
        sound.CurrentChannel = static_cast<std::int16_t>(number(1));
    else if (w.size() == 2 && is(0, "octave"))
        sound.ChannelOctaveOffset[sound.CurrentChannel] = static_cast<std::int16_t>(12 * number(1));
    else if (w.size() == 2 && is(0, "volume"))
        sound.CurrentVelocity = static_cast<std::int16_t>(number(1));
    else if (step == QLatin1String("close"))
        sound.CloseMidiOut();
    else if (w.size() >= 2 && (is(0, "sounding") || is(0, "silent"))) {
        // Each listed key must be in the named state; the failure text gives the opposite, which
        // is what was found.
        const bool sounding = is(0, "sounding");
        for (int i = 1; i < w.size(); ++i)
            if (gestures.isSounding(number(i)) != sounding)
                return QStringLiteral("\"%1\": key %2 is %3").arg(step, w[i],
                    sounding ? QStringLiteral("silent") : QStringLiteral("sounding"));
    } else if (w.size() == 2 && is(0, "sent")) {
        // The number is the total since the script was made, not since the previous step.
        if (port.sent.size() != std::size_t(number(1)))
            return QStringLiteral("\"%1\": %2 sent").arg(step).arg(port.sent.size());
    } else
        qFatal("not a step: %s", qPrintable(step));
    return {};
}

QString GestureScript::run(const QStringList &steps)
{
    // Stops at the first failure, so later steps do not run on a state that is already wrong.
    for (const QString &step : steps) {
        const QString failure = run(step);
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}

// True when no mouse, finger or computer key gesture is in progress; runRandom() then expects
// silence.
bool GestureScript::idle() const
{
    return !gestures.mouse().isActive() && gestures.fingerCount() == 0 && gestures.heldKeyCount() == 0;
}

QString GestureScript::randomStep(QRandomGenerator &random, Mix mix)
{
    QString step =
        QString::fromLatin1(mix == Mix::Mouse ? pick(random, MouseSteps) : pick(random, EverySteps));
    // The upper bound is exclusive: -1, for no key, up to the last panel key.
    step.replace(QLatin1String("%key"), QString::number(random.bounded(-1, KeyLayout::KeyCount)));
    step.replace(QLatin1String("%finger"), QString::number(random.bounded(12)));
    step.replace(QLatin1String("%legend"),
                 QString::fromLatin1(RandomLegends[random.bounded(int(std::size(RandomLegends)))]));
    // The numbers are drawn even when the pattern has no such placeholder, so adding or reordering
    // these replacements changes what a given seed plays.
    step.replace(QLatin1String("%channel"), QString::number(random.bounded(16)));
    step.replace(QLatin1String("%octave"), QString::number(random.bounded(5)));
    // Volume 0 sends its note-ons as releases, which no count of the notes struck can pair.
    step.replace(QLatin1String("%volume"), QString::number(random.bounded(1, 128)));
    return step;
}

QString GestureScript::runRandom(quint32 seed, int steps, Mix mix)
{
    // The seed alone decides the steps, so a reported failure can be replayed with the same step
    // count and mix.
    QRandomGenerator random(seed);
    GestureScript script;
    const auto failure = [seed](int step, const QString &what) {
        return QStringLiteral("seed %1, step %2: %3").arg(seed).arg(step).arg(what);
    };
    // Counted as the messages go, so that the check after each step costs only its own sends.
    std::map<std::pair<int, int>, int> sounding;
    int outstanding = 0;
    std::size_t counted = 0;
    // One pass more than steps: the last plays "all off", so that a run also checks the final
    // release.
    for (int i = 0; i <= steps; ++i) {
        const QString step = i < steps ? randomStep(random, mix) : QStringLiteral("all off");
        // The result can be ignored, since the random patterns contain no checks.
        script.run(step);
        for (; counted < script.port.sent.size(); ++counted) {
            const MidiShortMessage m = script.port.sent[counted];
            // Keyed by status byte, which carries the channel, and note. A release is a note-on
            // with velocity 0, so it meets its strike under the same key: 9D 24 struck once goes
            // to 1, its release back to 0, and a second release to -1, which fails.
            int &count = sounding[std::make_pair(Midi::status(m), Midi::data1(m))];
            const int change = Midi::isStrike(m) ? 1 : -1;
            count += change;
            outstanding += change;
            if (count < 0)
                return failure(i, QStringLiteral("\"%1\" released a note not sounding").arg(step));
        }
        // No single count is negative here, so a total of 0 means that every note is released.
        if (script.idle() && outstanding != 0)
            return failure(i, QStringLiteral("\"%1\" left %2 notes sounding").arg(step).arg(outstanding));
        // Whatever else holds them too, the notes the mouse lists still sound.
        const NoteGesture &mouse = script.gestures.mouse();
        // A note that was never struck has no entry yet; the lookup creates one with 0, so it
        // fails as well.
        for (int e = 0; e < mouse.count(); ++e) {
            const NoteGesture::PlayedNote &played = mouse.entry(e);
            if (sounding[std::make_pair(Midi::NoteOn + played.channel, int(played.note))] == 0)
                return failure(i, QStringLiteral("\"%1\" released note %2 of channel index %3, which the "
                                                 "mouse still holds").arg(step).arg(played.note).arg(played.channel));
        }
    }
    return {};
}
