#ifndef TESSARLINK_CONFIG_PROGRAMSETTINGS_H
#define TESSARLINK_CONFIG_PROGRAMSETTINGS_H

#include <QString>

class QSettings;
class QWidget;
class TForm1;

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

// Windows placed by the settings besides the main window. One not registered keeps the
// placement that was read, and that placement is what gets saved for it.
enum class TPlacedWindow { SDP, SDP2, TestCon };
void RegisterPlacedWindow(TPlacedWindow which, QWidget* window);
TWindowPlacement PlacementOf(TPlacedWindow which);

// Reads WinTop, WinLeft, WinWidth, WinHeight of section; a value missing, not a number or out
// of bounds (top 0-1200, left 0-1500, width 50-1500, height 50-1200) gives its default.
TWindowPlacement ReadWindowPlacement(QSettings& settings, const QString& section,
                                     const TWindowPlacement& defaults);
void RestoreWindowPlacement(QWidget& window, const QString& section, int defaultTop, int defaultLeft,
                            int defaultWidth, int defaultHeight);
void SaveWindowPlacement(const QWidget& window, const QString& section);

// Placements of every window, the help texts switch (with its effect on the main window) and
// the automatic service queries.
void LoadProgramSettings(TForm1& form);
void SaveProgramSettings(const TForm1& form);

#endif
