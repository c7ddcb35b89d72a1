// Filling a tab record's seal record from the cache or the OFD service, and
// the "验证" command with the verdict line the window shows for a tab.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "seal/SealBar.h"
#include "tabs/TabData.h"
#include "view/PageGeometry.h"

class PageDataSource;
class TabRegistry;

// Fills record.sealInfo and record.seals (ParseSealText) from the seal text: record.cachedSealText
// when record.sealCached is 1 (`error` becomes ""), else what `source` returns for
// `ofdMd5` and record.ofdBase64 (its error text becomes `error` at once, before
// anything can fail). Returns ParseSealText's result, 0 also for a document
// without any seal (kNoSealText). record.sealLookup says how it ended and
// record.sealLookupError why it failed. An exception from `source` itself
// reaches the caller.
// With `askAgain` the record's cached text is passed over: the seal is asked
// of `source` again (after the trust anchors changed).
int FillTabDataYZ(__TabData& record, const std::string& ofdMd5, std::string& error,
                  PageDataSource& source, bool askAgain = false);

// FillTabDataYZ on a copy of the tab's record, then stores only the seal
// fields back, whatever the result. Does nothing and returns -1 when the tab
// is not registered; a tab closed meanwhile is not brought back. The registry
// lock is not held while the seal text is fetched and parsed.
int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error, bool askAgain = false);

// Fetches the tab's invoice fields (cache first, then the service) into a copy
// of its record and stores only invoiceText and invoiceError back. -1 without
// work when the tab is not registered; a tab closed meanwhile is not brought back.
int FillTabInvoice(TabRegistry& registry, PageDataSource& source, const std::string& tabKey);

// What "验证" shows for a tab whose seal lookup has ended.
struct SealAnswer {
    enum class Kind {
        kInformation,  // `message` as information: the document has no seal
        kFailure,      // `message` as an error: nothing could be checked
        kSeals,        // the seal dialog with `seals`
    };
    Kind kind = Kind::kFailure;
    std::string message;
    std::vector<__SEAL_INFO> seals;
    int shown = 0;  // the seal the dialog opens at (from 0)

    bool operator==(const SealAnswer&) const = default;
};

inline constexpr const char* kNoSealMessage = "本文档没有电子签章。";
inline constexpr const char* kSealPictureOnlyMessage = "页面上的印章图案不是电子签章，无法验证。";

// Whether "验证" must look the seal up first: never looked up, or the last
// lookup failed. A document without a seal is not asked again.
bool NeedsSealLookup(const __TabData& record);

// The answer for a record that needs no lookup. A lookup that failed shows
// its reason: an unreachable service as "无法连接OFD服务…", anything else as
// the reason + "，请重新验章"; never an empty seal dialog.
SealAnswer SealAnswerFor(const __TabData& record);

// The tab's seal verdict in one short line ("签章有效 · 证书未验证"); "" before
// its first lookup has ended.
std::string SealVerdictLine(const __TabData& record);

// The bar above the tab's page view (SealBarFor its seals); none before its
// seals are known.
SealBar SealBarOf(const __TabData& record);

// The seal whose stamp lies under (x, y) of the record's current page
// document shown in `view` (CSS pixels from the document's top left: a point
// of the view plus its scroll position); the topmost when stamps overlap.
// nullopt elsewhere, and before the seals are known.
std::optional<int> SealAtPoint(const __TabData& record, const ViewBox& view, double x, double y);

// "验证" and the seal lookups of the window's tabs, on the main thread: at
// most one lookup per tab runs; "验证" during one waits for it instead of
// asking the service again.
class SealChecks {
  public:
    explicit SealChecks(TabRegistry& registry) : m_registry(registry) {}

    // A lookup of the tab's seal runs from now on (the opening loader's, or
    // one that Verify asked for).
    void LookupStarted(const std::string& tabKey) { m_running.insert(tabKey); }
    bool LookupRunning(const std::string& tabKey) const { return m_running.count(tabKey) > 0; }

    // "验证" on the tab. The answer to show now, or nullopt: nothing to show
    // (no such tab), or a lookup must run first; `startLookup` is then true
    // when the caller is to start it (none runs yet). Either way the answer
    // comes from LookupEnded.
    std::optional<SealAnswer> Verify(const std::string& tabKey, bool& startLookup);

    // The tab's lookup has ended. The answer when "验证" waits for it, else nullopt.
    std::optional<SealAnswer> LookupEnded(const std::string& tabKey);

    // "正在验证签章…" while a lookup runs, else SealVerdictLine; "" for no tab.
    std::string VerdictLine(const std::string& tabKey) const;
    // The tab's bar as its last lookup left it (a lookup asked again keeps
    // the bar until it ends); none for no tab.
    SealBar Bar(const std::string& tabKey) const;

    // The seal dialog at seal `seal` of the tab (its bar's "查看详情"), or at
    // the seal whose stamp is under a click on its page (SealAtPoint);
    // nullopt when the tab's seals are not known or no stamp is there.
    std::optional<SealAnswer> SealDialog(const std::string& tabKey, int seal) const;
    std::optional<SealAnswer> SealDialogAt(const std::string& tabKey, const ViewBox& view, double x,
                                           double y) const;

    // The trust anchors changed: the seals of `tabKeys` are to be asked
    // again, past every answer kept. Returns the tabs whose lookup the caller
    // starts now (noted as running); a tab whose lookup runs already is asked
    // again once that one ends (AskAgainAfter).
    std::vector<std::string> AskAgain(const std::vector<std::string>& tabKeys);
    // Called when the tab's lookup ended: true when its answer came from
    // before the last change of the trust anchors, and the caller is to start
    // another (noted as running).
    bool AskAgainAfter(const std::string& tabKey);

  private:
    TabRegistry& m_registry;
    std::set<std::string> m_running;  // tabs whose lookup runs
    std::set<std::string> m_waiting;  // tabs whose "验证" waits for it
    std::set<std::string> m_stale;    // tabs whose running lookup began before a trust change
};
