// What the Win32 backend's wire trace may be written to (VEXA_TRACE): a file
// on disk that is not a reparse point, never followed to what it names. The
// backend is built into this program and driven directly. Wine makes no
// reparse points, so a recorder in this program's import table
// (Win32CallRecorder.h) answers that the opened file is one, and the open's
// flags are checked at the call.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Win32CallRecorder.h"
#include "platform/Platform.h"

namespace vexa::wine {
namespace {

// A folder of the test's own under the temporary folder, removed after
// with the files the test made in it.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        if (length == 0 || length >= MAX_PATH) return;
        const std::wstring path =
            std::wstring(temporary) + L"vexa-trace-" + std::to_wstring(GetCurrentProcessId());
        if (CreateDirectoryW(path.c_str(), nullptr)) path_ = path;
    }
    ~ScratchFolder() {
        for (const std::wstring& name : made_) {
            if (!DeleteFileW(name.c_str())) RemoveDirectoryW(name.c_str());
        }
        if (!path_.empty()) RemoveDirectoryW(path_.c_str());
    }
    bool Made() const { return !path_.empty(); }
    std::wstring Path(const wchar_t* name) {
        made_.push_back(path_ + L"\\" + name);
        return made_.back();
    }

private:
    std::wstring path_;
    std::vector<std::wstring> made_;
};

bool WriteAll(const std::wstring& path, const std::string& text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

std::string ReadAll(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

const char kLine[] = "[    0.000] tx 00  wake-up\n";
const char kEarlier[] = "earlier\n";

// The trace VEXA_TRACE = `path` opens, written a line to and closed; false
// when there was none.
bool TraceALine(const std::wstring& path) {
    platform::Platform& os = platform::Native();
    SetEnvironmentVariableW(L"VEXA_TRACE", path.c_str());
    const platform::TraceSink sink = os.OpenTrace();
    SetEnvironmentVariableW(L"VEXA_TRACE", nullptr);
    if (sink == 0) return false;
    os.WriteTrace(sink, kLine, sizeof kLine - 1);
    os.CloseTrace(sink);
    return true;
}

TEST(Trace, OnlyAFileOnDiskThatIsNotAReparsePointIsTraced) {
    const RecordedCalls calls(GetModuleHandleW(nullptr));
    ASSERT_TRUE(calls.Records({"CreateFileW", "GetFileInformationByHandle"}))
        << "an import of this program was not found";
    ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::wstring existing = folder.Path(L"existing.log");
    ASSERT_TRUE(WriteAll(existing, kEarlier));
    const std::wstring reparse = folder.Path(L"reparse.log");
    ASSERT_TRUE(WriteAll(reparse, kEarlier));
    const std::wstring directory = folder.Path(L"directory");
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    struct Row {
        const char* legend;
        std::wstring path;
        bool reparsePoint;  // answered for the file opened
        bool traced;
        std::string content;  // the file's after; none for what is not a file
    };
    const Row rows[] = {
        {"a new file", folder.Path(L"new.log"), false, true, kLine},
        {"an existing file", existing, false, true, std::string(kEarlier) + kLine},
        {"a reparse point", reparse, true, false, kEarlier},
        {"a directory", directory, false, false, ""},
        {"a device", L"NUL", false, false, ""},
        {"a console", L"CONOUT$", false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.legend);
        recorded = Recorded{};
        script.answerReparsePoint = row.reparsePoint;
        EXPECT_EQ(TraceALine(row.path), row.traced);
        const std::vector<Open> opens = recorded.opens;
        script.answerReparsePoint = false;
        // A link is opened as itself, to be refused, never followed.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].name, row.path);
        EXPECT_EQ(opens[0].access, static_cast<DWORD>(FILE_APPEND_DATA | FILE_READ_ATTRIBUTES));
        EXPECT_EQ(opens[0].disposition, static_cast<DWORD>(OPEN_ALWAYS));
        EXPECT_EQ(opens[0].flags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!row.content.empty()) {
            EXPECT_EQ(ReadAll(row.path), row.content);
        }
    }
}

}  // namespace
}  // namespace vexa::wine
