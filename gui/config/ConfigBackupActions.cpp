#include "gui/config/ConfigBackupActions.h"

#include "core/common/PrivateFile.h"
#include "core/config/ConfigBackup.h"
#include "core/config/ConfigBlock.h"
#include "core/config/ParameterWalk.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/FileDialog.h"
#include "gui/base/MessageBox.h"
#include "gui/config/TConfigSync.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kFilter = QString::fromUtf8("Konfigurationssicherung (*.ini)");
const QString kBackupCaption = QString::fromUtf8("Konfiguration sichern");
const QString kRestoreCaption = QString::fromUtf8("Konfiguration wiederherstellen");

// The blocks of a type 1 adapter come within this time of the request.
constexpr unsigned kBlocksWaitMs = 3000;

// The configuration's frames, taken from the receiver while a backup or restore reads and
// writes. Requests and pauses are the program's: the same walk and waits as its read and
// apply, as steps of the configuration exchange; only the answers land here instead of (or, for
// the read-back, as well as) the windows. It lives as long as its job.
class TCaptureSession final : public TConfigCapture {
public:
    TCaptureSession(TConfigSync& sync, const TAdapterConfig& identity)
        : sync_(sync), adapter_(sync.Session()), identity_(identity) {
        sync_.SetCapture(this);
    }
    ~TCaptureSession() { Release(); }
    TCaptureSession(const TCaptureSession&) = delete;
    TCaptureSession& operator=(const TCaptureSession&) = delete;

    // The frames go back to the windows.
    void Release() {
        if (std::exchange(installed_, false))
            sync_.SetCapture(nullptr);
    }

    // Queues the read of what the adapter holds; Result() has it once the steps have run.
    void QueueRead(TConfigExchange& exchange, bool showInWindows) {
        showInWindows_ = showInWindows;
        read_ = false;
        if (identity_.type == 2) {
            exchange.Then([this](TConfigExchange&) { parameters_.clear(); });
            exchange.WalkReads(GeneralReadOrder());
            exchange.WalkReads(SerialReadOrder());
            exchange.Then([this](TConfigExchange&) { read_ = !ApplicationTerminating(); });
            return;
        }
        if (identity_.type != 1)
            return;
        exchange.Send([this] {
            block_.clear();
            blockExt_.clear();
            adapter_.Frames().ReadConfig(); // the router asks for the extended block behind it
        });
        exchange.Await([this] { return BlocksArrived(); }, kBlocksWaitMs);
        exchange.Then([this](TConfigExchange&) { read_ = BlocksArrived(); });
    }

    // What the read found, when it ran to its end; the identity's fields and the configuration.
    bool Result(TAdapterConfig& config) {
        if (!read_)
            return false;
        config = identity_;
        config.parameters = std::move(parameters_);
        config.block = block_;
        config.blockExt = blockExt_;
        return true;
    }

    // Queues the write of a backup's configuration.
    void QueueWrite(TConfigExchange& exchange, std::shared_ptr<const TAdapterConfig> config) {
        showInWindows_ = false;
        if (config->type == 2) {
            const TParameterSource source = [config](std::uint16_t id) -> std::optional<TParameterValue> {
                const auto it = config->parameters.find(id);
                return it == config->parameters.end() ? std::nullopt : std::optional(it->second);
            };
            exchange.WalkWrites(GeneralWriteOrder(), source);
            exchange.Then([source](TConfigExchange& exchange) {
                if (ApplicationTerminating())
                    return;
                exchange.Pause(kSerialWritePauseMs);
                exchange.WalkWrites(SerialWriteOrder(), source);
            });
            return;
        }
        // The blocks go out byte for byte as the backup holds them, in the order and with the
        // pauses of the program's apply.
        TConfigRecord record;
        record.StoreConfigBlock(config->block.data(), config->block.size());
        TConfigWrite write;
        write.localNameUtf8 = record.LocalNameUtf8();
        std::copy_n(config->block.begin(), std::min(config->block.size(), write.block.size()),
                    write.block.begin());
        if (WritesExtendedBlock(*config)) {
            write.extBlock.emplace();
            std::copy_n(config->blockExt.begin(), std::min(config->blockExt.size(), write.extBlock->size()),
                        write.extBlock->begin());
        }
        QueueConfigWrite(exchange, adapter_.Frames(), std::move(write));
    }

    // TConfigCapture.
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        // Laid into its full size as the program's record takes it: what is missing reads as zero.
        block_.assign(kConfigBlockSize, 0);
        std::copy_n(payload, std::min(length, kConfigBlockSize), block_.begin());
        sync_.CheckExchange();
    }
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        blockExt_.assign(kConfigBlockExtSize, 0);
        std::copy_n(payload, std::min(length, kConfigBlockExtSize), blockExt_.begin());
        sync_.CheckExchange();
    }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        // A refused value is asked for again, as the program's apply does.
        const TParameterReply reply = DecodeParameterReply(payload, length);
        if (SetConfirmNeedsReread(reply))
            sync_.RequestParameterAgain(reply.id);
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        StoreParameterReply(DecodeParameterReply(payload, length), parameters_);
    }
    bool ShowsInWindows() const override { return showInWindows_; }

private:
    bool BlocksArrived() const { return !block_.empty() && !blockExt_.empty(); }

    TConfigSync& sync_;
    TAdapterSession& adapter_;
    TAdapterConfig identity_;
    bool installed_ = true;
    bool showInWindows_ = false;
    bool read_ = false;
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

void BackupConfiguration(TConfigSync& sync, QWidget* parent, const TAdapterConfig& identity,
                         bool unappliedEdits) {
    if (sync.TransferRunning() || (identity.type != 1 && identity.type != 2))
        return;
    const QString path = FileDialog(parent, {FileDialogKind::Save, kBackupCaption, kFilter, "ini"});
    // A transfer that began while the dialog was open goes first: nothing is read then.
    if (path.isEmpty() || !sync.BeginJob())
        return;
    const auto session = std::make_shared<TCaptureSession>(sync, identity);
    session->QueueRead(sync.Exchange(), false);
    sync.StartJob([session, path, unappliedEdits](bool) {
        session->Release();
        if (ApplicationTerminating())
            return;
        TAdapterConfig config;
        // A read cut short (the adapter went away) saves nothing, as one the adapter left unanswered.
        if (!session->Result(config)) {
            MessageBox(QString::fromUtf8("Der Adapter hat seine Konfiguration nicht vollständig gesendet. "
                                         "Es wurde nichts gesichert."),
                       kBackupCaption, MbButtons::Ok, MbIcon::Error);
            return;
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
        QString message =
            QString::fromUtf8("Die Konfiguration des Adapters wurde in %1 gesichert.\n\n"
                              "Die Datei enthält die PIN des Adapters: nur Sie können sie lesen. "
                              "Bewahren Sie sie entsprechend auf.")
                .arg(Name(path));
        if (unappliedEdits)
            message +=
                QString::fromUtf8("\n\nGesichert wurde, was der Adapter hält. Ihre noch nicht übernommenen "
                                  "Änderungen sind nicht in der Datei; sie bleiben in den Fenstern.");
        MessageBox(message, kBackupCaption, MbButtons::Ok, MbIcon::Information);
    });
}

namespace {

// What the read-back after a restore found, told the user.
void ReportRestore(const TAdapterConfig& backup, const TAdapterConfig& found, const QString& path,
                   const QStringList& notes) {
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
}

} // namespace

void RestoreConfiguration(TConfigSync& sync, QWidget* parent, const TAdapterConfig& identity,
                          bool unappliedEdits, std::function<void()> written) {
    if (sync.TransferRunning() || (identity.type != 1 && identity.type != 2))
        return;
    const QString path = FileDialog(parent, {FileDialogKind::Open, kRestoreCaption, kFilter, "ini"});
    if (path.isEmpty())
        return;
    std::string text;
    QString error;
    if (!ReadTextFile(path, text, error)) {
        MessageBox(QString::fromUtf8("Die Datei %1 konnte nicht gelesen werden: %2").arg(path, error),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return;
    }
    auto backup = std::make_shared<TAdapterConfig>();
    std::string why;
    const bool parsed = ParseBackup(text, *backup, why);
    std::fill(text.begin(), text.end(), '\0'); // it holds the PIN
    if (!parsed) {
        MessageBox(QString::fromUtf8("Die Datei %1 ist beschädigt oder keine Konfigurationssicherung. "
                                     "Es wurde nichts geschrieben.\n\n(%2)")
                       .arg(Name(path), FromUtf8(why)),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return;
    }
    if (!BackupFitsAdapter(*backup, identity.type, why)) {
        MessageBox(QString::fromUtf8("Die Datei %1 sichert einen Adapter vom Typ %2, dieser Adapter ist vom "
                                     "Typ %3. Die Konfiguration der beiden ist verschieden aufgebaut. Es "
                                     "wurde nichts geschrieben.")
                       .arg(Name(path))
                       .arg(backup->type)
                       .arg(identity.type),
                   kRestoreCaption, MbButtons::Ok, MbIcon::Error);
        return;
    }
    if (unappliedEdits &&
        MessageBox(QString::fromUtf8("Ihre noch nicht übernommenen Änderungen gehen verloren: die Fenster "
                                     "zeigen danach, was der Adapter hält. Konfiguration aus %1 "
                                     "wiederherstellen?")
                       .arg(Name(path)),
                   kRestoreCaption, MbButtons::YesNo, MbIcon::Question) != MbResult::Yes)
        return;

    QStringList notes;
    if (identity.address)
        for (const std::string& note : ApplyCloneRule(*backup, *identity.address))
            notes << FromUtf8(note);

    // A transfer that began while the questions were open goes first: nothing is written then.
    if (!sync.BeginJob())
        return;
    const auto session = std::make_shared<TCaptureSession>(sync, identity);
    const auto wrote = std::make_shared<bool>(false);
    session->QueueWrite(sync.Exchange(), backup);
    sync.Exchange().Then([session, wrote](TConfigExchange& exchange) {
        *wrote = true;
        if (ApplicationTerminating())
            return;
        // The read-back fills the windows: afterwards they show what the adapter holds.
        session->QueueRead(exchange, true);
    });
    sync.StartJob([session, wrote, backup, path, notes, written = std::move(written)](bool) {
        session->Release();
        if (!*wrote) {
            // The adapter went away before the whole configuration was out: the user hears so.
            if (!ApplicationTerminating())
                MessageBox(
                    QString::fromUtf8("Die Verbindung zum Adapter ging verloren, bevor die Konfiguration "
                                      "aus %1 ganz geschrieben war. Stellen Sie sie wieder her, sobald der "
                                      "Adapter zurück ist.")
                        .arg(Name(path)),
                    kRestoreCaption, MbButtons::Ok, MbIcon::Error);
            return;
        }
        if (written)
            written();
        if (ApplicationTerminating())
            return;
        TAdapterConfig found;
        if (!session->Result(found)) {
            MessageBox(
                QString::fromUtf8("Die Konfiguration aus %1 wurde geschrieben, aber der Adapter hat sie "
                                  "nicht vollständig zurückgesendet: sie ist nicht geprüft.")
                    .arg(Name(path)),
                kRestoreCaption, MbButtons::Ok, MbIcon::Warning);
            return;
        }
        ReportRestore(*backup, found, path, notes);
    });
}
