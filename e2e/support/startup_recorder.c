// Preloaded into the program by the start-up test: records, for each call of
// a process-wide library set-up (curl_global_init, sodium_init), on which
// thread it ran and how many threads the process had by then, and every
// change of the environment made once a second thread exists.
//
//   cc -shared -fPIC -o startup_recorder.so startup_recorder.c -ldl
//   LD_PRELOAD=./startup_recorder.so TALLYMERE_STARTUP_RECORD=out.txt program
//
// One line per event: "<name> main=<0|1> threads=<n> created=<n>", where
// `threads` counts /proc/self/task and `created` the pthread_create calls
// seen so far.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static char record_path[4096];
static atomic_int created;

__attribute__((constructor)) static void start(void) {
    const char* path = getenv("TALLYMERE_STARTUP_RECORD");
    if (path) snprintf(record_path, sizeof record_path, "%s", path);
    // Only the program itself: not the engine's helpers or the probe's child.
    unsetenv("LD_PRELOAD");
    unsetenv("TALLYMERE_STARTUP_RECORD");
}

static int thread_count(void) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int n = 0;
    for (struct dirent* e; (e = readdir(tasks));) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(tasks);
    return n;
}

static void record(const char* name) {
    if (!record_path[0]) return;
    char line[512];
    const int main_thread = syscall(SYS_gettid) == getpid();
    const int n = snprintf(line, sizeof line, "%s main=%d threads=%d created=%d\n", name, main_thread,
                           thread_count(), atomic_load(&created));
    const int fd = open(record_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) < 0) {
    }
    close(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (!real) real = dlsym(RTLD_NEXT, "pthread_create");
    atomic_fetch_add(&created, 1);
    return real(thread, attr, routine, arg);
}

int curl_global_init(long flags) {
    static int (*real)(long);
    if (!real) real = dlsym(RTLD_NEXT, "curl_global_init");
    record("curl_global_init");
    return real(flags);
}

int sodium_init(void) {
    static int (*real)(void);
    if (!real) real = dlsym(RTLD_NEXT, "sodium_init");
    record("sodium_init");
    return real();
}

// Environment changes once other threads run: each is a risk to any thread
// that reads the environment meanwhile.
static void record_change(const char* what, const char* text) {
    if (atomic_load(&created) == 0) return;
    // A name only, never a value; spaces would split the line.
    char name[65];
    snprintf(name, sizeof name, "%s", text ? text : "");
    for (char* c = name; *c; ++c) {
        if (*c == '=') {
            *c = '\0';
            break;
        }
        if (*c == ' ' || *c == '\n') *c = '_';
    }
    // Whether the name is already there: a new name, or a removed one,
    // moves the table of variables that other threads read; a new value
    // for a name already there only swaps one entry of it.
    char label[256];
    snprintf(label, sizeof label, "%s(%s) %s", what, name, getenv(name) ? "existing" : "new");
    record(label);
}

int setenv(const char* name, const char* value, int overwrite) {
    static int (*real)(const char*, const char*, int);
    if (!real) real = dlsym(RTLD_NEXT, "setenv");
    record_change("setenv", name);
    return real(name, value, overwrite);
}

int unsetenv(const char* name) {
    static int (*real)(const char*);
    if (!real) real = dlsym(RTLD_NEXT, "unsetenv");
    record_change("unsetenv", name);
    return real(name);
}

int putenv(char* text) {
    static int (*real)(char*);
    if (!real) real = dlsym(RTLD_NEXT, "putenv");
    record_change("putenv", text);
    return real(text);
}
