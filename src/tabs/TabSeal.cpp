/*
 * Fills a tab record's seal fields from cached text or the service, and classifies the outcome in
 * sealLookup. That state then drives the answer to "验证", the verdict line, the seal bar and the
 * stamp under a click. FillTabYZ and FillTabInvoice work on registry copies and store back only
 * their owner's fields. SealChecks tracks tab keys in three sets: running, waiting and stale.
 * Verify and AskAgain mark a key running, and the caller must report each finished lookup through
 * LookupEnded and AskAgainAfter so that the sets are emptied again.
 */
#include "tabs/TabSeal.h"

#include <algorithm>

#include "seal/SealParse.h"
#include "tabs/PageDataSource.h"
#include "tabs/TabRegistry.h"
#include "view/PageView.h"

namespace {

// Why the service could not be reached, when `error` says so: the
// transport's reason after kServiceUnreachable, else the plain words whole.
std::optional<std::string> UnreachableReason(const std::string& error) {
    // This matches the stem anywhere in the text. When the full kServiceUnreachable starts at that
    // point, only the transport's text after it is returned. Otherwise everything from the stem to
    // the end is returned. rfind(prefix, 0) == 0 is a starts-with test.
    const auto at = error.find(kServiceUnreachableStem);
    if (at == std::string::npos) return std::nullopt;
    const std::string said = error.substr(at);
    const std::string prefix = kServiceUnreachable;
    return said.rfind(prefix, 0) == 0 ? said.substr(prefix.size()) : said;
}

std::vector<__SEAL_INFO> SealsOf(const __TabData& record) {
    // A record with an empty seals list is treated as holding the single seal in sealInfo, so
    // callers always get at least one element.
    return record.seals.empty() ? std::vector<__SEAL_INFO>{record.sealInfo} : record.seals;
}

template <typename Pred>
bool Any(const std::vector<__SEAL_INFO>& seals, Pred pred) {
    return std::any_of(seals.begin(), seals.end(), pred);
}

}  // namespace

int FillTabDataYZ(__TabData& record, const std::string& ofdMd5, std::string& error,
                  PageDataSource& source, bool askAgain) {
    std::string sealText;
    // The cache is used only when sealCached is 1 and no fresh answer was asked for.
    if (record.sealCached == 1 && !askAgain) {
        sealText = record.cachedSealText;
        error.clear();
    } else {
        std::string sourceError;
        sealText = source.QueryYZData(ofdMd5, record.ofdBase64, sourceError);
        // The service's error replaces `error` even when empty; ParseSealText may overwrite it
        // below.
        error = sourceError;
    }
    // Both marker texts skip parsing and return 0. They clear any earlier seal data so a previous
    // sealed result cannot linger.
    if (sealText == kNoSealText || sealText == kSealPictureText) {
        record.sealInfo = {};
        record.seals.clear();
        record.sealLookup =
            sealText == kNoSealText ? SealLookup::kNoSeal : SealLookup::kSealPicture;
        record.sealLookupError.clear();
        return 0;
    }
    // A nonzero result counts as unreachable only when the error text contains the unreachable
    // stem; any other failure counts as kFailed.
    const int result = ParseSealText(sealText, record.sealInfo, error, &record.seals);
    if (result == 0)
        record.sealLookup = SealLookup::kSealed;
    else
        record.sealLookup =
            UnreachableReason(error) ? SealLookup::kUnreachable : SealLookup::kFailed;
    // The error is kept only on failure, so a success clears an earlier reason.
    record.sealLookupError = result == 0 ? std::string() : error;
    return result;
}

int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error, bool askAgain) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    int result = FillTabDataYZ(*copy, ofdMd5, error, source, askAgain);
    // The seal fields are stored back whatever the result, so failures are recorded too. A false
    // return (tab closed) is ignored, and the result is still returned.
    registry.StoreBack(tabKey, *copy, TabOwner::Seal);
    return result;
}

int FillTabInvoice(TabRegistry& registry, PageDataSource& source, const std::string& tabKey) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    copy->invoiceError.clear();
    // invoiceError was cleared first, so a success that sets no error leaves no stale message. The
    // copy is stored back even when the text comes back empty and -1 is returned.
    copy->invoiceText = source.QueryInvoiceData(copy->ofdMd5, copy->ofdBase64, copy->invoiceError);
    registry.StoreBack(tabKey, *copy, TabOwner::Invoice);
    return copy->invoiceText.empty() ? -1 : 0;
}

// kNotYet, kFailed and kUnreachable are the states that need a lookup.
bool NeedsSealLookup(const __TabData& record) {
    return record.sealLookup != SealLookup::kSealed && record.sealLookup != SealLookup::kNoSeal &&
           record.sealLookup != SealLookup::kSealPicture;
}

SealAnswer SealAnswerFor(const __TabData& record) {
    using Kind = SealAnswer::Kind;
    // kNotYet falls through to the generic failure below, like kFailed.
    switch (record.sealLookup) {
        case SealLookup::kSealed:
            return {Kind::kSeals, {}, SealsOf(record)};
        case SealLookup::kNoSeal:
            return {Kind::kInformation, kNoSealMessage, {}};
        case SealLookup::kSealPicture:
            return {Kind::kInformation, kSealPictureOnlyMessage, {}};
        case SealLookup::kUnreachable:
            return {Kind::kFailure,
                    "无法连接OFD服务，签章未能验证。请确认OFD服务已启动后重新验章。\n（" +
                        UnreachableReason(record.sealLookupError).value_or("") + "）",
                    {}};
        case SealLookup::kNotYet:
        case SealLookup::kFailed:
            break;
    }
    // With no recorded reason the message becomes "验章失败，请重新验章".
    const std::string& why = record.sealLookupError;
    return {Kind::kFailure, (why.empty() ? std::string("验章失败") : why) + "，请重新验章", {}};
}

std::string SealVerdictLine(const __TabData& record) {
    switch (record.sealLookup) {
        case SealLookup::kNotYet:
            return {};
        case SealLookup::kNoSeal:
            return "无电子签章";
        case SealLookup::kSealPicture:
            return "无电子签章 · 页面印章仅为图案";
        case SealLookup::kUnreachable:
            return "签章未验证：无法连接OFD服务";
        case SealLookup::kFailed:
            return "签章未验证：验章出错";
        case SealLookup::kSealed:
            break;
    }
    // A single seal whose docVerified is not exactly "true" makes the whole line "签章无效".
    const std::vector<__SEAL_INFO> seals = SealsOf(record);
    const auto is = [](std::string __SEAL_INFO::*field, const char* value) {
        return [=](const __SEAL_INFO& s) { return s.*field == value; };
    };
    std::string line = Any(seals, [](const __SEAL_INFO& s) { return s.docVerified != "true"; })
                           ? "签章无效"
                           : "签章有效";
    // Trust notes go by precedence: any "false" beats any "unknown", and "证书可信" needs every seal
    // to be "true". For example, trusted values {"true", "unknown"} add " · 证书未验证". Values outside
    // these three add nothing.
    if (Any(seals, is(&__SEAL_INFO::signerTrusted, "false")))
        line += " · 证书不可信";
    else if (Any(seals, is(&__SEAL_INFO::signerTrusted, "unknown")))
        line += " · 证书未验证";
    else if (std::all_of(seals.begin(), seals.end(), is(&__SEAL_INFO::signerTrusted, "true")))
        line += " · 证书可信";
    // A certificate invalid at signing time hides the "expired now" note.
    if (Any(seals, is(&__SEAL_INFO::certValid, "false")))
        line += " · 签名时证书无效";
    else if (Any(seals, is(&__SEAL_INFO::certExpiredNow, "true")))
        line += " · 证书现已过期";
    return line;
}

SealBar SealBarOf(const __TabData& record) {
    return record.sealLookup == SealLookup::kSealed ? SealBarFor(SealsOf(record)) : SealBar{};
}

std::optional<int> SealAtPoint(const __TabData& record, const ViewBox& view, double x, double y) {
    if (record.sealLookup != SealLookup::kSealed) return std::nullopt;
    // A current page below 1 is looked up as page 1.
    const std::int32_t page = record.curPage < 1 ? 1 : record.curPage;
    const auto document = record.svgPages.find(page);
    const std::optional<PageLayout> layout = CurrentPageLayout(record, view);
    if (document == record.svgPages.end() || !layout) return std::nullopt;
    // The stamp rectangles below are in page coordinates and include their edges.
    const std::optional<PagePoint> at = PagePointAt(document->second, *layout, x, y);
    if (!at) return std::nullopt;
    // The index returned refers to this SealsOf list, which SealDialog checks against the same
    // list.
    const std::vector<__SEAL_INFO> seals = SealsOf(record);
    // The last seal's stamps are drawn last, over the others.
    for (std::size_t i = seals.size(); i-- > 0;)
        for (const SealStampPlace& p : seals[i].stamps)
            if (p.page == page && at->x >= p.x && at->x <= p.x + p.w && at->y >= p.y &&
                at->y <= p.y + p.h)
                return static_cast<int>(i);
    return std::nullopt;
}

std::optional<SealAnswer> SealChecks::Verify(const std::string& tabKey, bool& startLookup) {
    startLookup = false;
    // An empty key skips the registry entirely.
    std::optional<__TabData> record = tabKey.empty() ? std::nullopt : m_registry.Find(tabKey);
    if (!record) return std::nullopt;
    // An answer is shown at once only when no lookup runs and the last one ended in a final state.
    // A running lookup's result is always awaited.
    if (!LookupRunning(tabKey) && !NeedsSealLookup(*record)) return SealAnswerFor(*record);
    // The tab waits even when a lookup already runs, so LookupEnded answers it. Marking it running
    // at once keeps a second Verify from starting another lookup.
    m_waiting.insert(tabKey);
    startLookup = !LookupRunning(tabKey);
    if (startLookup) m_running.insert(tabKey);
    return std::nullopt;
}

std::optional<SealAnswer> SealChecks::LookupEnded(const std::string& tabKey) {
    // Running is cleared whether or not anyone waits. Erasing the waiting entry means each waiting
    // Verify gets exactly one answer.
    m_running.erase(tabKey);
    if (!m_waiting.erase(tabKey)) return std::nullopt;
    std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record) return std::nullopt;
    return SealAnswerFor(*record);
}

SealBar SealChecks::Bar(const std::string& tabKey) const {
    std::optional<__TabData> record = tabKey.empty() ? std::nullopt : m_registry.Find(tabKey);
    return record ? SealBarOf(*record) : SealBar{};
}

std::optional<SealAnswer> SealChecks::SealDialog(const std::string& tabKey, int seal) const {
    std::optional<__TabData> record = m_registry.Find(tabKey);
    // For a sealed record, SealAnswerFor gives kSeals with the SealsOf list. With two seals,
    // indexes 0 and 1 are accepted and 2 gives nullopt.
    if (!record || record->sealLookup != SealLookup::kSealed) return std::nullopt;
    SealAnswer answer = SealAnswerFor(*record);
    if (seal < 0 || seal >= static_cast<int>(answer.seals.size())) return std::nullopt;
    answer.shown = seal;
    return answer;
}

std::optional<SealAnswer> SealChecks::SealDialogAt(const std::string& tabKey, const ViewBox& view,
                                                   double x, double y) const {
    std::optional<__TabData> record = m_registry.Find(tabKey);
    const std::optional<int> seal = record ? SealAtPoint(*record, view, x, y) : std::nullopt;
    return seal ? SealDialog(tabKey, *seal) : std::nullopt;
}

std::vector<std::string> SealChecks::AskAgain(const std::vector<std::string>& tabKeys) {
    std::vector<std::string> start;
    for (const std::string& key : tabKeys) {
        // Tabs no longer registered are skipped and not marked.
        if (!m_registry.Find(key)) continue;
        // A lookup already running is not doubled. It is marked stale, and AskAgainAfter restarts
        // it when it ends.
        if (LookupRunning(key)) {
            m_stale.insert(key);
            continue;
        }
        m_running.insert(key);
        start.push_back(key);
    }
    return start;
}

bool SealChecks::AskAgainAfter(const std::string& tabKey) {
    // The stale mark is dropped even for a closed tab, which then starts nothing.
    if (!m_stale.erase(tabKey) || !m_registry.Find(tabKey)) return false;
    m_running.insert(tabKey);
    return true;
}

std::string SealChecks::VerdictLine(const std::string& tabKey) const {
    // The running check comes first, so the line says "checking" even while the record still holds
    // an older verdict.
    if (LookupRunning(tabKey)) return "正在验证签章…";
    std::optional<__TabData> record = tabKey.empty() ? std::nullopt : m_registry.Find(tabKey);
    return record ? SealVerdictLine(*record) : std::string();
}
