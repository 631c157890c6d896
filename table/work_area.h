// One work area holding one open table: the data file,
// the memo file, the field list, the record buffer with its marks, the
// navigation state and, for shared tables, the record/file locks.
//
// Exclusive tables avoid per-record system calls: record writes go to a
// write-behind buffer (flushed before any read of the file, any header write,
// commit and close), and record reads come from a read-ahead window. The
// bytes that end up in the file are the same as with direct writes. Shared
// tables write through at once; their reads use the window for a forward
// scan only (below).
//
// The record buffer (rec_) of the current record, with the function behind
// each transition:
//
//   state      marks                      left by
//   unread     positioned_, !bufValid_    readRecord -> unchanged (ensureRecord: the first look at a
//                                         field, the deletion mark or the bytes; a failed read leaves
//                                         a blank record and raises the error), or -> phantom when a
//                                         shared table no longer has the record
//   phantom    !positioned_, bufValid_:   afterLock -> unread when another process appended the
//              blank record, recNo_ =     record meanwhile. Puts change nothing here (storeField and
//              count + 1, bof and eof     putText report success, setDeleted and putRecordBytes refuse)
//   unchanged  positioned_, bufValid_,    prepareFirstChange -> changed, on the first put, deletion
//              !changed_                  mark or record bytes (refused for a read-only table, and for
//                                         a shared one without the record's or the file's lock);
//                                         afterLock -> unread (a new lock: read it again under it)
//   changed    changed_ (and appended_    flushRecord -> writeRecordNow -> unchanged (stamp fields
//              for a new record)          filled, bytes to writeData); flushRecord runs on goTo,
//                                         append, commit, close, rewriteHeader and unlocking
//   any                                   goTo (goTop, goBottom, skip): flushRecord, then -> unread
//                                         (a record of the table) or -> phantom (any other number);
//                                         append: flushRecord, then -> changed (a new blank record)
//
// writeRecordNow of a new record (appended_) marks the header for rewriting
// (hdrDirty_, the count grew); a shared table rewrites it at once, an
// exclusive one at commit or close (writeHeader). A shared append writes its
// blank record at once, under the header lock, so that other processes count
// it. resetState (open, create, close) clears every mark.
//
// The buffers (a shared table has only the read-ahead window, as a scan's):
//
//   write-behind wb_, the bytes from wbStart_ not yet in the file
//     empty    -> holding  writeData (the bytes of a written record)
//     holding  -> holding  writeData at its end (grows) or inside it
//                          (overwritten in place)
//     holding  -> empty    flushWriteBehind: by writeData elsewhere (which
//                          then holds only the new bytes), at 1 MiB (the
//                          pages then start on their way to disk), and
//                          before readData reads the file, recount takes the
//                          file's length, writeHeader, commit (so close); a
//                          failed write empties it too and raises the error
//   read-ahead ra_, raLen_ bytes of the table from raStart_
//     empty    -> holding  readData: flushWriteBehind, then at least 128 KiB
//                          from the record (ending at it when reading
//                          backwards)
//     holding  -> holding  readData inside it (copied from it) or outside it
//                          (read anew as above); writeData over a part of it
//                          (that part is patched)
//     holding  -> empty    dropReadAhead (writeHeader cut the file's tail),
//                          resetState
//
// A shared table's window, read ahead of a forward scan (256 KiB) once a
// read follows the record read before it (a read elsewhere, the first after
// a jump, takes the one record from the file), holds
// only the records counted when it was read, and is dropped by every move
// other than to the next record (goTo of any other number: goTop, goBottom,
// skip(0), skip backwards) and by every lock taken (afterLock); its own
// writes patch it. Other processes change a record only under that record's
// lock or the file lock, and this process sees their change when it locks
// the record itself, which reads it from the file again; so the window
// answers only reads that may see the record as the scan found it, and a
// record looked at on its own comes from the file. The record count is
// refreshed from the file's length only when the rules of shared access
// ask for it (LASTREC/RECCOUNT, going to the last record or beyond the
// known count, appending, header writes), not per record read: a scan
// stats the file once, at its end, where it finds the records appended
// meanwhile, which the window never held. Each window read also drops the
// memo file's read cache, so memo values are read no earlier than the
// records that name them.
//
// Invariant: the file with the write-behind bytes laid over it is the table,
// and the read-ahead window always equals that table where it lies, so a
// read that the window answers needs no flush.
//
// The current record's bytes are at recAt_: rec_, or, for a record in state
// unchanged that the window answered, the record's place in the window (no
// copy of it is made). The window's bytes there stay as read while the
// record stays unchanged: the window is read anew, or moved, only by
// readRecord of another record, and is patched only by writes of changed
// records and new ones, never of an unchanged current record. So every
// read of the record looks at recAt_, and every change goes through
// prepareChange, which first copies the record into rec_ (ownRecord);
// blankRecord and a read into rec_ set recAt_ back to rec_.
#pragma once

#include "base/value.h"
#include "table/dbf_format.h"
#include "table/field_codec.h"
#include "table/lock_ranges.h"
#include "table/memo_file.h"
#include "table/os_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

class WorkArea {
public:
    explicit WorkArea(int number);
    // Drops the files without writing anything (used after failures); a
    // normal close is close().
    ~WorkArea();
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    // Creates the table file (and memo file) and leaves it open exclusively.
    // `name` is the completed file name. False when creation failed (errors
    // already raised and answered).
    bool createTable(const std::string& name, std::vector<FieldDesc> fields, uint32_t recordLength,
                     bool hasMemo);
    // Opens an existing table. False when the open failed.
    bool openTable(const std::string& name, bool shared, bool readOnly);
    // DBCLOSEAREA: write pending record, release locks, rewrite the header if
    // marked, commit, close the files. The object is empty afterwards.
    void close();

    // ---- identity and structure
    int number() const { return number_; }
    const std::string& alias() const { return alias_; }
    void setAlias(std::string a) { alias_ = std::move(a); }
    const std::string& fileName() const { return fileName_; }
    std::string fullPath() const { return file_.path().string(); }
    const std::string& memoFileName() const { return memoName_; }
    bool shared() const { return shared_; }
    bool readOnly() const { return readOnly_; }
    bool hasMemo() const { return hasMemo_; }
    TableKind kind() const { return hdr_.kind; }
    MemoKind memoKind() const { return hdr_.memoKind; }
    const std::vector<FieldDesc>& fields() const { return fields_; }
    int visibleCount() const { return static_cast<int>(visible_.size()); }
    // 1-based visible position; nullptr when out of range.
    const FieldDesc* visibleField(int pos) const {
        const size_t k = static_cast<size_t>(pos) - 1;  // 0 and below wrap past the end
        return k < visPtr_.size() ? visPtr_[k] : nullptr;
    }
    int fieldPos(std::string_view name) const;
    uint32_t recordLength() const { return recLen_; }
    uint32_t headerLength() const { return hdrLen_; }
    const LockScheme& lockScheme() const { return scheme_; }

    // ---- navigation
    int64_t recCount();  // recomputed from the file length in shared mode
    int64_t recNo() const { return recNo_; }
    void goTo(int64_t n);
    void goTop();
    void goBottom();
    void skip(int64_t n) {
        // The next record of a scan, with nothing to write first: what goTo
        // does for it, without its other cases (the shared-access rules ask
        // nothing here, the record being one of those counted).
        if (n == 1 && !changed_ && recNo_ >= 0 && recNo_ < count_) {
            ++recNo_;
            positioned_ = true;
            bof_ = eof_ = found_ = bufValid_ = false;
            return;
        }
        skipOther(n);
    }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool deleted();

    // ---- records and fields
    bool append(bool releaseLocks);
    void commit();
    // Writes the pending record and rewrites the header at once (what close
    // and commit do when the header is marked for rewriting).
    void rewriteHeader() {
        flushRecord();
        writeHeader();
    }
    // FIELDGET. A field read from the record buffer (not a memo, of a type
    // with a reading rule) takes one decode and nothing else; the common
    // kinds are told apart here, without the general decode's dispatch.
    // Inlined into its callers (FIELDGET among them) even where the compiler
    // would not: the call it saves costs as much as reading a logical field.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    Value getField(int pos) {
        const FieldDesc* f = visibleField(pos);
        if (f == nullptr) return Value();
        ensureRecord();
        const char* p = recAt_ + f->offset;
        // Each value is built in place: no copy of it.
        switch (f->read) {
            case FieldRead::Chars: return Value(std::string_view(p, f->len));
            case FieldRead::Number: return decodeNumberField(*f, p);
            case FieldRead::Date8: return Value(Date{storedDay(p)});
            case FieldRead::Logical: return Value(storedLogical(*p));
            case FieldRead::Slow: return getFieldSlow(pos);
            case FieldRead::Other: break;
        }
        bool ok = true;
        return decodeField(*f, recAt_, hdr_.kind, ok);
    }
    // FIELDPUT: the value on success, otherwise no value.
    Value putField(int pos, const Value& v) { return storeField(pos, v) ? v : Value(); }
    // The same, true on success (no copy of the value).
    bool storeField(int pos, const Value& v);
    // The typed write path (the export's): a value given as text goes
    // straight into the record buffer, or into the memo file for a memo
    // field, with one conversion and no Value. Type and width problems are
    // returned, not raised (a too wide number leaves asterisks in the field).
    enum class TextForm {
        Chars,        // C field or memo: the bytes, cut or blank-padded
        Decimal,      // N/F field: decimal text written digit for digit
        IsoDate,      // D field from "YYYY-MM-DD"; an impossible date is the empty date
        CompactDate,  // D field from "YYYYMMDD"; likewise
    };
    PutResult putText(int pos, std::string_view text, TextForm form);
    PutResult putLogical(int pos, bool v);
    // The same for many fields of one record in a row: the record is made
    // ready for change once (nullptr when it is not positioned or may not be
    // changed), then each field, described by visibleField, is put into it.
    char* recordForChange() {
        ensureRecord();
        return positioned_ && prepareChange() ? rec_.data() : nullptr;
    }
    // append and recordForChange in one, for a bulk writer of an exclusive
    // table: the new blank record is made at the end of the write-behind
    // buffer and its fields are put there, with no copy into the buffer
    // afterwards. The record counts as written (the header is marked for
    // rewriting); the returned bytes may be changed until the next call on
    // this work area. nullptr for a table this does not serve (shared,
    // read-only, with stamp or auto-increment fields, which a record gets
    // when it is written): the caller then takes append and recordForChange.
    char* appendInPlace();
    // Inline, with a small part per form: it runs once per exported value.
    PutResult putTextInto(char* rec, const FieldDesc& f, std::string_view text, TextForm form) {
        switch (form) {
            case TextForm::Chars: return f.memo ? putMemoTextInto(rec, f, text) : putCharsInto(rec, f, text);
            case TextForm::Decimal:
                if (f.type != 'N' && f.type != 'F') return PutResult::TypeError;
                return putDecimalInto(rec, f, text);
            case TextForm::IsoDate:
            case TextForm::CompactDate: return putDateInto(rec, f, text, form);
        }
        return PutResult::TypeError;
    }
    // The Decimal and date forms into a field known to be of their type
    // (N/F; D of 8 bytes), for a writer that checked it once for many values.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    static PutResult putDecimalInto(char* rec, const FieldDesc& f, std::string_view text) {
        char* p = rec + f.offset;
        return formatUsualDecimal(text, f.len, f.dec, p) || formatUnusualDecimal(text, f.len, f.dec, p)
                   ? PutResult::Ok
                   : PutResult::WidthError;
    }
    static void putDateOfType(char* rec, const FieldDesc& f, std::string_view text, TextForm form) {
        char* p = rec + f.offset;
        if (!(form == TextForm::IsoDate ? ymdFromIsoText(text, p) : ymdFromCompactText(text, p)))
            std::memset(p, ' ', 8);
    }
    static PutResult putCharsInto(char* rec, const FieldDesc& f, std::string_view text) {
        if (f.type != 'C') return PutResult::TypeError;
        char* p = rec + f.offset;
        const size_t n = std::min<size_t>(text.size(), f.len);
        // An empty text may have no bytes at all (a NULL value's is a null
        // pointer), which memcpy must not be handed even for no bytes.
        if (n > 0) std::memcpy(p, text.data(), n);
        std::memset(p + n, ' ', f.len - n);
        return PutResult::Ok;
    }
    PutResult putMemoTextInto(char* rec, const FieldDesc& f, std::string_view text);
    static PutResult putDateInto(char* rec, const FieldDesc& f, std::string_view text, TextForm form);
    static PutResult putLogicalInto(char* rec, const FieldDesc& f, bool v) {
        if (f.type != 'L') return PutResult::TypeError;
        rec[f.offset] = v ? 'T' : 'F';
        return PutResult::Ok;
    }
    bool setDeleted(bool del);
    // Memo fields, without holding a value whole in memory: what the value
    // of field `pos` is (nullopt: no memo field, or unreadable), its text
    // bytes handed to `sink` in pieces (false when a read failed or the sink
    // said stop), and the value of field `srcPos` of `src`'s current record
    // copied into field `pos` piece by piece (non-text values as a whole).
    std::optional<MemoValueInfo> memoInfo(int pos);
    bool readMemoText(const MemoValueInfo& info, const std::function<bool(std::string_view)>& sink);
    bool copyMemoFrom(int pos, WorkArea& src, int srcPos);
    std::string_view recordBytes();
    std::string_view fieldBytes(int pos);
    bool putRecordBytes(std::string_view bytes);

    // ---- locks
    bool lockRecord();  // RLOCK
    bool lockFile();    // FLOCK
    void unlockAll();   // DBUNLOCK
    bool fileLocked() const { return fileLocked_; }
    const std::vector<int64_t>& lockedRecords() const { return locked_; }

private:
    Value getFieldSlow(int pos);
    void skipOther(int64_t n);
    void resetState();
    void recount();
    void setPhantom();
    void ensureRecord() {
        if (!bufValid_) readRecord();
    }
    void readRecord();
    void buildVisible();
    // The record buffer as a new record: a copy of the blank record made at open.
    void blankRecord() {
        std::copy(blank_.begin(), blank_.end(), rec_.begin());
        recAt_ = rec_.data();
    }
    // The record's bytes into rec_, before its first change.
    void ownRecord() {
        if (recAt_ != rec_.data()) std::memcpy(rec_.data(), recAt_, recLen_);
        recAt_ = rec_.data();
    }
    void flushRecord() {
        if (changed_) writeRecordNow();
    }
    void writeRecordNow();
    void writeHeader();
    // For tables that have such fields (hasStamp_, autoInc_); the callers check.
    void updateStampFields();
    void fillAutoIncrement();
    // Checks before the first change of the record buffer; false when refused.
    bool prepareChange() { return changed_ || prepareFirstChange(); }
    bool prepareFirstChange();
    void afterLock();
    void unlockRecords();
    bool isLocked(int64_t r) const;
    void lockHeaderWait();
    void unlockHeader();

    // Data file I/O with the exclusive-mode buffers.
    void writeData(const char* buf, size_t n, uint64_t off);
    void flushWriteBehind();
    bool readData(char* buf, size_t n, uint64_t off);
    void dropReadAhead() { raLen_ = 0; }
    bool inWindow(uint64_t off, size_t n) const {
        return raLen_ > 0 && off >= raStart_ && off + n <= raStart_ + raLen_;
    }
    uint64_t recordOffset(int64_t r) const {
        return hdrLen_ + static_cast<uint64_t>(r - 1) * recLen_;
    }
    void formatMemoRef(uint32_t block, char* field, uint32_t len);
    // The last 10-byte memo reference written, from which the next one, a
    // few blocks on, is worked out (block 0: none yet).
    struct {
        uint32_t block = 0;
        char text[10] = {};
    } lastRef_;

    int number_;
    std::string alias_;
    std::string fileName_;
    std::string memoName_;
    os::File file_;
    std::unique_ptr<MemoFile> memo_;
    HeaderInfo hdr_;
    std::vector<FieldDesc> fields_;
    std::vector<int> visible_;  // indexes into fields_
    std::vector<const FieldDesc*> visPtr_;  // the same as pointers
    bool hasMemo_ = false;
    bool autoInc_ = false;
    bool hasStamp_ = false;     // "@", "=" or "^" fields
    uint32_t hdrLen_ = 0;
    uint32_t recLen_ = 0;
    bool shared_ = false;
    bool readOnly_ = false;
    LockScheme scheme_;

    int64_t count_ = 0;
    int64_t recNo_ = 0;
    bool bof_ = true, eof_ = true, found_ = false;
    bool positioned_ = false;
    bool bufValid_ = false;
    bool changed_ = false;
    bool appended_ = false;
    bool hdrDirty_ = false;
    bool dataWritten_ = false;
    bool memoWritten_ = false;
    std::vector<char> rec_;
    const char* recAt_ = nullptr;  // the current record's bytes: rec_ or its place in ra_ (above)
    std::vector<char> blank_;  // the blank record of this table
    std::vector<char> memoPiece_;  // the pieces readMemoText hands on

    std::vector<int64_t> locked_;
    bool fileLocked_ = false;
    bool headerLocked_ = false;

    // exclusive-mode buffers
    std::vector<char> wb_;
    uint64_t wbStart_ = 0;
    std::vector<char> ra_;
    uint64_t raStart_ = 0;
    size_t raLen_ = 0;
    // Where the next record of a forward scan begins: a shared table reads a
    // window only for a read there, a scan that goes on.
    uint64_t scanNext_ = 0;
};

}  // namespace pelorix
