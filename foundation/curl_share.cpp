/*
 * Sets up one libcurl share handle through which several easy handles use the same name and TLS
 * session caches. libcurl calls Lock and Unlock around its use of shared data, and the user data
 * pointer leads these static callbacks back to the object that owns the mutexes.
 */
#include "foundation/curl_share.h"

#include <new>

#include "foundation/curl_http.h"

namespace kes {

TCurlShare::TCurlShare() {
    CurlGlobalInit();
    share_ = curl_share_init();
    if (!share_) throw std::bad_alloc();
    curl_share_setopt(share_, CURLSHOPT_USERDATA, static_cast<void*>(this));
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TCurlShare::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TCurlShare::Unlock);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TCurlShare::~TCurlShare() {
    curl_share_cleanup(share_);
}

void TCurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    auto* s = static_cast<TCurlShare*>(self);
    // Unlock repeats this range test, so a kind skipped here is skipped there too.
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) s->locks_[static_cast<std::size_t>(data)].lock();
}

void TCurlShare::Unlock(CURL*, curl_lock_data data, void* self) {
    auto* s = static_cast<TCurlShare*>(self);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) s->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace kes
