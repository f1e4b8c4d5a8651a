#include "gui/main/ProgramSettings.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

const QString kMainWin = "MainWin";
const QString kSDPWin = "SDPWin";
const QString kSDPWin2 = "SDPWin2";
const QString kTestCon = "TestCon";
const QString kSettingsWin = "SettingsWin";

constexpr TWindowPlacement kMainWinDefaults{0, 0, 562, 467};
constexpr TWindowPlacement kSDPWinDefaults{0, 0, 274, 214};
constexpr TWindowPlacement kSDPWin2Defaults{0, 0, 274, 237};

struct TBounds {
    int low;
    int high;
};
constexpr TBounds kTopBounds{0, 1200};
constexpr TBounds kLeftBounds{0, 1500};
constexpr TBounds kWidthBounds{50, 1500};
constexpr TBounds kHeightBounds{50, 1200};

QString Key(const QString& section, const char* name) {
    return section + '/' + QLatin1String(name);
}

// A decimal number as stored; none when the value is missing or not a number.
std::optional<int> ReadNumber(QSettings& settings, const QString& section, const char* name) {
    const QVariant value = settings.value(Key(section, name));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

int ReadInteger(QSettings& settings, const QString& section, const char* name, int fallback) {
    return ReadNumber(settings, section, name).value_or(fallback);
}

int ReadBounded(QSettings& settings, const QString& section, const char* name, int fallback, TBounds bounds) {
    const std::optional<int> number = ReadNumber(settings, section, name);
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

// How much of the top edge must lie on a screen for the title bar to be grabbed.
constexpr int kReachableTitle = 48;

bool TopEdgeReachable(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (frame.top() < area.top() || frame.top() > area.bottom())
            continue;
        const int overlap = std::min(frame.right(), area.right()) - std::max(frame.left(), area.left()) + 1;
        if (overlap >= std::min(kReachableTitle, frame.width()))
            return true;
    }
    return false;
}

// A place whose title bar is on no screen (a screen that has gone, a first run under a panel)
// becomes one wholly on the primary screen.
QPoint ReachablePosition(const QWidget& window, QPoint framePosition) {
    QSize frameSize = window.frameGeometry().size();
    if (frameSize.isEmpty())
        frameSize = window.size();
    const QRect frame(framePosition, frameSize);
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary || TopEdgeReachable(frame))
        return framePosition;
    const QRect area = primary->availableGeometry();
    return QPoint(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
                  std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
}

// Puts the window's frame, not its client area, at position: that is what pos() reports and
// what is saved. QWidget::move() on a window already shown counts the frame only once the
// window manager has reported it; right after the window appears it would put the client area
// there, and each run would move the window up by its title bar.
void MoveFrameTo(QWidget& window, QPoint position) {
    // A fixed-size dialog takes its size from its layout when it is shown; that resize would
    // place it by its client area again. It takes its size now.
    if (QLayout* layout = window.layout())
        layout->activate();
    position = ReachablePosition(window, position);
    QWindow* handle = window.isWindow() && window.testAttribute(Qt::WA_WState_Created) ? window.windowHandle()
                                                                                         : nullptr;
    if (handle)
        handle->setFramePosition(position);
    else
        window.move(position);
}

} // namespace

TWindowPlacement PlacementOfWindow(const QWidget& window) {
    return TWindowPlacement{window.y(), window.x(), window.width(), window.height()};
}

void PlaceWindow(QWidget& window, const TWindowPlacement& placement) {
    // The size first: resizing a shown window places it by its client area again.
    window.resize(placement.width, placement.height);
    MoveFrameTo(window, QPoint(placement.left, placement.top));
}

TPlacedWindows::TPlacedWindows()
    : states_{{
          {nullptr, kSDPWinDefaults},
          {nullptr, kSDPWin2Defaults},
          {nullptr, TWindowPlacement{}},
      }} {}

void TPlacedWindows::Register(TPlacedWindow which, QWidget* window) {
    StateOf(which).window = window;
}

TWindowPlacement TPlacedWindows::PlacementOf(TPlacedWindow which) const {
    const TState& state = StateOf(which);
    if (!state.window)
        return state.placement;
    TWindowPlacement placement = PlacementOfWindow(*state.window);
    if (which == TPlacedWindow::TestCon) {
        // Only its position is kept.
        placement.width = 0;
        placement.height = 0;
    }
    return placement;
}

void TPlacedWindows::Restore(QSettings& settings, TPlacedWindow which, const QString& section,
                             const TWindowPlacement& defaults) {
    TState& state = StateOf(which);
    state.placement = ReadWindowPlacement(settings, section, defaults);
    if (state.window)
        PlaceWindow(*state.window, state.placement);
}

void TPlacedWindows::Read(QSettings& settings) {
    Restore(settings, TPlacedWindow::SDP, kSDPWin, kSDPWinDefaults);
    Restore(settings, TPlacedWindow::SDP2, kSDPWin2, kSDPWin2Defaults);

    // The test window's position is taken as stored, without bounds.
    TState& testCon = StateOf(TPlacedWindow::TestCon);
    testCon.placement.top = ReadInteger(settings, kTestCon, "WinTop", 0);
    testCon.placement.left = ReadInteger(settings, kTestCon, "WinLeft", 0);
    if (testCon.window)
        MoveFrameTo(*testCon.window, QPoint(testCon.placement.left, testCon.placement.top));
}

void TPlacedWindows::Write(QSettings& settings) const {
    WritePlacement(settings, kSDPWin, PlacementOf(TPlacedWindow::SDP));
    // The second discovery window's placement is read but never written back.
    const TWindowPlacement testCon = PlacementOf(TPlacedWindow::TestCon);
    WriteInteger(settings, kTestCon, "WinTop", testCon.top);
    WriteInteger(settings, kTestCon, "WinLeft", testCon.left);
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

TProgramSettings LoadProgramSettings(TPlacedWindows& windows) {
    QSettings settings("Tavrix", "Kalvora");

    windows.Read(settings);

    TProgramSettings program;
    program.helpTexts = ReadInteger(settings, kSettingsWin, "DummDoedelMode", 0) != 0;
    program.mainWindow = ReadWindowPlacement(settings, kMainWin, kMainWinDefaults);
    program.autoSdp = ReadInteger(settings, kMainWin, "AutoSDP", 1) != 0;
    return program;
}

void SaveProgramSettings(const TPlacedWindows& windows, const TProgramSettings& program) {
    QSettings settings("Tavrix", "Kalvora");

    WritePlacement(settings, kMainWin, program.mainWindow);
    WriteInteger(settings, kMainWin, "AutoSDP", program.autoSdp ? 1 : 0);
    windows.Write(settings);
    WriteInteger(settings, kSettingsWin, "DummDoedelMode", program.helpTexts ? 1 : 0);
}
