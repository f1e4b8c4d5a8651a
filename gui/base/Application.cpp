/*
 * Holds the program-wide ending flag that link threads poll, names the application for its
 * settings, installs the toolkit's German texts and builds the link hooks the GUI answers.
 * InstallToolkitTranslations and WatchApplicationQuit need the application object and do nothing
 * without one.
 */
#include "gui/base/Application.h"

#include "gui/base/MessageBox.h"
#include "link/LinkHooks.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <atomic>

namespace {
std::atomic<bool> terminating{false};
}

bool ApplicationTerminating() {
    return terminating.load();
}

void TerminateApplication() {
    terminating = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void ResetApplicationTerminating() {
    terminating = false;
}

void SetApplicationNames() {
    QCoreApplication::setOrganizationName("Tavrix");
    QCoreApplication::setApplicationName("Kalvora");
}

void InstallToolkitTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Parented to the application, so it lives as long as the program; it is deleted at once if
    // nothing loads.
    auto* translator = new QTranslator(app);
#ifdef TESSARLINK_EMBEDDED_TRANSLATIONS
    // Built in where the platform has no translations folder of Qt's (Windows).
    Q_INIT_RESOURCE(translations);
    const QString folder = QStringLiteral(":/translations");
#else
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    // Loads the German qtbase catalogue from that folder; if none is found, the toolkit's texts
    // stay English.
    if (translator->load("qtbase_de", folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void WatchApplicationQuit() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { terminating = true; });
}

TLinkHooks GuiLinkHooks() {
    TLinkHooks hooks;
    // Port errors can come from the reader thread: the box is always posted.
    hooks.showError = [](const std::string& text, const std::string& caption) {
        PostMessageBox(QString::fromStdString(text), QString::fromStdString(caption));
    };
    return hooks;
}
