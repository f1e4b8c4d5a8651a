/*
 * Searches one serial port for the adapter. Suche opens the port, wakes and identifies the adapter
 * in SchreibePnP, applies the adapter-link profile in Set115, then sends the text handshake in
 * Authorize, closing the port on any failure or cancel. Each reading step starts one worker that
 * fills the owner's buffers and atomic flags byte by byte, while the search's thread paces itself
 * with Pause and polls those flags. JoinWorkers stops and joins the previous worker before a new
 * one starts. Cancel sets a flag and wakes any Pause, so the search fails at its next check.
 */
#include "link/TSuchePlug.h"

#include "core/common/Trace.h"
#include "link/TAsyncComm.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using std::chrono::milliseconds;

// "(", revision 1.00 in the six-bit encoding, manufacturer code and product number.
constexpr std::uint8_t kIdentifiers[][TSuchePlug::kIdentifierSize] = {
    {0x28, 0x01, 0x24, 'T', 'V', 'X', '1', '0', '1', '0'},
    {0x28, 0x01, 0x24, 'T', 'V', 'X', '1', '0', '1', '1'},
    {0x28, 0x01, 0x24, 'T', 'V', 'X', '2', '0', '0', '1'},
};

constexpr char kHandshakeRequest[] = "HRRB IOPD NVSHG";
constexpr char kHandshakeAnswer[] = "VEXO PLUG READY";
static_assert(sizeof kHandshakeRequest - 1 == TSuchePlug::kHandshakeSize);
static_assert(sizeof kHandshakeAnswer - 1 == TSuchePlug::kHandshakeSize);

void Sleep(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

} // namespace

// ---- TLesePnP ---------------------------------------------------------------------------

void TLesePnP::Read(TSuchePlug& owner, const std::atomic<bool>& stop) {
    std::uint8_t* const buffer = owner.pnp_;
    std::size_t position = 0;
    for (;;) {
        std::uint8_t byte = 0;
        const bool got = owner.ReadByte(byte);
        // A failed read means the port was closed under us: nothing more will come.
        if (stop || !got) {
            buffer[position] = 0;
            break;
        }
        if (byte >= 0x20)
            Trace("LesePnp: \"%c\"\n", byte);
        else
            Trace("LesePnp: 0x%x\n", byte);
        owner.gotChar_ = true;
        buffer[position++] = byte;
        // Updated after every byte, so PnpLength() shows the count received so far even while the
        // worker is still reading.
        owner.pnpLength_ = position;
        // A full buffer ends the read with no terminating zero and gotParen_ still false, so
        // SchreibePnP fails once its wait runs out.
        if (position >= TSuchePlug::kPnpBufferSize)
            break;
        // The terminator fits here, because the check above has already left when position reached
        // kPnpBufferSize.
        if (byte == ')') {
            buffer[position] = 0;
            owner.gotParen_ = true;
            break;
        }
    }
}

// ---- TLeseSetupRes ----------------------------------------------------------------------

void TLeseSetupRes::Read(TSuchePlug& owner, const std::atomic<bool>& stop) {
    char* const answer = owner.setupAnswer_;
    owner.setupReady_ = false;
    std::size_t position = 0;
    bool matched = true;
    for (;;) {
        std::uint8_t byte = 0;
        const bool got = owner.ReadByte(byte);
        if (stop || !got) {
            answer[position] = 0;
            break;
        }
        Trace("LeseSetupRes: \"%c\"\n", byte);
        // Only bytes before the first 'V' are skipped. After that every byte counts and there is
        // no resync, so "VEXO PLUG READX" is still read to 15 bytes but leaves matched false.
        if (position == 0 && byte != 'V') {
            Trace("   -- skipped [0x%x]\n", byte);
            continue;
        }
        answer[position] = static_cast<char>(byte);
        if (answer[position] != kHandshakeAnswer[position])
            matched = false;
        ++position;
        if (position == TSuchePlug::kHandshakeSize) {
            answer[position] = 0;
            // Set only after all fifteen bytes have arrived, so Authorize's poll never sees a
            // partial match as ready.
            owner.setupReady_ = matched;
            break;
        }
    }
}

// ---- TSuchePlug -------------------------------------------------------------------------

TSuchePlug::TSuchePlug(TAsyncComm& comm) : comm_(comm), lesePnP_(*this), leseSetupRes_(*this) {}

TSuchePlug::~TSuchePlug() {
    JoinWorkers();
}

void TSuchePlug::JoinWorkers() {
    lesePnP_.Stop();
    leseSetupRes_.Stop();
    // A worker may be about to wait when the purge comes, so purge until it has gone.
    while (lesePnP_.Running() || leseSetupRes_.Running()) {
        comm_.Purge();
        Sleep(1);
    }
    lesePnP_.Join();
    leseSetupRes_.Join();
}

bool TSuchePlug::ReadByte(std::uint8_t& byte) {
    // Any count but 1, as after a purge or close, ends the calling worker's loop.
    return comm_.ReadData(1, &byte) == 1;
}

void TSuchePlug::Cancel() {
    {
        // Setting the flag under the mutex means a Pause that has just tested the predicate cannot
        // miss the notify that follows.
        std::lock_guard lock(cancelMutex_);
        cancelled_ = true;
    }
    cancelWake_.notify_all();
}

void TSuchePlug::Pause(int milliseconds) {
    std::unique_lock lock(cancelMutex_);
    // Returns at once if the search is already cancelled; otherwise returns on Cancel or after the
    // full time.
    cancelWake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancelled_.load(); });
}

void TSuchePlug::ResetPnp() {
    std::memset(pnp_, 0, sizeof pnp_);
    pnpLength_ = 0;
    gotChar_ = false;
    gotParen_ = false;
}

bool TSuchePlug::IsKnownIdentifier(const std::uint8_t* answer) {
    // The answer must begin with an identifier's ten bytes. ResetPnp zero-fills pnp_, so a shorter
    // answer is compared against zeros.
    for (const auto& identifier : kIdentifiers) {
        if (std::memcmp(answer, identifier, kIdentifierSize) == 0)
            return true;
    }
    return false;
}

PortHandle TSuchePlug::Suche(const std::string& name) {
    Trace("TSuchePlug::Suche \"%s\"\n", name.c_str());
    const PortHandle handle = OpenPort(name.c_str());
    comm_.Attach(handle);
    comm_.Purge();
    if (handle == kInvalidPort || Cancelled()) {
        comm_.CloseHandle();
        Trace("OpenPort Failed\n");
        return kInvalidPort;
    }
    if (!SchreibePnP(handle)) {
        Trace("SchreibePnP Failed\n");
        comm_.CloseHandle();
        return kInvalidPort;
    }
    if (Cancelled()) {
        Trace("TSuchePlug::Suche cancelled\n");
        comm_.CloseHandle();
        return kInvalidPort;
    }
    if (!Set115(handle)) {
        Trace("Set115 Failed\n");
        comm_.CloseHandle();
        return kInvalidPort;
    }
    Pause(200);
    // A cancelled search never sends the handshake.
    if (Cancelled()) {
        Trace("TSuchePlug::Suche cancelled\n");
        comm_.CloseHandle();
        return kInvalidPort;
    }
    if (!Authorize(handle)) {
        Trace("Authorize Failed\n");
        comm_.CloseHandle();
        return kInvalidPort;
    }
    return handle;
}

bool TSuchePlug::SchreibePnP(PortHandle handle) {
    // Joins first so that no earlier worker writes into the buffer after ResetPnp has cleared it.
    JoinWorkers();
    ResetPnp();
    lesePnP_.Start();

    // The plug-and-play wake-up on the modem lines. A pseudo-terminal has no lines; the
    // answer then depends on the other side alone, so the results are not checked.
    PortSetModemLine(handle, TModemLine::Rts, false);
    PortSetModemLine(handle, TModemLine::Dtr, true);
    // The wake-up sequence takes five pauses of 200 ms, about one second, before gotChar_ is
    // checked.
    Pause(200);
    PortSetModemLine(handle, TModemLine::Dtr, false);
    Pause(200);
    PortSetModemLine(handle, TModemLine::Dtr, true);
    Pause(200);
    PortSetModemLine(handle, TModemLine::Rts, true);
    Pause(200);
    Pause(200);

    if (Cancelled()) {
        lesePnP_.Stop();
        return false;
    }
    // With no byte at all after the wake-up, the search fails at once and skips the longer wait
    // for ")".
    if (!gotChar_) {
        Trace("TSuchePlug::SchreibePnP: no char received\n");
        lesePnP_.Stop();
        return false;
    }
    // Waits up to 400 × 10 ms = 4 s more for the closing parenthesis, ending early on cancel.
    for (int wait = 0; wait < 400 && !gotParen_ && !Cancelled(); ++wait)
        Pause(10);
    lesePnP_.Stop();
    if (!gotParen_)
        return false;
    Trace("PNP: GOT )\n");
    if (!IsKnownIdentifier(pnp_))
        return false;
    Trace("PNP: GOT ID\n");
    return true;
}

bool TSuchePlug::Set115(PortHandle handle) {
    if (!PortSetQueues(handle, kAdapterInQueue, kAdapterOutQueue))
        return false;
    TLineSettings settings;
    if (!PortGetState(handle, settings) || !ApplyAdapterLinkProfile(settings))
        return false;
    return PortSetState(handle, settings);
}

bool TSuchePlug::Authorize(PortHandle /*handle*/) {
    JoinWorkers();
    // Cleared here too, so that the wait below never sees the last search's answer.
    setupReady_ = false;
    setupAnswer_[0] = 0;
    leseSetupRes_.Start();

    // Sent only after the worker has started, so an answer that comes at once is already being
    // read.
    comm_.WriteData(static_cast<int>(kHandshakeSize), reinterpret_cast<const std::uint8_t*>(kHandshakeRequest));
    // Waits up to 200 × 10 ms = 2 s for the full handshake answer.
    for (int wait = 0; wait < 200 && !setupReady_ && !Cancelled(); ++wait)
        Pause(10);
    leseSetupRes_.Stop();
    return setupReady_;
}

PortHandle OpenCOMDirect(const std::string& name, TAsyncComm& comm) {
    const PortHandle handle = PortOpen(name);
    if (handle == kInvalidPort) {
        DebugOutput("Open COM FAILED !\n");
        return kInvalidPort;
    }
    if (!PortSetQueues(handle, kAdapterInQueue, kAdapterOutQueue)) {
        PortClose(handle);
        return kInvalidPort;
    }
    comm.Attach(handle);
    // When setting the line fails, the handle is detached from the port object again and
    // kInvalidPort is returned.
    if (!comm.SetLine(115200, true)) {
        comm.Attach(kInvalidPort);
        return kInvalidPort;
    }
    return handle;
}
