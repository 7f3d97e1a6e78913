/* A stand-in installer for the Windows install tests: writes the command
   line it was started with, as UTF-8, to the file that TALLYMERE_RECORD_FILE
   names (whole or not at all: written beside it, then renamed). */
#include <windows.h>

int main(void) {
    wchar_t target[32768];
    DWORD length = GetEnvironmentVariableW(L"TALLYMERE_RECORD_FILE", target, 32768);
    if (length == 0 || length >= 32768 - 8) return 2;
    wchar_t partial[32768];
    lstrcpyW(partial, target);
    lstrcatW(partial, L".part");

    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
    char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
    if (!text) return 3;
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, size, NULL, NULL);

    HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, (DWORD)(size - 1), &written, NULL);
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial, target, MOVEFILE_REPLACE_EXISTING)) return 5;
    return 0;
}
