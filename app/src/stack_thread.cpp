#include "stack_thread.hpp"

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <pthread.h>
#endif

namespace tallymere::app {
namespace {

struct Job {
    std::function<void()> body;
    const char* name;
};

#ifdef _WIN32
unsigned __stdcall thread_main(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // SetThreadDescription is missing from older systems: look it up.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto set = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))) {
            std::wstring wide(job->name, job->name + std::strlen(job->name));
            set(GetCurrentThread(), wide.c_str());
        }
    }
    job->body();
    return 0;
}
#else
void* thread_main(void* arg) {
    auto* job = static_cast<Job*>(arg);
#ifdef __linux__
    pthread_setname_np(pthread_self(), job->name);
#endif
    job->body();
    return nullptr;
}
#endif

}  // namespace

std::expected<void, std::string> run_on_stack_thread(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> job) {
    Job data{std::move(job), name};
#ifdef _WIN32
    uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &data,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return std::unexpected("error code " + std::to_string(GetLastError()));
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr)) return std::unexpected(std::string(std::strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &data);
    pthread_attr_destroy(&attr);
    if (rc) return std::unexpected(std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
#endif
    return {};
}

}  // namespace tallymere::app
