#include <windows.h>

#include <cwchar>
#include <string_view>
#include <vector>

#include "tallymere/platform/platform.hpp"
#include "command_line.hpp"
#include "wide_text.hpp"

namespace tallymere::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool is_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring folder_of_module() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return {};
    std::wstring path(buffer.data(), length);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring system_folder(UINT (*query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = query(buffer, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

UINT system_directory(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
UINT windows_directory(LPWSTR buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }

// The program's own folder, the system folders, then PATH, as the Windows
// search does, but never the working folder: a file dropped there must not
// be started in place of the real program. A name without an extension gets
// ".exe", so only an executable is found.
std::optional<std::wstring> find_program(const std::wstring& name) {
    std::wstring file = name;
    const auto last_part = file.find_last_of(L"\\/");
    const auto dot = file.find_last_of(L'.');
    if (dot == std::wstring::npos || (last_part != std::wstring::npos && dot < last_part)) file += L".exe";
    if (last_part != std::wstring::npos || file.find(L':') != std::wstring::npos) {
        if (is_file(file)) return file;
        return std::nullopt;
    }
    std::vector<std::wstring> folders = {folder_of_module(), system_folder(system_directory),
                                         system_folder(windows_directory)};
    const std::wstring path = windows::environment_value(L"PATH").value_or(L"");
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        folders.push_back(folder);
        start = end + 1;
    }
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const bool separated = folder.back() == L'\\' || folder.back() == L'/';
        const std::wstring candidate = folder + (separated ? L"" : L"\\") + file;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

// The current environment plus NoDefaultCurrentDirectoryInExePath, which
// tells cmd.exe (and the search of CreateProcess) not to look for programs
// in the working folder first.
std::wstring child_environment() {
    constexpr std::wstring_view name = L"NoDefaultCurrentDirectoryInExePath";
    std::wstring block;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            const bool same_name = text.size() > name.size() && text[name.size()] == L'=' &&
                                   ::CompareStringOrdinal(text.data(), static_cast<int>(name.size()), name.data(),
                                                          static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
            if (same_name) continue;
            block.append(text);
            block.push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(strings);
    }
    block.append(name);
    block.append(L"=1");
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The child inherits exactly these handles and no other inheritable handle
// of ours (another probe's pipe, say).
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        initialised_ = true;
        ok_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                          handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
    ~InheritedHandles() {
        if (initialised_) ::DeleteProcThreadAttributeList(list());
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;  // must outlive the list
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
    bool ok_ = false;
};

DWORD remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

}  // namespace

std::optional<ProcessResult> run_captured(const std::string& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit, std::size_t output_limit) {
    const auto deadline = Clock::now() + limit;
    const auto wide_program = windows::to_utf16(program);
    if (!wide_program) return std::nullopt;
    const auto application = find_program(*wide_program);
    if (!application) return std::nullopt;
    std::wstring command_line;
    windows::append_argument(command_line, *wide_program);
    for (const auto& arg : args) {
        const auto wide = windows::to_utf16(arg);
        if (!wide) return std::nullopt;
        windows::append_argument(command_line, *wide);
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end;
    if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) return std::nullopt;
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    // stdin and stderr on NUL: the child must not wait for input, and what it
    // says on stderr is not wanted.
    Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
    Handle null_err(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
    if (!null_in.get() || !null_err.get()) return std::nullopt;

    // Ending the job ends the child and everything it started.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.get()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
    }

    InheritedHandles inherited({null_in.get(), write_end.get(), null_err.get()});
    if (!inherited.ok()) return std::nullopt;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = null_err.get();
    startup.lpAttributeList = inherited.list();
    // Started in the system folder, not ours: cmd.exe looks for a program in
    // its working folder before PATH, and a file dropped into the folder we
    // were started from must never run.
    const std::wstring working_folder = system_folder(system_directory);
    if (working_folder.empty()) return std::nullopt;
    std::wstring environment = child_environment();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                              EXTENDED_STARTUPINFO_PRESENT,
                          environment.data(), working_folder.c_str(), &startup.StartupInfo, &process)) {
        return std::nullopt;
    }
    Handle child(process.hProcess);
    Handle thread(process.hThread);
    const bool in_job = job.get() && ::AssignProcessToJobObject(job.get(), child.get());
    ::ResumeThread(thread.get());
    write_end.reset();
    null_in.reset();
    null_err.reset();

    const auto end_child = [&] {
        if (in_job) ::TerminateJobObject(job.get(), 1);
        ::TerminateProcess(child.get(), 1);
        ::WaitForSingleObject(child.get(), 1000);
    };

    ProcessResult result;
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) break;  // closed
        if (available > 0) {
            DWORD got = 0;
            const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
            if (!::ReadFile(read_end.get(), buffer, want, &got, nullptr) || got == 0) break;
            if (got > output_limit - result.standard_output.size()) {
                end_child();  // more than any answer we wait for
                return std::nullopt;
            }
            result.standard_output.append(buffer, got);
            continue;
        }
        if (remaining_ms(deadline) == 0) {
            end_child();
            return std::nullopt;
        }
        // Nothing to read yet: wait a little, or less when the child ends.
        ::WaitForSingleObject(child.get(), 10);
    }

    if (::WaitForSingleObject(child.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
        end_child();
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.get(), &code)) return std::nullopt;
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace tallymere::platform
