#ifndef TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENTHOST_H
#define TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENTHOST_H

class QString;
class QWidget;

// What the environment page needs of the main window that hosts it. The main window implements
// it; the page never sees the window's other controls.
class TEnvironmentHost {
public:
    // Puts page into the main window's page control at index; helpText is shown in the help
    // label while the page is the current one.
    virtual void AddPage(QWidget* page, const QString& caption, int index, const QString& helpText) = 0;
    virtual bool IsCurrentPage(const QWidget* page) const = 0;
    // Status panel 0 is the general one.
    virtual void SetStatusText(int panel, const QString& text) = 0;
    // CBAutoSDP: services are asked for during the name requests.
    virtual bool AutoQueryServices() const = 0;
    // ENameOfSlave shows the master-mode target's name.
    virtual void ShowTargetName(const QString& text) = 0;
    // The adapter is being searched (at the start or after it was lost): the port is the
    // search's, and what on the page sends frames is off. The window calls
    // TEnvironment::AdapterSearchChanged when a search begins or ends.
    virtual bool AdapterSearchRunning() const = 0;

protected:
    ~TEnvironmentHost() = default;
};

#endif
