#include "installer_launch.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <random>

#include "command_line.hpp"
#include "wide_text.hpp"

namespace tallymere::platform::windows {

namespace {

std::wstring program_arguments(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& arg : args) {
        // An argument that is not UTF-8 cannot have come from Windows: drop it.
        if (auto wide = to_utf16(arg)) append_argument(line, *wide);
    }
    return line;
}

// A Windows Installer property value: in double quotes, a quote inside doubled.
std::wstring property_value(const std::wstring& value) {
    std::wstring quoted = L"\"";
    for (wchar_t c : value) {
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

std::string narrow(const std::wstring& text) { return to_utf8(text).value_or("?"); }

// CREATE_NEW fails on anything already at the path, a planted link
// included; the name is random, so a fresh one is tried then.
std::expected<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& folder,
                                                                 const wchar_t* extension,
                                                                 std::span<const std::uint8_t> bytes) {
    std::random_device random;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        wchar_t name[64];
        ::swprintf(name, 64, L"tallymere-update-%08x%08x%ls", random(), random(), extension);
        const auto file = folder / name;
        HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        bool written = true;
        while (written && !bytes.empty()) {
            DWORD done = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            written = ::WriteFile(handle, bytes.data(), chunk, &done, nullptr) && done > 0;
            if (written) bytes = bytes.subspan(done);
        }
        if (!written) error = ::GetLastError();
        if (!::CloseHandle(handle) && written) {
            written = false;
            error = ::GetLastError();
        }
        if (written) return file;
        ::DeleteFileW(file.c_str());
        return std::unexpected("cannot write " + narrow(file.wstring()) + ": " + system_error_text(error));
    }
    return std::unexpected("cannot create an installer file in " + narrow(folder.wstring()) + ": " +
                           system_error_text(error));
}

}  // namespace

InstallerLaunch installer_launch(PackageKind kind, const std::filesystem::path& package_file,
                                 const std::vector<std::string>& program_args,
                                 const std::filesystem::path& system_folder) {
    const std::wstring args = program_arguments(program_args);
    if (kind == PackageKind::WindowsInstaller) {
        std::wstring parameters = L"/i";
        append_argument(parameters, package_file.wstring());
        parameters += L" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=" + property_value(args);
        return {(system_folder / L"msiexec.exe").wstring(), parameters};
    }
    std::wstring parameters = L"/P /R /UPDATE /ARGS";
    if (!args.empty()) parameters += L" " + args;
    return {package_file.wstring(), parameters};
}

std::expected<bool, std::string> start_installer(std::span<const std::uint8_t> package,
                                                 const std::vector<std::string>& program_args,
                                                 const std::filesystem::path& temp_folder,
                                                 const std::filesystem::path& system_folder) {
    const PackageKind kind = detect_package_kind(package);
    if (kind != PackageKind::WindowsExecutable && kind != PackageKind::WindowsInstaller) {
        std::string text = "the update package is neither an executable installer nor a Windows Installer package";
        if (kind != PackageKind::Unknown) text += " but " + std::string(describe_package_kind(kind));
        return std::unexpected(text);
    }
    auto file = write_new_file(temp_folder, kind == PackageKind::WindowsInstaller ? L".msi" : L".exe", package);
    if (!file) return std::unexpected(file.error());

    const InstallerLaunch launch = installer_launch(kind, *file, program_args, system_folder);
    // The shell may hand the start to COM; the caller's thread may not have it yet.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: the process ends right after this call. NO_UI: no error box
    // that would keep it alive waiting for a click.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = launch.file.c_str();
    info.lpParameters = launch.parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool started = ::ShellExecuteExW(&info);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return started;
}

}  // namespace tallymere::platform::windows
