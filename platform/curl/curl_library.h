#pragma once
// libcurl, opened at run time instead of linked. Its dependency tree (TLS, SSH, LDAP, Kerberos,
// IDN, ... some thirty libraries) would otherwise be mapped and relocated before main(), on
// every start, for a game that sends its first request only frames later. The backend's transfer
// thread opens it when the first request comes (CurlHttp::begin).
//
// The curl_* functions the backend calls are defined in curl_library.cpp as forwarders to the
// functions found in the opened library, so curl_http.cpp calls libcurl as if it were linked.
// A forwarder called before the library is open opens it on the calling thread; when it cannot
// be opened, calls fail with CURLE_FAILED_INIT or return null (never crash). Only the functions
// listed in curl_library.cpp exist: a curl_* function missing there is an undefined reference
// at link time, and goes into its table and forwarders.
//
// $PELKO_LIBCURL names the library file to open instead of the usual names (libcurl.so.4, then
// libcurl-gnutls.so.4).
#include <string>

namespace engine::curl {

enum class LoadState { NotLoaded, Loading, Loaded, Failed };

// The state now; any thread. Loading while an opening started by markOpening() works.
LoadState loadState();

// Marks the opening as started (loadState() is Loading from now on, unless it was past
// NotLoaded) for a caller whose own thread then opens libcurl with openNow(). Returns at once.
void markOpening();

// Opens libcurl on the calling thread unless done before (waits for an opening in progress).
// True when it is usable; otherwise `error`, if given, tells why.
bool openNow(std::string* error = nullptr);

// Why opening failed, once loadState() is Failed; empty otherwise.
std::string loadError();

}  // namespace engine::curl
