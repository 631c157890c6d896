// Memo files: the values of memo fields, kept in blocks beside the table file
// (".fpt", FlexFile-compatible free-space lists). The work area owns one
// MemoFile per open table with memo fields and calls it from field reads and
// assignments.
#pragma once

#include "base/value.h"
#include "table/os_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix {

enum class MemoKind { None, FPT, DBT, SMT };

// What a stored memo value is, found without reading its bytes.
struct MemoValueInfo {
    bool text = true;      // text (or bytes of an unknown type); false: a logical, number, date or list
    uint64_t length = 0;   // number of bytes of a text value
    uint64_t offset = 0;   // where those bytes start in the memo file
};

// Delivers the next bytes of a value being written: at least one byte and at
// most `remaining`; an empty view gives up the write.
using MemoSource = std::function<std::string_view(uint64_t remaining)>;

class MemoFile {
public:
    virtual ~MemoFile() = default;

    // Creates (or truncates) the memo file `memoName` (system file name, with
    // extension) with the empty 1024-byte header. Raises "Create error" 1005
    // through the error handler (retry repeats); returns nullptr when it failed.
    static std::unique_ptr<MemoFile> create(const std::string& memoName);

    // Opens an existing memo file of the given kind with the table's mode.
    // Raises "Open error" 1002 or "Corruption detected" 1012; nullptr on failure.
    static std::unique_ptr<MemoFile> open(const std::string& memoName, MemoKind kind, bool shared,
                                          bool readOnly);

    // The block number held by a memo field's stored bytes: 10 bytes of
    // right-aligned decimal text (blanks or a leading 0x00 byte mean none), or 4
    // bytes little-endian. Raises "Corruption detected" 1012 naming `tableName`
    // for a reference that is not a right-aligned number; nullopt then.
    static std::optional<uint32_t> parseReference(std::string_view field, const std::string& tableName);
    // Stores `block` into a memo field of `len` bytes (10: decimal text, 0 as
    // blanks; 4: little-endian).
    static void formatReference(uint32_t block, char* field, size_t len);

    // Reads the value whose run starts at `block` (0: empty text). Returns Nil
    // when a read error was answered with default.
    virtual Value read(uint32_t block) = 0;

    // Replaces the value at `oldBlock` (0: none) with `bytes` as text and
    // returns the new first block (0 for empty text); nullopt on a failed write.
    std::optional<uint32_t> write(uint32_t oldBlock, std::string_view bytes) {
        const uint64_t block = writeText(oldBlock, bytes);
        return block != kWriteFailed ? std::optional<uint32_t>(static_cast<uint32_t>(block)) : std::nullopt;
    }
    // write() as one number: the block, or kWriteFailed. It runs once per
    // exported memo: a number comes back in a register, where an optional
    // returned from a function that is not inlined is put together in memory
    // by two stores and read back by one load, which waits for both.
    static constexpr uint64_t kWriteFailed = uint64_t{1} << 32;
    virtual uint64_t writeText(uint32_t oldBlock, std::string_view bytes) = 0;

    // The kind and length of the value whose run starts at `block` (0: empty
    // text), from its block header alone; a text reaching past the end of the
    // file is a read error. nullopt when an error was answered with default.
    virtual std::optional<MemoValueInfo> info(uint32_t block) = 0;
    // Reads `n` bytes at `offset` (inside a value found by info()); false when
    // a read error was answered with default.
    virtual bool readBytes(uint64_t offset, char* buf, size_t n) = 0;
    // As write(), with the `length` bytes of the text coming from `source` in
    // pieces, so that a value never has to be held whole in memory.
    virtual std::optional<uint32_t> writeFrom(uint32_t oldBlock, uint64_t length, const MemoSource& source) = 0;

    // Forgets the bytes kept for reads (see MemoFileImpl's read window):
    // the next read of a shared file sees what other processes wrote since.
    virtual void dropReadCache() = 0;

    // Writes anything buffered and asks the system to flush the file to disk.
    virtual bool commit() = 0;

    virtual uint32_t blockSize() const = 0;
    virtual const std::string& name() const = 0;
};

}  // namespace pelorix
