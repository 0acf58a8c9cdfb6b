#include "platform/curl/curl_library.h"

// The forwarders below define the functions curl.h declares; its type-checking macros would
// rename them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

// The libcurl functions the backend calls; each has a slot in the table and a forwarder below.
#define PELKO_CURL_FUNCTIONS(X)                                                                   \
    X(curl_global_init)                                                                           \
    X(curl_easy_init)                                                                             \
    X(curl_easy_cleanup)                                                                          \
    X(curl_easy_reset)                                                                            \
    X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_multi_init)             \
        X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle)                \
            X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read) X(curl_slist_append) \
                X(curl_slist_free_all)

namespace engine::curl {

namespace {

struct Table {
#define PELKO_CURL_SLOT(name) decltype(&::name) name = nullptr;
    PELKO_CURL_FUNCTIONS(PELKO_CURL_SLOT)
#undef PELKO_CURL_SLOT
};

// One per process.
struct Library {
    std::mutex mutex;  // held while opening
    std::atomic<LoadState> state{LoadState::NotLoaded};
    std::atomic<const Table*> table{nullptr};
    Table functions;
    std::string error;
};

Library& library() {
    static Library lib;
    return lib;
}

// Opens the library and resolves every slot; called with the mutex held.
bool open(Library& lib) {
    const char* named = std::getenv("PELKO_LIBCURL");
    std::string tried;
    void* handle = nullptr;
    for (const char* file : {named && *named ? named : "libcurl.so.4", "libcurl-gnutls.so.4"}) {
        if ((handle = dlopen(file, RTLD_NOW | RTLD_LOCAL))) break;
        if (!tried.empty()) tried += "; ";
        tried += dlerror();
        if (named && *named) break;  // the library asked for, or none
    }
    if (!handle) {
        lib.error = "cannot open libcurl: " + tried;
        return false;
    }
    Table t;
#define PELKO_CURL_RESOLVE(name)                                        \
    t.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!t.name) {                                                      \
        lib.error = "libcurl has no " #name;                            \
        dlclose(handle);                                                \
        return false;                                                   \
    }
    PELKO_CURL_FUNCTIONS(PELKO_CURL_RESOLVE)
#undef PELKO_CURL_RESOLVE
    // Its global set-up (TLS libraries, their configuration files) also happens here, away
    // from the frame that waits for it.
    if (CURLcode code = t.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        lib.error = std::string("libcurl's global set-up failed: ") + t.curl_easy_strerror(code);
        return false;  // the library stays mapped: its set-up may have started threads
    }
    lib.functions = t;
    return true;
}

bool openLocked(Library& lib) {
    std::lock_guard lock(lib.mutex);
    LoadState s = lib.state.load();
    if (s == LoadState::Loaded) return true;
    if (s == LoadState::Failed) return false;
    bool ok = open(lib);
    if (ok) lib.table.store(&lib.functions, std::memory_order_release);
    lib.state.store(ok ? LoadState::Loaded : LoadState::Failed, std::memory_order_release);
    return ok;
}

// The table for a forwarder: opened on the calling thread if need be; null when it cannot be.
const Table* api() {
    Library& lib = library();
    if (const Table* t = lib.table.load(std::memory_order_acquire)) return t;
    return openLocked(lib) ? &lib.functions : nullptr;
}

}  // namespace

LoadState loadState() {
    return library().state.load(std::memory_order_acquire);
}

void markOpening() {
    LoadState expected = LoadState::NotLoaded;
    library().state.compare_exchange_strong(expected, LoadState::Loading);
}

bool openNow(std::string* error) {
    Library& lib = library();
    bool ok = openLocked(lib);
    if (!ok && error) {
        std::lock_guard lock(lib.mutex);
        *error = lib.error;
    }
    return ok;
}

std::string loadError() {
    Library& lib = library();
    if (lib.state.load(std::memory_order_acquire) != LoadState::Failed) return {};
    std::lock_guard lock(lib.mutex);
    return lib.error;
}

}  // namespace engine::curl

// The forwarders. A value passed through `...` is read as the type its option number says
// (as libcurl itself reads it): long, object pointer, function pointer, curl_off_t, blob.
namespace {
using engine::curl::api;

template <class Call>
CURLcode withOptionValue(int option, va_list ap, Call call) {
    if (option < CURLOPTTYPE_OBJECTPOINT) return call(va_arg(ap, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT) return call(va_arg(ap, void*));
    if (option < CURLOPTTYPE_OFF_T) return call(va_arg(ap, void (*)()));
    if (option < CURLOPTTYPE_BLOB) return call(va_arg(ap, curl_off_t));
    return call(va_arg(ap, void*));
}
}  // namespace

extern "C" {

// curl.h declares the two variadic functions with an enum before the "...". Their values fit
// an int, which promotes to itself, so va_start on it is sound (libcurl's own definitions do
// the same); clang warns about enums there all the same.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

CURLcode curl_global_init(long flags) {
    // The library's own set-up runs as it is opened; this one only makes sure it was.
    (void)flags;
    return api() ? CURLE_OK : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    auto* t = api();
    return t ? t->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* e) {
    if (auto* t = api()) t->curl_easy_cleanup(e);
}

void curl_easy_reset(CURL* e) {
    if (auto* t = api()) t->curl_easy_reset(e);
}

CURLcode curl_easy_setopt(CURL* e, CURLoption option, ...) {
    auto* t = api();
    if (!t) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode code =
        withOptionValue(option, ap, [&](auto v) { return t->curl_easy_setopt(e, option, v); });
    va_end(ap);
    return code;
}

CURLcode curl_easy_getinfo(CURL* e, CURLINFO info, ...) {
    auto* t = api();
    if (!t) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);  // every CURLINFO_* takes a pointer to its answer
    va_end(ap);
    return t->curl_easy_getinfo(e, info, out);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
    auto* t = api();
    return t ? t->curl_easy_strerror(code) : "libcurl could not be opened";
}

CURLM* curl_multi_init() {
    auto* t = api();
    return t ? t->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
    auto* t = api();
    return t ? t->curl_multi_cleanup(m) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* e) {
    auto* t = api();
    return t ? t->curl_multi_add_handle(m, e) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* e) {
    auto* t = api();
    return t ? t->curl_multi_remove_handle(m, e) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
    auto* t = api();
    return t ? t->curl_multi_perform(m, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra[], unsigned int count, int timeoutMs,
                          int* ready) {
    auto* t = api();
    return t ? t->curl_multi_poll(m, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
    auto* t = api();
    if (!t && left) *left = 0;
    return t ? t->curl_multi_info_read(m, left) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    auto* t = api();
    return t ? t->curl_slist_append(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (auto* t = api()) t->curl_slist_free_all(list);
}

}  // extern "C"
