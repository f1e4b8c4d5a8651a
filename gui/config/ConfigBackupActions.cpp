#include "gui/config/ConfigBackupActions.h"

#include "core/common/PrivateFile.h"
#include "core/config/ConfigBackup.h"
#include "core/config/ConfigBlock.h"
#include "core/config/ParameterWalk.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/FileDialog.h"
#include "gui/base/MessageBox.h"
#include "gui/config/ParameterSync.h"
#include "gui/config/TConfigReceiver.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

const QString kFilter = QString::fromUtf8("Konfigurationssicherung (*.ini)");
const QString kBackupCaption = QString::fromUtf8("Konfiguration sichern");
const QString kRestoreCaption = QString::fromUtf8("Konfiguration wiederherstellen");

// The blocks of a type 1 adapter come within this time of the request.
constexpr int kBlocksWaitMs = 3000;

// The configuration's frames, taken from the receiver while a backup or restore reads and
// writes. Requests and pauses are the program's: the same walk and waits as its read and
// apply, only the answers land here instead of (or, for the read-back, as well as) the windows.
class TCaptureSession final : public TConfigCapture, public TParameterRequests {
public:
    explicit TCaptureSession(const TAdapterConfig& identity) : identity_(identity) { SetConfigCapture(this); }
    ~TCaptureSession() { SetConfigCapture(nullptr); }
    TCaptureSession(const TCaptureSession&) = delete;
    TCaptureSession& operator=(const TCaptureSession&) = delete;

    bool Read(TAdapterConfig& config, bool showInWindows) {
        showInWindows_ = showInWindows;
        config = identity_;
        config.parameters.clear();
        config.block.clear();
        config.blockExt.clear();
        if (identity_.type == 2) {
            parameters_.clear();
            WalkParameterReads(GeneralReadOrder(), *this);
            WalkParameterReads(SerialReadOrder(), *this);
            config.parameters = std::move(parameters_);
            return !ApplicationTerminating();
        }
        if (identity_.type != 1)
            return false;
        block_.clear();
        blockExt_.clear();
        TlReadConfig(); // the router asks for the extended block behind it
        if (!WaitFor([this] { return !block_.empty() && !blockExt_.empty(); }, kBlocksWaitMs))
            return false;
        config.block = block_;
        config.blockExt = blockExt_;
        return true;
    }

    void Write(const TAdapterConfig& config) {
        showInWindows_ = false;
        if (config.type == 2) {
            const TParameterSource source = [&config](std::uint16_t id) -> std::optional<TParameterValue> {
                const auto it = config.parameters.find(id);
                return it == config.parameters.end() ? std::nullopt : std::optional(it->second);
            };
            WalkParameterWrites(GeneralWriteOrder(), *this, source);
            if (ApplicationTerminating())
                return;
            ProcessMessagesFor(kSerialWritePauseMs);
            WalkParameterWrites(SerialWriteOrder(), *this, source);
            return;
        }
        // The blocks go out byte for byte as the backup holds them, in the order and with the
        // pauses of the program's apply.
        TConfigRecord record;
        record.StoreConfigBlock(config.block.data(), config.block.size());
        TConfigWrite write;
        write.localNameUtf8 = record.LocalNameUtf8();
        std::copy_n(config.block.begin(), std::min(config.block.size(), write.block.size()),
                    write.block.begin());
        if (WritesExtendedBlock(config)) {
            write.extBlock.emplace();
            std::copy_n(config.blockExt.begin(), std::min(config.blockExt.size(), write.extBlock->size()),
                        write.extBlock->begin());
        }
        SendConfigWrite(write, ProcessMessagesFor);
        std::fill(write.block.begin(), write.block.end(), 0);
        if (write.extBlock)
            write.extBlock->fill(0);
    }

    // TParameterRequests: each request waits for its answer as the program's do.
    void Pause(unsigned milliseconds) override { ProcessMessagesFor(milliseconds); }
    void Get(std::uint16_t id) override {
        if (ParameterAnswerCounted(id))
            ++pending_;
        TlParameterGet(id);
        WaitForAnswers();
    }
    void SetByte(std::uint16_t id, std::uint8_t value) override {
        ++pending_;
        TlParameterSetByte(id, value);
        WaitForAnswers();
    }
    void SetWord(std::uint16_t id, std::uint16_t value) override {
        ++pending_;
        TlParameterSetWord(id, value);
        WaitForAnswers();
    }
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override {
        ++pending_;
        TlParameterSetText(id, bytes, count);
        WaitForAnswers();
    }
    bool Stopping() const override { return ApplicationTerminating(); }

    // TConfigCapture.
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        // Laid into its full size as the program's record takes it: what is missing reads as zero.
        block_.assign(kConfigBlockSize, 0);
        std::copy_n(payload, std::min(length, kConfigBlockSize), block_.begin());
        Arrived();
    }
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        blockExt_.assign(kConfigBlockExtSize, 0);
        std::copy_n(payload, std::min(length, kConfigBlockExtSize), blockExt_.begin());
        Arrived();
    }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        AnswerArrived();
        // A refused value is asked for again, as the program's apply does.
        const TParameterReply reply = DecodeParameterReply(payload, length);
        if (SetConfirmNeedsReread(reply))
            Get(reply.id);
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        AnswerArrived();
        StoreParameterReply(DecodeParameterReply(payload, length), parameters_);
    }
    bool ShowsInWindows() const override { return showInWindows_; }

private:
    void AnswerArrived() {
        if (pending_ > 0)
            --pending_;
        Arrived();
    }
    void Arrived() {
        if (wait_)
            wait_->quit();
    }

    // Handles the GUI's messages until condition holds, at most milliseconds.
    bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(milliseconds);
        while (!condition() && deadline.isActive() && !ApplicationTerminating()) {
            QEventLoop loop;
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            QEventLoop* outer = std::exchange(wait_, &loop);
            const int ran = loop.exec();
            wait_ = outer;
            if (ran == -1)
                break; // the program is ending: no event loop runs any more
        }
        return condition();
    }

    // The program's wait for an answer: polls of kParameterPollMs, written off after
    // kParameterMaxPolls of them; an answer ends it at once.
    void WaitForAnswers() {
        for (int polls = 0; pending_ > 0; ++polls) {
            if (polls >= kParameterMaxPolls || ApplicationTerminating()) {
                --pending_; // no answer: written off
                return;
            }
            WaitFor([this] { return pending_ == 0; }, static_cast<int>(kParameterPollMs));
        }
    }

    TAdapterConfig identity_;
    bool showInWindows_ = false;
    int pending_ = 0;
    QEventLoop* wait_ = nullptr;
    std::map<std::uint16_t, TParameterValue> parameters_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> blockExt_;
};

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The file is created readable by its owner only from the start (a new file beside the target,
// then renamed over it), so the PIN is never readable by others, not even for a moment.
bool WriteBackupFile(const QString& path, const std::string& text, QString& error) {
#ifdef _WIN32
    const TPrivateFileWrite result = WritePrivateFile(path.toStdWString(), text);
    if (!result)
        error = QString::fromLocal8Bit(std::strerror(result.error)); // Qt's text takes a Windows error code
#else
    const TPrivateFileWrite result = WritePrivateFile(QFile::encodeName(path).toStdString(), text);
    if (!result)
        error = qt_error_string(result.error); // in QFile's words
#endif
    return static_cast<bool>(result);
}

bool ReadTextFile(const QString& path, std::string& text, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

QString Name(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

void BackupConfiguration(QWidget* parent, const TAdapterConfig& identity, bool unappliedEdits) {
    if (ConfigTransferRunning() || (identity.type != 1 && identity.type != 2))
        return;
    const QString path = FileDialog(parent, {FileDialogKind::Save, kBackupCaption, kFilter, "ini"});
    if (path.isEmpty())
        return;
    TAdapterConfig config;
    {
        const TConfigTransfer transfer;
        if (!transfer.Started())
            return;
        TCaptureSession session(identity);
        if (!session.Read(config, false)) {
            if (!ApplicationTerminating())
                MessageBox(
                    QString::fromUtf8("Der Adapter hat seine Konfiguration nicht vollständig gesendet. "
                                      "Es wurde nichts gesichert."),
                    kBackupCaption, MbButtons::Ok, MbIcon::Error);
            return;
        }
    }
    std::string text = FormatBackup(config);
    QString error;
    const bool written = WriteBackupFile(path, text, error);
    std::fill(text.begin(), text.end(), '\0'); // it holds the PIN
    if (!written) {
        MessageBox(QString::fromUtf8("Die Datei %1 konnte nicht geschrieben werden: %2").arg(path, error),
                   kBackupCaption, MbButtons::Ok, MbIcon::Error);
        return;
    }
    QString message = QString::fromUtf8("Die Konfiguration des Adapters wurde in %1 gesichert.\n\n"
                                        "Die Datei enthält die PIN des Adapters: nur Sie können sie lesen. "
                                        "Bewahren Sie sie entsprechend auf.")
                          .arg(Name(path));
    if (unappliedEdits)
        message +=
            QString::fromUtf8("\n\nGesichert wurde, was der Adapter hält. Ihre noch nicht übernommenen "
                              "Änderungen sind nicht in der Datei; sie bleiben in den Fenstern.");
    MessageBox(message, kBackupCaption, MbButtons::Ok, MbIcon::Information);
}

bool RestoreConfiguration(QWidget* parent, const TAdapterConfig& identity, bool unappliedEdits) {
    if (ConfigTransferRunning() || (identity.type != 1 && identity.type != 2))
        return false;
    const QString path = FileDialog(parent, {FileDialogKind::Open, kRestoreCaption, kFilter, "ini"});
    if (path.isEmpty())
        return false;
    std::string text;
    QString error;
    if (!ReadTextFile(path, text, error)) {
        MessageBox(QString::fromUtf8("Die Datei %1 konnte nicht gelesen werden: %2").arg(path, error),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return false;
    }
    TAdapterConfig backup;
    std::string why;
    const bool parsed = ParseBackup(text, backup, why);
    std::fill(text.begin(), text.end(), '\0'); // it holds the PIN
    if (!parsed) {
        MessageBox(QString::fromUtf8("Die Datei %1 ist beschädigt oder keine Konfigurationssicherung. "
                                     "Es wurde nichts geschrieben.\n\n(%2)")
                       .arg(Name(path), FromUtf8(why)),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return false;
    }
    if (!BackupFitsAdapter(backup, identity.type, why)) {
        MessageBox(QString::fromUtf8("Die Datei %1 sichert einen Adapter vom Typ %2, dieser Adapter ist vom "
                                     "Typ %3. Die Konfiguration der beiden ist verschieden aufgebaut. Es "
                                     "wurde nichts geschrieben.")
                       .arg(Name(path))
                       .arg(backup.type)
                       .arg(identity.type),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return false;
    }
    if (unappliedEdits &&
        MessageBox(QString::fromUtf8("Ihre noch nicht übernommenen Änderungen gehen verloren: die Fenster "
                                     "zeigen danach, was der Adapter hält. Konfiguration aus %1 "
                                     "wiederherstellen?")
                       .arg(Name(path)),
                   kRestoreCaption, MbButtons::YesNo, MbIcon::Question) != MbResult::Yes)
        return false;

    QStringList notes;
    if (identity.address)
        for (const std::string& note : ApplyCloneRule(backup, *identity.address))
            notes << FromUtf8(note);

    TAdapterConfig found;
    bool readBack = false;
    {
        const TConfigTransfer transfer;
        if (!transfer.Started())
            return false;
        TCaptureSession session(identity);
        session.Write(backup);
        if (ApplicationTerminating())
            return true;
        // The read-back fills the windows: afterwards they show what the adapter holds.
        readBack = session.Read(found, true);
    }
    if (ApplicationTerminating())
        return true;
    if (!readBack) {
        MessageBox(QString::fromUtf8("Die Konfiguration aus %1 wurde geschrieben, aber der Adapter hat sie "
                                     "nicht vollständig zurückgesendet: sie ist nicht geprüft.")
                       .arg(Name(path)),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Warning);
        return true;
    }
    const std::vector<TDifference> differences = CompareConfigs(backup, found);
    QString message;
    if (differences.empty()) {
        message = QString::fromUtf8("Die Konfiguration aus %1 wurde wiederhergestellt und geprüft: der "
                                    "Adapter hält sie.")
                      .arg(Name(path));
    } else {
        message = QString::fromUtf8("Die Konfiguration aus %1 wurde geschrieben, aber der Adapter hält "
                                    "anderes:\n")
                      .arg(Name(path));
        for (const TDifference& d : differences)
            // A secret's values are never shown.
            message += d.secret ? QString::fromUtf8("\n%1: weicht ab").arg(FromUtf8(d.what))
                                : QString::fromUtf8("\n%1: geschrieben %2, zurückgelesen %3")
                                      .arg(FromUtf8(d.what), FromUtf8(d.expected), FromUtf8(d.found));
    }
    // A file written from an adapter that kept some settings to itself holds no value for them:
    // they stay as this adapter holds them, and the message must not call them restored.
    QStringList unknown;
    for (const std::string& key : UnknownSettings(backup))
        if (!IsReadOnlySetting(backup.type, key))
            unknown << FromUtf8(key);
    if (!unknown.isEmpty())
        message += QString::fromUtf8("\n\nDie Datei enthält keinen Wert für %1; diese Einstellungen "
                                     "blieben, wie der Adapter sie hielt.")
                       .arg(unknown.join(", "));
    if (!notes.isEmpty())
        message += QString::fromUtf8("\n\nAuf einen anderen Adapter übertragen:\n") + notes.join('\n');
    MessageBox(message, kRestoreCaption, MbButtons::Ok,
               differences.empty() ? MbIcon::Information : MbIcon::Warning);
    return true;
}
