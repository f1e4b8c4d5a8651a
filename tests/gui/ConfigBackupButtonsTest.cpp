// The settings page's backup and restore buttons: their file dialogs, the refusals before
// anything is written, the messages, the file only its owner may read, and windows that keep
// the user's unapplied edits through a backup.
#include "tests/support/FormsTestSupport.h"

#include "core/config/ConfigBackup.h"
#include "core/wire/TlFrames.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "tests/support/SessionForm.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

struct TWindows {
    TWindows() {
        form->GPTimer()->stop();
        rs232 = std::make_unique<TFRS232Settings>(form.Sync(), form.get());
        at = std::make_unique<TFATSettings>(form.Sync(), form.get());
        form->SetMainWindowTexts();
        form->show();
    }
    template <typename T> T* Control(const char* name) { return form->findChild<T*>(name); }
    QPushButton* Button(const char* name) { return Control<QPushButton>(name); }

    TSessionForm form;
    std::unique_ptr<TFRS232Settings> rs232;
    std::unique_ptr<TFATSettings> at;
};

// A backup of a type 2 adapter with a PIN whose digits must never be shown.
TAdapterConfig Type2Backup() {
    TAdapterConfig c;
    c.type = 2;
    c.identity = "Orvel_Elektron Tessarlink Revision 2.1";
    c.version = 0x02010000;
    const std::string name("Lager 7\0", 8);
    c.parameters = {{LOCAL_NAME, {0, std::vector<std::uint8_t>(name.begin(), name.end())}},
                    {PIN, {0, {'8', '4', '7', '2'}}},
                    {MASTER_MODE, {1, {}}},
                    {RS232_BAUD_RATE, {kBaudRateCode1200, {}}}};
    return c;
}

QString WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

} // namespace

class ConfigBackupButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sandbox_.Valid() && dir_.isValid()); }

    void theButtonsSitOnTheSettingsPage() {
        TWindows w;
        QCOMPARE(w.Button("BBackup")->text(), QString::fromUtf8("Sichern…"));
        QCOMPARE(w.Button("BRestore")->text(), QString::fromUtf8("Wiederherstellen…"));
        QWidget* page = w.Control<QWidget>("TSSettings");
        QVERIFY(page->isAncestorOf(w.Button("BBackup")) && page->isAncestorOf(w.Button("BRestore")));
    }

    // A cancelled dialog, a damaged file, a file of the other adapter type and a "No" to losing
    // unapplied edits: a box says why (the cancel needs none), and not one frame goes out.
    void restoreRefusesBeforeAnythingIsWritten() {
        std::string damaged = FormatBackup(Type2Backup());
        damaged.replace(damaged.find("baud_rate = 1200"), 16, "baud_rate = 1201");
        TAdapterConfig type1;
        type1.type = 1;
        type1.block.assign(kConfigBlockSize, 0);
        type1.blockExt.assign(kConfigBlockExtSize, 0);
        const QString good = WriteFile(dir_, "good.ini", FormatBackup(Type2Backup()));

        const struct {
            const char* name;
            QString file;
            bool edits;
            const char* says;
        } cases[] = {
            {"dialog cancelled", QString(), false, nullptr},
            {"damaged", WriteFile(dir_, "damaged.ini", damaged), false, "beschädigt"},
            {"not a backup at all", WriteFile(dir_, "text.ini", "Hallo\n"), false, "beschädigt"},
            {"other adapter type", WriteFile(dir_, "type1.ini", FormatBackup(type1)), false, "vom Typ 1"},
            {"missing file", dir_.filePath("gone.ini"), false, "nicht gelesen"},
            {"unapplied edits kept", good, true, "gehen verloren"},
        };
        for (const auto& c : cases) {
            TWindows w;
            TAdapterKind kind(w.form.Session(), 2);
            TFrameRecorder sent(w.form.Session());
            TScriptedUser user;
            if (!c.file.isEmpty())
                user.fileAnswers.push_back(c.file);
            if (c.edits)
                w.Control<QLineEdit>("ELocalName")->setText("Werkbank");
            w.Button("BRestore")->click();
            QApplication::processEvents();
            QVERIFY2(sent.Bytes().empty(), c.name);
            QCOMPARE(user.fileDialogs.size(), std::size_t{1});
            QCOMPARE(user.fileDialogs[0].kind, FileDialogKind::Open);
            QVERIFY(user.fileDialogs[0].filter.contains("*.ini"));
            if (!c.says) {
                QVERIFY2(user.boxes.empty(), c.name);
                continue;
            }
            QCOMPARE(user.boxes.size(), std::size_t{1});
            QVERIFY2(user.boxes[0].text.contains(QString::fromUtf8(c.says)), qPrintable(user.boxes[0].text));
            if (c.edits) {
                QCOMPARE(user.boxes[0].buttons, MbButtons::YesNo);
                QCOMPARE(w.Control<QLineEdit>("ELocalName")->text(), QString("Werkbank"));
            }
        }
    }

    // The backup reads what the adapter holds and leaves the windows alone: the edit stays,
    // Apply stays enabled, and a parameter the adapter refuses disables no control.
    void backupLeavesTheEditsAndMakesAPrivateFile() {
        TWindows w;
        TAdapterKind kind(w.form.Session(), 2);
        TFrameRecorder sent(w.form.Session()); // refuses every get
        TScriptedUser user;
        w.Control<QLineEdit>("ELocalName")->setText("Werkbank");
        QVERIFY(w.Button("BApply")->isEnabled());
        const QString path = dir_.filePath("backup");
        user.fileAnswers.push_back(path);
        w.Button("BBackup")->click();
        // The read runs in the event loop; every get is refused at once.
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.Sync().TransferRunning(), 30000);

        QCOMPARE(user.fileDialogs.size(), std::size_t{1});
        QCOMPARE(user.fileDialogs[0].kind, FileDialogKind::Save);
        QVERIFY(user.fileDialogs[0].filter.contains("*.ini"));
        QCOMPARE(user.fileDialogs[0].defaultSuffix, QString("ini"));
        QVERIFY(!sent.Types().empty());
        for (std::uint16_t type : sent.Types())
            QCOMPARE(type, std::uint16_t{TL_PARAMETER_GET});
        QCOMPARE(w.Control<QLineEdit>("ELocalName")->text(), QString("Werkbank"));
        QVERIFY(w.Button("BApply")->isEnabled());
        QVERIFY(w.Control<QCheckBox>("CBConOnDtr")->isEnabled());

        const QFileInfo info(path);
        QVERIFY(info.exists());
#ifndef Q_OS_WIN
        // Windows keeps no such bits: the file's access list is checked in the core's unit test
        // (Qt cannot read one under Wine).
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                       QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
#endif
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TAdapterConfig parsed;
        std::string error;
        QVERIFY2(ParseBackup(file.readAll().toStdString(), parsed, error), error.c_str());
        QCOMPARE(int(parsed.type), 2);
        // Told once that the file holds the PIN, and that the edits are not in it.
        QCOMPARE(user.boxes.size(), std::size_t{1});
        QVERIFY(user.boxes[0].text.contains("PIN"));
        QVERIFY(user.boxes[0].text.contains(QString::fromUtf8("nicht übernommenen")));
        QVERIFY(QDir(dir_.path()).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
    }

    // The adapter goes away while the backup reads: nothing is saved, and the user hears so
    // instead of getting a file with part of the configuration.
    void aBackupCutShortSavesNothing() {
        TWindows w;
        TAdapterKind kind(w.form.Session(), 2);
        TFrameRecorder sent(w.form.Session());
        TScriptedUser user;
        const QString path = dir_.filePath("cut-short.ini");
        user.fileAnswers.push_back(path);
        // The link is lost after the third request, as the main window reports it.
        QTimer cut;
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (sent.Types().size() < 3)
                return;
            QVERIFY(w.form.Sync().TransferRunning());
            w.form.Sync().AbortTransfer();
            cut.stop();
        });
        cut.start(0);
        w.Button("BBackup")->click();
        QTRY_VERIFY(!cut.isActive());
        QVERIFY(!w.form.Sync().TransferRunning());
        QCOMPARE(user.boxes.size(), std::size_t{1});
        QVERIFY2(user.boxes[0].text.contains(QString::fromUtf8("nichts gesichert")),
                 qPrintable(user.boxes[0].text));
        QCOMPARE(user.boxes[0].icon, MbIcon::Error);
        QVERIFY(!QFile::exists(path));
    }

    void backupDialogCancelledDoesNothing() {
        TWindows w;
        TAdapterKind kind(w.form.Session(), 2);
        TFrameRecorder sent(w.form.Session());
        TScriptedUser user;
        w.Button("BBackup")->click();
        QCOMPARE(user.fileDialogs.size(), std::size_t{1});
        QVERIFY(sent.Bytes().empty());
        QVERIFY(user.boxes.empty());
    }

    // This fake adapter confirms every set and refuses every get: the restore writes, the
    // read-back finds nothing, and the box names every difference, the PIN without its value.
    void aFailedVerificationNamesEveryDifferenceButNeverThePin() {
        TWindows w;
        TAdapterKind kind(w.form.Session(), 2);
        TFrameRecorder sent(w.form.Session());
        TScriptedUser user;
        user.fileAnswers.push_back(WriteFile(dir_, "restore.ini", FormatBackup(Type2Backup())));
        w.Button("BRestore")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.Sync().TransferRunning(), 30000);
        QVERIFY(!sent.Types().empty());
        QCOMPARE(sent.Types().front(), std::uint16_t{TL_PARAMETER_SET});
        QCOMPARE(user.boxes.size(), std::size_t{1});
        const QString text = user.boxes[0].text;
        for (const char* key : {"local_name", "master_mode", "baud_rate"})
            QVERIFY2(text.contains(QString(key) + ": geschrieben"), qPrintable(text));
        QVERIFY2(text.contains("pin: weicht ab"), qPrintable(text));
        QVERIFY(!text.contains("8472"));
        // The file holds no value for most settings: the box says they were left alone.
        QVERIFY2(text.contains(QString::fromUtf8("keinen Wert für")) && text.contains("parity") &&
                     text.contains("stop_bits"),
                 qPrintable(text));
        QCOMPARE(user.boxes[0].icon, MbIcon::Warning);
        QVERIFY(!w.Button("BApply")->isEnabled());
    }

private:
    TSettingsSandbox sandbox_;
    QTemporaryDir dir_;
};

QTEST_MAIN(ConfigBackupButtonsTest)
#include "ConfigBackupButtonsTest.moc"
