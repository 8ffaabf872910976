#pragma once
// libcurl's memory, kept per thread. Every transfer makes libcurl allocate and free its
// download buffer, request and header buffers and URL parts again; glibc serves the larger of
// these from its bins, merging and splitting chunks and faulting pages in after a trim on every
// request. These functions keep freed blocks in power-of-two classes of the freeing thread and
// hand them out again, so a worker's steady stream of transfers allocates almost nothing.
//
// Installed into libcurl by CurlGlobalInit before libcurl is used. A block may be freed by
// another thread than the one that took it; it then joins that thread's cache.
#include <cstddef>

namespace kes::curl_memory {

void* Malloc(std::size_t size);
void Free(void* block);
void* Realloc(void* block, std::size_t size);
char* Strdup(const char* text);
void* Calloc(std::size_t count, std::size_t size);

// Blocks the calling thread keeps for reuse (for tests).
std::size_t CachedBlocks();

}  // namespace kes::curl_memory
