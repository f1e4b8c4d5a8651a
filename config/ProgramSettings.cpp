/*
 * Keeps the program's window placements and two switches in QSettings, one group per window, with
 * every number stored as a decimal string. LoadProgramSettings reads the two discovery windows and
 * the test window into a static table of three slots, moves any window already registered for a
 * slot, and returns the main window's placement with the switches. SaveProgramSettings writes them
 * back, taking each registered window's live geometry through PlacementOf. A window registered
 * before loading is moved at once; a slot with no window keeps the placement read, and that
 * placement is what gets saved.
 */
#include "config/ProgramSettings.h"

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <array>
#include <optional>

namespace {

const QString kMainWin = "MainWin";
const QString kSDPWin = "SDPWin";
const QString kSDPWin2 = "SDPWin2";
const QString kTestCon = "TestCon";
const QString kSettingsWin = "SettingsWin";

// Fields in TWindowPlacement order: top, left, width, height.
constexpr TWindowPlacement kMainWinDefaults{0, 0, 562, 467};
constexpr TWindowPlacement kSDPWinDefaults{0, 0, 274, 214};
constexpr TWindowPlacement kSDPWin2Defaults{0, 0, 274, 237};

struct TBounds {
    int low;
    int high;
};
// Inclusive ranges; a stored value outside one gives that field's default, and the other three
// fields are unaffected.
constexpr TBounds kTopBounds{0, 1200};
constexpr TBounds kLeftBounds{0, 1500};
constexpr TBounds kWidthBounds{50, 1500};
constexpr TBounds kHeightBounds{50, 1200};

struct TPlacedWindowState {
    QPointer<QWidget> window;
    TWindowPlacement placement;
};

// The slot index is the TPlacedWindow value (SDP 0, SDP2 1, TestCon 2), so the initialiser order
// must follow the enum. QPointer becomes null when its widget is destroyed, so a closed window
// falls back to the stored placement.
std::array<TPlacedWindowState, 3>& PlacedWindows() {
    static std::array<TPlacedWindowState, 3> windows{{
        {nullptr, kSDPWinDefaults},
        {nullptr, kSDPWin2Defaults},
        {nullptr, TWindowPlacement{}},
    }};
    return windows;
}

TPlacedWindowState& StateOf(TPlacedWindow which) {
    return PlacedWindows()[static_cast<std::size_t>(which)];
}

// Section "MainWin" with "WinTop" gives "MainWin/WinTop", the group/key path QSettings uses.
QString Key(const QString& section, const char* name) {
    return section + '/' + QLatin1String(name);
}

// A decimal number as stored; none when the value is missing or not a number.
std::optional<int> ReadNumber(QSettings& settings, const QString& section, const char* name) {
    // A missing key gives an invalid QVariant; that case is the same as a value that is not a
    // number.
    const QVariant value = settings.value(Key(section, name));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    // Trimmed first, so " 42 " reads as 42; "42px" or an empty string fails and yields no number.
    const int number = value.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

int ReadInteger(QSettings& settings, const QString& section, const char* name, int fallback) {
    return ReadNumber(settings, section, name).value_or(fallback);
}

int ReadBounded(QSettings& settings, const QString& section, const char* name, int fallback, TBounds bounds) {
    const std::optional<int> number = ReadNumber(settings, section, name);
    // With kWidthBounds, a stored WinWidth of 30 gives the default, for instance 274 for the first
    // discovery window; 50 and 1500 are both still accepted.
    return number && *number >= bounds.low && *number <= bounds.high ? *number : fallback;
}

void WriteInteger(QSettings& settings, const QString& section, const char* name, int value) {
    settings.setValue(Key(section, name), QString::number(value));
}

void WritePlacement(QSettings& settings, const QString& section, const TWindowPlacement& placement) {
    WriteInteger(settings, section, "WinTop", placement.top);
    WriteInteger(settings, section, "WinLeft", placement.left);
    WriteInteger(settings, section, "WinWidth", placement.width);
    WriteInteger(settings, section, "WinHeight", placement.height);
}

// The placement is stored even with no window registered, so a later save writes it back
// unchanged.
void RestorePlacement(QSettings& settings, TPlacedWindow which, const QString& section,
                      const TWindowPlacement& defaults) {
    TPlacedWindowState& state = StateOf(which);
    state.placement = ReadWindowPlacement(settings, section, defaults);
    if (state.window)
        PlaceWindow(*state.window, state.placement);
}

} // namespace

TWindowPlacement PlacementOfWindow(const QWidget& window) {
    // move() and x()/y() both work on the frame position, so saving and restoring a window keeps
    // where it sits.
    return TWindowPlacement{window.y(), window.x(), window.width(), window.height()};
}

void PlaceWindow(QWidget& window, const TWindowPlacement& placement) {
    window.move(placement.left, placement.top);
    window.resize(placement.width, placement.height);
}

void RegisterPlacedWindow(TPlacedWindow which, QWidget* window) {
    StateOf(which).window = window;
}

TWindowPlacement PlacementOf(TPlacedWindow which) {
    const TPlacedWindowState& state = StateOf(which);
    if (!state.window)
        return state.placement;
    TWindowPlacement placement = PlacementOfWindow(*state.window);
    // Only top and left are written for the test window, so these zeros never reach the settings.
    if (which == TPlacedWindow::TestCon) {
        // Only its position is kept.
        placement.width = 0;
        placement.height = 0;
    }
    return placement;
}

TWindowPlacement ReadWindowPlacement(QSettings& settings, const QString& section,
                                     const TWindowPlacement& defaults) {
    return TWindowPlacement{
        ReadBounded(settings, section, "WinTop", defaults.top, kTopBounds),
        ReadBounded(settings, section, "WinLeft", defaults.left, kLeftBounds),
        ReadBounded(settings, section, "WinWidth", defaults.width, kWidthBounds),
        ReadBounded(settings, section, "WinHeight", defaults.height, kHeightBounds),
    };
}

void RestoreWindowPlacement(QWidget& window, const QString& section, int defaultTop, int defaultLeft,
                            int defaultWidth, int defaultHeight) {
    QSettings settings("Tavrix", "Kalvora");
    PlaceWindow(window,
                ReadWindowPlacement(settings, section,
                                    TWindowPlacement{defaultTop, defaultLeft, defaultWidth, defaultHeight}));
}

void SaveWindowPlacement(const QWidget& window, const QString& section) {
    QSettings settings("Tavrix", "Kalvora");
    WritePlacement(settings, section, PlacementOfWindow(window));
}

TProgramSettings LoadProgramSettings() {
    QSettings settings("Tavrix", "Kalvora");

    RestorePlacement(settings, TPlacedWindow::SDP, kSDPWin, kSDPWinDefaults);
    RestorePlacement(settings, TPlacedWindow::SDP2, kSDPWin2, kSDPWin2Defaults);

    // The test window's position is taken as stored, without bounds.
    TPlacedWindowState& testCon = StateOf(TPlacedWindow::TestCon);
    // Without bounds, a negative or off-screen position is restored as it was stored.
    testCon.placement.top = ReadInteger(settings, kTestCon, "WinTop", 0);
    testCon.placement.left = ReadInteger(settings, kTestCon, "WinLeft", 0);
    if (testCon.window)
        testCon.window->move(testCon.placement.left, testCon.placement.top);

    TProgramSettings program;
    // Any stored number other than 0 turns the help texts on; a missing or unreadable value leaves
    // them off.
    program.helpTexts = ReadInteger(settings, kSettingsWin, "DummDoedelMode", 0) != 0;
    program.mainWindow = ReadWindowPlacement(settings, kMainWin, kMainWinDefaults);
    // A missing or unreadable AutoSDP leaves automatic service queries on.
    program.autoSdp = ReadInteger(settings, kMainWin, "AutoSDP", 1) != 0;
    return program;
}

void SaveProgramSettings(const TProgramSettings& program) {
    QSettings settings("Tavrix", "Kalvora");

    // The main window's placement comes from the caller, not from a registered slot.
    WritePlacement(settings, kMainWin, program.mainWindow);
    WriteInteger(settings, kMainWin, "AutoSDP", program.autoSdp ? 1 : 0);
    WritePlacement(settings, kSDPWin, PlacementOf(TPlacedWindow::SDP));
    // The second discovery window's placement is read but never written back.
    const TWindowPlacement testCon = PlacementOf(TPlacedWindow::TestCon);
    WriteInteger(settings, kTestCon, "WinTop", testCon.top);
    WriteInteger(settings, kTestCon, "WinLeft", testCon.left);
    WriteInteger(settings, kSettingsWin, "DummDoedelMode", program.helpTexts ? 1 : 0);
}
