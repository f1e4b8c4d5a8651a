// The settings page's backup and restore against the simulated adapter, for both adapter kinds:
// back up, change everything and apply, restore, and the adapter holds the backed-up
// configuration again (type 1: both blocks byte for byte), verified; a damaged file writes
// nothing.
#include "tests/support/E2eProgram.h"

#include "core/config/ConfigBackup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kTimeout = 20000;

// What the adapter holds: its parameters, or its two blocks.
struct THeld {
    // Held fills these in this order, and the defaulted == compares all three, so a change in any
    // one of them makes two snapshots differ, whichever adapter kind is simulated.
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> blockExt;
    bool operator==(const THeld&) const = default;
};

THeld Held(const TSimAdapter& sim) {
    return {sim.Parameters(), sim.ConfigBlock(), sim.ConfigBlockExt()};
}

// Counts the frames sent to the adapter that write configuration: each frame adds 1 when its type
// is one of the three write types. For example, a log with one TL_WRITE_CONFIG and two
// TL_PARAMETER_SET frames gives 3.
std::size_t Writes(const TSimAdapter& sim) {
    std::size_t writes = 0;
    for (const TSimLogEntry& frame : sim.FramesToAdapter())
        writes += frame.type == TL_WRITE_CONFIG || frame.type == TL_WRITE_CONFIG_EXT ||
                  frame.type == TL_PARAMETER_SET;
    return writes;
}

// Looks the control up by its object name in the main form; qFatal ends the run when it is
// missing, so no null pointer reaches a click.
template <typename T> T* Control(TE2eProgram& p, const char* name) {
    T* control = p.form->findChild<T*>(name);
    if (!control)
        qFatal("no control %s", name);
    return control;
}

} // namespace

class SettingsBackupTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, away from the user's own; dir_ holds the
    // backup files for every row.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
    }

    void backupChangeRestore_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("parameters") << 2;
        QTest::newRow("blocks") << 1;
    }

    void backupChangeRestore() {
        QFETCH(int, type);
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = type;
        TE2eProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        auto* name = Control<QLineEdit>(p, "ELocalName");
        // The name shows "Tessarlink" only once the startup read has reached the window, so the
        // snapshot below is taken after it.
        QTRY_COMPARE_WITH_TIMEOUT(name->text(), QString("Tessarlink"), kTimeout);
        const THeld original = Held(p.sim);

        const QString file = dir_.filePath(QString("adapter-%1.ini").arg(type));
        // The file the simulated user picks in the save dialog that the backup opens.
        p.user.fileAnswers.push_back(file);
        Control<QPushButton>(p, "BBackup")->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.user.boxes.size(), std::size_t{1}, kTimeout);
        QVERIFY(p.user.boxes.back().text.contains("PIN"));
        QVERIFY(QFile::exists(file));
        QCOMPARE(Held(p.sim), original); // a backup only reads

        // The user changes the name, the PIN, the security and the baud rate, and applies.
        name->setText(QString::fromUtf8("Anders Stra\u00DFe"));
        Control<QLineEdit>(p, "EPIN")->setText("9876");
        auto* authentication = Control<QCheckBox>(p, "CBEnforceAuthentication");
        authentication->setChecked(!authentication->isChecked());
        auto* baud = Control<QComboBox>(p, "CBBaudRate");
        // Toggles between indices 3 and 4, so the rate always differs from the current one: 3
        // becomes 4, any other index becomes 3.
        baud->setCurrentIndex(baud->currentIndex() == 3 ? 4 : 3);
        Control<QPushButton>(p, "BApply")->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        // A type 1 adapter is only checked after its block write has arrived, waiting at most 2 s.
        if (type == 1)
            QVERIFY(p.sim.WaitForFrame(TL_WRITE_CONFIG, std::chrono::seconds(2)));
        QVERIFY(!(Held(p.sim) == original));

        // A damaged file writes nothing.
        QFile damaged(dir_.filePath("damaged.ini"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // Renaming the section header leaves a file with no "[settings]" group.
        damaged.write(backup.readAll().replace("[settings]", "[setings]"));
        damaged.close();
        const THeld changed = Held(p.sim);
        const std::size_t writes = Writes(p.sim);
        p.user.fileAnswers.push_back(damaged.fileName());
        Control<QPushButton>(p, "BRestore")->click();
        // Checked without waiting: the damaged file is refused inside the click. The short wait
        // after it lets any stray write reach the simulator before the count.
        QCOMPARE(p.user.boxes.size(), std::size_t{2});
        QVERIFY(p.user.boxes.back().text.contains(QString::fromUtf8("beschädigt")));
        QTest::qWait(100);
        QCOMPARE(Writes(p.sim), writes);
        QCOMPARE(Held(p.sim), changed);

        // The restore puts back what the backup holds, verifies it and shows it.
        p.user.fileAnswers.push_back(file);
        Control<QPushButton>(p, "BRestore")->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.user.boxes.size(), std::size_t{3}, kTimeout);
        QVERIFY2(p.user.boxes.back().text.contains(QString::fromUtf8("wiederhergestellt und geprüft")),
                 qPrintable(p.user.boxes.back().text));
        QCOMPARE(p.user.boxes.back().icon, MbIcon::Information);
        const THeld restored = Held(p.sim);
        // A type 1 adapter is compared block by block, plus its name; a type 2 adapter by its
        // parameters.
        if (type == 1) {
            QCOMPARE(restored.block, original.block);
            QCOMPARE(restored.blockExt, original.blockExt);
            QCOMPARE(p.sim.LocalName(), std::string("Tessarlink"));
        } else {
            QCOMPARE(restored.parameters, original.parameters);
        }
        QCOMPARE(name->text(), QString("Tessarlink"));
        // After the restore the PIN field shows "0000", not the "9876" typed above, and Apply is
        // disabled, so no edit is left unapplied.
        QCOMPARE(Control<QLineEdit>(p, "EPIN")->text(), QString("0000"));
        QVERIFY(!Control<QPushButton>(p, "BApply")->isEnabled());
        KeepFrameLog(p.sim, type == 1 ? "backup-blocks" : "backup-parameters");
        p.End();
    }

private:
    // Shared by both rows: each row has its own adapter-N.ini, while damaged.ini is written again
    // for each row.
    QTemporaryDir dir_;
};

QTEST_MAIN(SettingsBackupTest)
#include "SettingsBackupTest.moc"
