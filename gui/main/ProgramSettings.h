#ifndef TESSARLINK_GUI_MAIN_PROGRAMSETTINGS_H
#define TESSARLINK_GUI_MAIN_PROGRAMSETTINGS_H

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>

class QSettings;

// The program's own settings: window placements, the help texts switch and automatic service
// queries. They live in QSettings("Tavrix", "Kalvora") (the current user's registry on
// Windows, an INI file elsewhere): one group per window, every value a decimal string.
// Read once when the adapter search starts, written when the main window closes.
// GUI thread only.

// A window's placement as stored: frame position and size.
struct TWindowPlacement {
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;

    bool operator==(const TWindowPlacement&) const = default;
};

// A window's frame position and client size, both ways, so that a placement saved and restored
// stays where it was. A place whose title bar would be on no screen puts the window wholly on
// the primary screen instead.
TWindowPlacement PlacementOfWindow(const QWidget& window);
void PlaceWindow(QWidget& window, const TWindowPlacement& placement);

// Windows placed by the settings besides the main window. One not registered keeps the
// placement that was read, and that placement is what gets saved for it.
enum class TPlacedWindow { SDP, SDP2, TestCon };
class TPlacedWindows {
public:
    TPlacedWindows();

    // The window placed as which from now on; nullptr lets it go.
    void Register(TPlacedWindow which, QWidget* window);
    TWindowPlacement PlacementOf(TPlacedWindow which) const;

    // Reads the placements and places the registered windows.
    void Read(QSettings& settings);
    // Writes what is kept of them.
    void Write(QSettings& settings) const;

private:
    struct TState {
        QPointer<QWidget> window;
        TWindowPlacement placement;
    };
    TState& StateOf(TPlacedWindow which) { return states_[static_cast<std::size_t>(which)]; }
    const TState& StateOf(TPlacedWindow which) const { return states_[static_cast<std::size_t>(which)]; }
    void Restore(QSettings& settings, TPlacedWindow which, const QString& section,
                 const TWindowPlacement& defaults);

    std::array<TState, 3> states_;
};

// Reads WinTop, WinLeft, WinWidth, WinHeight of section; a value missing, not a number or out
// of bounds (top 0-1200, left 0-1500, width 50-1500, height 50-1200) gives its default.
TWindowPlacement ReadWindowPlacement(QSettings& settings, const QString& section,
                                     const TWindowPlacement& defaults);
void RestoreWindowPlacement(QWidget& window, const QString& section, int defaultTop, int defaultLeft,
                            int defaultWidth, int defaultHeight);
void SaveWindowPlacement(const QWidget& window, const QString& section);

// The main window's part of the settings.
struct TProgramSettings {
    TWindowPlacement mainWindow;
    bool helpTexts = false; // CBDummDoedelMode
    bool autoSdp = true;    // CBAutoSDP
};

// Reads every setting and places the registered windows; the main window applies what is
// returned.
TProgramSettings LoadProgramSettings(TPlacedWindows& windows);
// Writes the main window's settings and the placements of the other windows.
void SaveProgramSettings(const TPlacedWindows& windows, const TProgramSettings& settings);

#endif
