#pragma once
// TDeflateSpool: a part of a package compressed as it is written, into an anonymous temporary
// file (no name, gone with the process) in a given folder, so a worksheet of any size costs a
// buffer of memory. The part can then be given a head that is known only at its end (the
// worksheet's dimension): the head is compressed on its own and put in front of the body's
// compressed bytes, which together form one valid deflate stream.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kes {

class TDeflateSpool {
public:
    // Throws EExportError naming reportAs when the folder takes no temporary file.
    TDeflateSpool(const std::filesystem::path& folder, const std::filesystem::path& reportAs, int level);
    ~TDeflateSpool();
    TDeflateSpool(const TDeflateSpool&) = delete;
    TDeflateSpool& operator=(const TDeflateSpool&) = delete;

    void Write(std::string_view data) {
        pending_.append(data);
        if (pending_.size() >= kChunk) flushPending(false);
    }
    // Ends the body's stream. Once.
    void Finish();

    // After Finish: the head's compressed bytes, then the body's, in chunks to sink;
    // Crc32 and UncompressedSize then cover head and body.
    void Emit(std::string_view head, const std::function<void(const void*, std::size_t)>& sink);
    std::uint32_t Crc32() const { return crc_; }
    std::uint64_t UncompressedSize() const { return size_; }
    // Compressed size of the body alone, and of the whole after Emit.
    std::uint64_t CompressedSize() const { return compressed_; }

private:
    static constexpr std::size_t kChunk = 1 << 18;
    void flushPending(bool finish);
    void writeOut(const unsigned char* data, std::size_t n);

    std::filesystem::path reportAs_;
    int fd_ = -1;
    int level_;
    z_stream zs_{};
    bool zsInit_ = false;
    bool finished_ = false;
    std::string pending_;
    std::string out_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_ = 0;
};

}  // namespace kes
