// The firmware-update pages' check of an image before a run, in a program on
// a machine's desktop: file bytes of any length, a read fault anywhere (or a
// file that is missing or never opened), any declared size, a digest that is
// the file's, nearly or not at all, and any partition capacity. The verdict
// must be the one the rules give, and an accepted image's checked copy must
// be the file's bytes.
#include "fuzz/FuzzInput.h"

#include "panel/FirmwareImageCheck.h"
#include "platform/machine/Machine.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "protocol/UnitRegisters.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;

constexpr const char* kImagePath = "C:\\Users\\Vexa\\image.bin";
constexpr ui::UINT kCheckMessage = ui::WM_USER + 1;

enum class FileState : uint8_t { Open, NeverOpened, Absent };

// One check: what the program is given, and what the check answered.
struct Trial {
    FileState file = FileState::Open;
    uint64_t declaredSize = 0;
    std::array<uint8_t, 32> digest{};
    uint32_t capacity = 0;
    const char* refusal = nullptr;
    std::vector<uint8_t> checked;
};
Trial gTrial;

void RunTrial()
{
    panel::FirmwareImage image;
    if (gTrial.file != FileState::Absent) {
        image.mFile = std::make_unique<mfc::CFile>();
    }
    if (gTrial.file == FileState::Open) {
        Check(image.mFile->Open(kImagePath, mfc::CFile::modeRead | mfc::CFile::typeBinary));
    }
    image.mDeclaredSize = gTrial.declaredSize;
    image.mSha256 = gTrial.digest;
    gTrial.refusal = panel::FirmwareImageRefusal(image, gTrial.capacity);
    gTrial.checked = image.mChecked;
}

// A program whose window runs a trial on its own thread whenever it is sent
// the message, as the pages run the check. The window lives on the program's
// stack, so it goes while the program still runs when the machine ends it.
ui::HWND gWindow = nullptr;

class CheckApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        mfc::CWnd window;
        window.OnMessage(kCheckMessage, [](ui::WPARAM, ui::LPARAM) {
            RunTrial();
            return ui::LRESULT(0);
        });
        window.CreateEx(0, nullptr, "Image check", ui::WS_POPUP, ui::RECT{0, 0, 10, 10}, nullptr, 0);
        gWindow = window.m_hWnd;
        Run();
        return ui::FALSE;
    }
};

struct Desk {
    Desk()
    {
        const std::string path = machine.InstallProgram(
            "ImageCheck.exe", ui::Program{"ImageCheck", [] { return std::make_unique<CheckApp>(); }, &resources});
        machine.Desktop().StartProgram(path, {});
        machine.Desktop().Settle();
        Check(gWindow != nullptr);
    }
    ui::ResourceModule resources;
    machine::Machine machine;
};

// The file: bytes given, repeated now and then into an image larger than
// the check reads at once.
std::vector<uint8_t> FileBytesFrom(Input& input)
{
    const std::vector<uint8_t> given = input.Bytes(input.Half() % 4096);
    const uint8_t repeat = input.Byte();
    const uint32_t times = repeat < 240 ? 1 : 32 * (repeat - 239);
    std::vector<uint8_t> bytes;
    bytes.reserve(given.size() * times);
    for (uint32_t i = 0; i < times; ++i) {
        bytes.insert(bytes.end(), given.begin(), given.end());
    }
    return bytes;
}

// Near the file's size reaches the edges of each rule.
uint64_t NearSize(uint8_t how, size_t size)
{
    const int64_t near = int64_t(size) + int64_t(how % 5) - 2;
    return near < 0 ? 0 : uint64_t(near);
}

uint32_t CapacityFrom(Input& input, size_t size)
{
    const uint8_t how = input.Byte();
    switch (how & 3) {
    case 0: return protocol::kFlashFirmwareCapacity;
    case 1: return protocol::kFlashFpgaCapacity;
    case 2: return uint32_t(NearSize(how >> 2, size));
    default: return input.Word();
    }
}

uint64_t DeclaredSizeFrom(Input& input, size_t size)
{
    const uint8_t how = input.Byte();
    switch (how & 3) {
    case 0: return size;
    case 1: return NearSize(how >> 2, size);
    default: return uint64_t(input.Word()) << 32 | input.Word();
    }
}

// No fault, one in the file (or just past it), or one anywhere.
uint64_t FaultFrom(Input& input, size_t size)
{
    const uint8_t how = input.Byte();
    switch (how & 3) {
    case 0: return UINT64_MAX;
    case 1: return input.Word() % (size + 2);
    case 2: return NearSize(how >> 2, size);
    default: return input.Word();
    }
}

std::array<uint8_t, 32> DigestFrom(Input& input, const std::vector<uint8_t>& bytes)
{
    std::array<uint8_t, 32> digest = panel::Sha256Of(bytes.data(), bytes.size());
    const uint8_t how = input.Byte();
    switch (how % 3) {
    case 0: break;
    case 1: digest[(how >> 2) % 32] ^= uint8_t(1 << (how & 3)); break;
    default:
        for (uint8_t& byte : digest) {
            byte = input.Byte();
        }
        break;
    }
    return digest;
}

// The check's verdict, as its rules give it. A fault in a byte the check must
// read (one within the partition, or the first past it) makes the file
// unreadable; a fault further on may be read or not, so there an oversized
// image is refused either way.
bool VerdictFollowsTheRules(const std::vector<uint8_t>& bytes, uint64_t faultAt, bool faultSpared)
{
    const char* refusal = gTrial.refusal;
    const auto is = [&](const char* reason) { return refusal != nullptr && std::strcmp(refusal, reason) == 0; };
    if (gTrial.file != FileState::Open) {
        return is("unreadable");
    }
    const bool faultRead = !faultSpared && faultAt < bytes.size();
    if (faultRead && faultAt <= gTrial.capacity) {
        return is("unreadable");
    }
    if (faultRead) {
        return is("unreadable") || is("too large");
    }
    if (bytes.empty()) {
        return is("empty");
    }
    if (bytes.size() > gTrial.capacity) {
        return is("too large");
    }
    if (bytes.size() != gTrial.declaredSize) {
        return is("wrong size");
    }
    if (panel::Sha256Of(bytes.data(), bytes.size()) != gTrial.digest) {
        return is("bad checksum");
    }
    return refusal == nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Desk desk;
    Input input(data, size);
    const uint8_t how = input.Byte();
    const std::vector<uint8_t> bytes = FileBytesFrom(input);
    gTrial = Trial{};
    gTrial.file = (how & 3) == 3 ? FileState::Absent : (how & 3) == 2 ? FileState::NeverOpened : FileState::Open;
    gTrial.capacity = CapacityFrom(input, bytes.size());
    gTrial.declaredSize = DeclaredSizeFrom(input, bytes.size());
    gTrial.digest = DigestFrom(input, bytes);
    const uint64_t faultAt = FaultFrom(input, bytes.size());
    // A spared fault is one the file develops only after the check.
    const bool faultSpared = (how & 4) != 0;

    Check(desk.machine.Files().Write(kImagePath, std::string(bytes.begin(), bytes.end())));
    desk.machine.Files().SetReadFault(kImagePath, faultAt, faultSpared ? 1 : 0);
    desk.machine.Desktop().Send(gWindow, kCheckMessage, 0, 0);

    Check(VerdictFollowsTheRules(bytes, faultAt, faultSpared));
    Check(gTrial.refusal != nullptr ? gTrial.checked.empty() : gTrial.checked == bytes);
    return 0;
}
