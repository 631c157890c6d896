// Owners of the Firebird client handles. Each class holds one handle of the
// legacy C interface and releases it when it goes out of scope: a statement is
// dropped, an open transaction rolled back, a blob cancelled, an attachment
// detached. Releasing never throws; a failure there is written to "fb.log".
#pragma once

#include <ibase.h>

#include <utility>

namespace pelorix {

inline constexpr const char* kFirebirdLog = "fb.log";

// Writes one line about a handle that could not be released.
void logFirebirdRelease(const char* what, const ISC_STATUS* status) noexcept;

template <typename Handle, ISC_STATUS (*Release)(ISC_STATUS*, Handle*), const char* const* What>
class FbHandle {
public:
    FbHandle() = default;
    ~FbHandle() { reset(); }
    FbHandle(const FbHandle&) = delete;
    FbHandle& operator=(const FbHandle&) = delete;
    FbHandle(FbHandle&& o) noexcept : h_(std::exchange(o.h_, 0)) {}
    FbHandle& operator=(FbHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, 0);
        }
        return *this;
    }

    Handle get() const { return h_; }
    // The address the client library fills when it opens the handle.
    Handle* ptr() { return &h_; }
    explicit operator bool() const { return h_ != 0; }
    // Forgets the handle without releasing it (the client already has).
    void clear() { h_ = 0; }
    void reset() noexcept {
        if (h_ == 0) return;
        ISC_STATUS_ARRAY st{};
        if (Release(st, &h_) != 0 && st[0] == 1 && st[1] != 0) logFirebirdRelease(*What, st);
        h_ = 0;
    }

private:
    Handle h_ = 0;
};

namespace fbrelease {
ISC_STATUS dropStatement(ISC_STATUS* st, isc_stmt_handle* h);
ISC_STATUS rollback(ISC_STATUS* st, isc_tr_handle* h);
ISC_STATUS cancelBlob(ISC_STATUS* st, isc_blob_handle* h);
ISC_STATUS detach(ISC_STATUS* st, isc_db_handle* h);
inline constexpr const char* kStatement = "statement";
inline constexpr const char* kTransaction = "transaction";
inline constexpr const char* kBlob = "blob";
inline constexpr const char* kAttachment = "attachment";
}  // namespace fbrelease

using FbStatement = FbHandle<isc_stmt_handle, fbrelease::dropStatement, &fbrelease::kStatement>;
using FbTransaction = FbHandle<isc_tr_handle, fbrelease::rollback, &fbrelease::kTransaction>;
using FbBlob = FbHandle<isc_blob_handle, fbrelease::cancelBlob, &fbrelease::kBlob>;
using FbAttachment = FbHandle<isc_db_handle, fbrelease::detach, &fbrelease::kAttachment>;

}  // namespace pelorix
