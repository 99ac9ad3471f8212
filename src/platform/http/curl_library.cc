// libcurl, loaded the first time one of its functions is called. libcurl and
// the two dozen libraries it needs (TLS, HTTP/2, IDN, Kerberos, LDAP...) take
// some 5 ms to map and relocate at start: a run that reads a local file never
// calls into them, so it does not pay for them. The functions the client calls
// are defined here and forward to the library's own, found by dlsym; a library
// that cannot be loaded makes each of them fail as libcurl fails when it has
// no memory, and its error text is the loader's.

// The header's type checks turn curl_easy_setopt into a macro.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/core/loaded_library.h"

namespace {

const vexmark::LoadedLibrary& curl() {
  static const vexmark::LoadedLibrary loaded("libcurl.so.4");
  return loaded;
}

}  // namespace

// curl's declarations put an enumeration last before the variable arguments,
// as its own definitions read them; clang warns of that.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_global_init);
  return target != nullptr ? target(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_strerror);
  return target != nullptr ? target(code) : curl().error().c_str();
}

const char* curl_multi_strerror(CURLMcode code) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_strerror);
  return target != nullptr ? target(code) : curl().error().c_str();
}

CURL* curl_easy_init() {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_init);
  return target != nullptr ? target() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_cleanup);
  if (target != nullptr) target(easy);
}

// The one argument after the option has the type that the option's number
// says, as curl's own declarations of the options give it.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_setopt);
  if (target == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code = CURLE_OK;
  // long and curl_off_t are one type where long has 64 bits, not everywhere.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = target(easy, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
    code = target(easy, option, va_arg(arguments, void (*)()));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = target(easy, option, va_arg(arguments, curl_off_t));
  } else {
    code = target(easy, option, va_arg(arguments, void*));  // an object, a string, a list, a blob
  }
  va_end(arguments);
  return code;
}

// Every piece of information is given through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_getinfo);
  if (target == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode code = target(easy, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

CURLcode curl_easy_pause(CURL* easy, int bitmask) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_easy_pause);
  return target != nullptr ? target(easy, bitmask) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init() {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_init);
  return target != nullptr ? target() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_cleanup);
  return target != nullptr ? target(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_add_handle);
  return target != nullptr ? target(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_remove_handle);
  return target != nullptr ? target(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_perform);
  return target != nullptr ? target(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_poll);
  return target != nullptr ? target(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_multi_info_read);
  return target != nullptr ? target(multi, queued) : nullptr;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_slist_append);
  return target != nullptr ? target(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_slist_free_all);
  if (target != nullptr) target(list);
}

CURLU* curl_url() {
  VEXMARK_LOADED_FUNCTION(curl(), curl_url);
  return target != nullptr ? target() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_url_cleanup);
  if (target != nullptr) target(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_url_set);
  return target != nullptr ? target(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_url_get);
  return target != nullptr ? target(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* memory) {
  VEXMARK_LOADED_FUNCTION(curl(), curl_free);
  if (target != nullptr) target(memory);
}

}  // extern "C"
