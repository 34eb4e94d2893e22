/*
 * Turns an existing path into a byte record and a record back into a path. makeFileAlias resolves
 * the path, gathers the item's identity in AliasFields and writes it out with Writer.
 * resolveFileAlias has parse read the same layout through Reader, then tries the kernel handle and
 * after that the recorded path. The writing code and parse must agree on the order and width of
 * the fields, so a change to one needs the same change in the other.
 */
#include "FileAlias.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::sys {
namespace {

// Record layout, little-endian:
//   "OXAL" | u8 version (1) | u8 hasHandle
//   [hasHandle: i32 handleType | u32 handleBytes (<= kMaxHandleBytes) | handle bytes]
//   u64 device | u64 inode | u32 mountLength | mount point | u32 pathLength | path
constexpr char kMagic[4] = {'O', 'X', 'A', 'L'};
constexpr uint8_t kVersion = 1;
constexpr uint32_t kMaxHandleBytes = 128; // MAX_HANDLE_SZ of the kernel
constexpr uint32_t kMaxPathBytes = PATH_MAX;

// The decoded form of a record; handleType and handle have meaning only when hasHandle is true.
struct AliasFields {
    bool hasHandle = false;
    int32_t handleType = 0;
    std::vector<unsigned char> handle;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string mountPoint;
    std::string path;
};

// Writer appends to the caller's vector, which it holds by reference and which must outlive it.
class Writer {
public:
    explicit Writer(std::vector<unsigned char>& out) : fOut(out) {}
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        fOut.insert(fOut.end(), p, p + size);
    }
    void u8(uint8_t value) { fOut.push_back(value); }
    void u32(uint32_t value) { le(value, 4); }
    void u64(uint64_t value) { le(value, 8); }
    void text(const std::string& value) {
        u32(static_cast<uint32_t>(value.size()));
        bytes(value.data(), value.size());
    }

private:
    // Shifting puts the low byte first whatever the byte order of the machine: 0x0102 written in
    // four bytes becomes 02 01 00 00.
    void le(uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            fOut.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    std::vector<unsigned char>& fOut;
};

// Reader: a bounds-checked little-endian cursor; once a read runs past the end it stays failed.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& in) : fIn(in) {}
    bool ok() const { return fOk; }
    bool atEnd() const { return fPos == fIn.size(); }
    // The returned pointer leads into the record itself and holds only while that vector is
    // unchanged.
    const unsigned char* take(size_t size) {
        // fPos never exceeds the size, so this subtraction cannot wrap, whereas adding a large
        // size to fPos could.
        if (!fOk || fIn.size() - fPos < size) {
            fOk = false;
            return nullptr;
        }
        const unsigned char* p = fIn.data() + fPos;
        fPos += size;
        return p;
    }
    // A failed read yields 0, so a caller can read several fields and test ok() once at the end.
    uint64_t le(int size) {
        const unsigned char* p = take(static_cast<size_t>(size));
        uint64_t value = 0;
        for (int i = 0; p && i < size; ++i)
            value |= static_cast<uint64_t>(p[i]) << (8 * i);
        return value;
    }
    std::string text() {
        uint32_t size = static_cast<uint32_t>(le(4));
        // The length comes from the record, so it is limited before any bytes are taken.
        if (size > kMaxPathBytes) {
            fOk = false;
            return std::string();
        }
        const unsigned char* p = take(size);
        return p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
    }

private:
    const std::vector<unsigned char>& fIn;
    size_t fPos = 0;
    bool fOk = true;
};

bool parse(const std::vector<unsigned char>& record, AliasFields& fields) {
    Reader in(record);
    const unsigned char* magic = in.take(sizeof kMagic);
    // A record that ends before the version byte reads as version 0 and is refused here too.
    if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || in.le(1) != kVersion)
        return false;
    fields.hasHandle = in.le(1) != 0;
    if (fields.hasHandle) {
        fields.handleType = static_cast<int32_t>(in.le(4));
        uint32_t size = static_cast<uint32_t>(in.le(4));
        // A size whose read failed is 0 and is refused here as well.
        if (size == 0 || size > kMaxHandleBytes)
            return false;
        const unsigned char* handle = in.take(size);
        if (handle)
            fields.handle.assign(handle, handle + size);
    }
    fields.device = in.le(8);
    fields.inode = in.le(8);
    fields.mountPoint = in.text();
    fields.path = in.text();
    // Bytes left over after the path make the record malformed, just as missing ones do.
    return in.ok() && in.atEnd() && !fields.path.empty() && fields.path[0] == '/';
}

// Both "/a" and text without a slash give "/", which lets the upward walk in mountPointOf end.
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// mountPointOf walks up from the resolved `path` to the topmost folder on the same device.
std::string mountPointOf(const std::string& path, dev_t device) {
    std::string current = path;
    while (current != "/") {
        std::string parent = parentOf(current);
        struct stat status;
        // With a disk mounted at /mnt/disk, the walk from /mnt/disk/a/b stops at /mnt/disk,
        // because /mnt reports another device.
        if (stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

// resolveByHandle opens the item through its kernel file handle and reads its current path.
bool resolveByHandle(const AliasFields& fields, std::string& path) {
    // The descriptor of the mount point tells the kernel which file system the handle belongs to.
    int mountFd = open(fields.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mountFd < 0)
        return false;
    // struct file_handle ends in an array without a size of its own, so the buffer holds the
    // header plus the handle bytes.
    std::vector<unsigned char> buffer(sizeof(struct file_handle) + fields.handle.size());
    auto* handle = reinterpret_cast<struct file_handle*>(buffer.data());
    handle->handle_bytes = static_cast<unsigned>(fields.handle.size());
    handle->handle_type = fields.handleType;
    std::memcpy(handle->f_handle, fields.handle.data(), fields.handle.size());
    // O_PATH gives a descriptor that only refers to the item, which is enough for fstat and the
    // link under /proc.
    int fd = open_by_handle_at(mountFd, handle, O_PATH | O_CLOEXEC);
    close(mountFd);
    if (fd < 0)
        return false;

    bool found = false;
    struct stat status;
    // A removed item can still be opened by handle while something holds it; it has no links.
    if (fstat(fd, &status) == 0 && status.st_nlink > 0 &&
        static_cast<uint64_t>(status.st_ino) == fields.inode) {
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        // The extra byte exposes truncation: readlink cuts long targets silently, so a completely
        // filled buffer is refused below.
        std::vector<char> target(kMaxPathBytes + 1);
        ssize_t size = readlink(link.c_str(), target.data(), target.size());
        if (size > 0 && static_cast<size_t>(size) < target.size() && target[0] == '/') {
            path.assign(target.data(), static_cast<size_t>(size));
            found = true;
        }
    }
    close(fd);
    return found;
}

} // namespace

bool makeFileAlias(const std::string& path, std::vector<unsigned char>& record) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    AliasFields fields;
    fields.path = resolved;
    std::free(resolved);
    struct stat status;
    if (stat(fields.path.c_str(), &status) != 0)
        return false;
    fields.device = static_cast<uint64_t>(status.st_dev);
    fields.inode = static_cast<uint64_t>(status.st_ino);
    fields.mountPoint = mountPointOf(fields.path, status.st_dev);

    std::vector<unsigned char> buffer(sizeof(struct file_handle) + kMaxHandleBytes);
    auto* handle = reinterpret_cast<struct file_handle*>(buffer.data());
    // This field is the buffer's capacity going in and the handle's real length coming out.
    handle->handle_bytes = kMaxHandleBytes;
    int mountId = 0;
    // A file system without handles is no error; the record is then written with hasHandle 0 and
    // relies on the path.
    if (name_to_handle_at(AT_FDCWD, fields.path.c_str(), handle, &mountId, 0) == 0 &&
        handle->handle_bytes > 0 && handle->handle_bytes <= kMaxHandleBytes) {
        fields.hasHandle = true;
        fields.handleType = handle->handle_type;
        fields.handle.assign(handle->f_handle, handle->f_handle + handle->handle_bytes);
    }

    // The record is built aside and swapped in last, so a failure leaves the caller's record
    // alone. Without a handle, mount point "/" and path "/a/b" take 6 + 16 + 5 + 8 = 35 bytes.
    std::vector<unsigned char> out;
    Writer writer(out);
    writer.bytes(kMagic, sizeof kMagic);
    writer.u8(kVersion);
    writer.u8(fields.hasHandle ? 1 : 0);
    if (fields.hasHandle) {
        writer.u32(static_cast<uint32_t>(fields.handleType));
        writer.u32(static_cast<uint32_t>(fields.handle.size()));
        writer.bytes(fields.handle.data(), fields.handle.size());
    }
    writer.u64(fields.device);
    writer.u64(fields.inode);
    writer.text(fields.mountPoint);
    writer.text(fields.path);
    record.swap(out);
    return true;
}

bool resolveFileAlias(const std::vector<unsigned char>& record, std::string& path) {
    AliasFields fields;
    if (!parse(record, fields))
        return false;
    // When the handle fails, path is still untouched and the recorded path gets its turn.
    if (fields.hasHandle && resolveByHandle(fields, path))
        return true;
    struct stat status;
    // lstat does not follow links, so a symbolic link now at that path counts as the item even if
    // its target is gone.
    if (lstat(fields.path.c_str(), &status) != 0)
        return false;
    path = fields.path;
    return true;
}

} // namespace orvex::sys
