#include "workers/Loaders.h"

#include <exception>
#include <optional>

#include "service/Brthirdinvoice.h"
#include "support/Log.h"
#include "tabs/DocumentTabs.h"
#include "tabs/History.h"
#include "tabs/PageImages.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"
#include "workers/MainThread.h"
#include "workers/Workers.h"

namespace {

// Runs `last` when the scope ends, however it ends: a loader's closing step
// happens also after its work threw.
template <typename F>
struct Finally {
    F last;
    ~Finally() { last(); }
};
template <typename F>
Finally(F) -> Finally<F>;

}  // namespace

void Loaders::OpenTab(const std::string& openingKey, const std::string& path) {
    m_workers.Start("OpenTabThread", [this, openingKey, path] {
        __TabData record;
        std::string error;
        int result = -1;
        bool partial = false;
        try {
            result = ReadTabDocument(record, path, error);
            if (result == 0) {
                bool goOn = false;
                m_main.Send([&] { goOn = m_tabs.ClaimTabKey(openingKey, "t" + record.ofdMd5); });
                if (!goOn) return;
                result = m_retrieval.FillTabPageList(record, path, error);
                partial = result == 0 && !AllPagesIn(record);
            }
        } catch (const std::exception& e) {
            WriteLog(std::string("AddTab except...") + e.what());
            result = -1;
            error = "读取时出现异常";
        }
        const std::string tabKey = "t" + record.ofdMd5;
        m_main.Send([&] { m_tabs.FinishOpening(openingKey, std::move(record), result, error); });
        // Only for a tab that was made: a window that is closing drops the report.
        if (partial && m_registry.Find(tabKey)) m_pages.Want(tabKey);
    });
}

void Loaders::BrowserCreated(const std::string& tabKey,
                             std::function<void(const std::string&)> sealFilled) {
    const std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record) return;
    if (!IsLongDocument(*record))
        m_workers.Start("FillTabPNGThread", [this, tabKey] {
            std::string error;
            FillTabPNG(m_registry, m_retrieval, tabKey, error);
        });
    m_workers.Start("FillTabYZThread",
                    [this, tabKey, md5 = record->ofdMd5, path = record->fileFullName,
                     filled = std::move(sealFilled)] {
                        // The history records the opening whatever the seal refresh did.
                        Finally record{[&] { m_history.AddRecentFile(path); }};
                        Finally report{[&] {
                            if (filled) m_main.Send([&] { filled(tabKey); });
                        }};
                        std::string error;
                        FillTabYZ(m_registry, m_retrieval, tabKey, md5, error);
                    });
}

void Loaders::FillSealThen(const std::string& tabKey, std::function<void()> done, bool askAgain) {
    m_workers.Start("FillTabYZThread", [this, tabKey, done = std::move(done), askAgain] {
        Finally report{[&] { m_main.Send(done); }};
        std::optional<__TabData> record = m_registry.Find(tabKey);
        if (!record) return;
        std::string error;
        FillTabYZ(m_registry, m_retrieval, tabKey, record->ofdMd5, error, askAgain);
    });
}

void Loaders::FillPageImagesThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabPNG2Thread", [this, tabKey, done = std::move(done)] {
        Finally report{[&] { m_main.Send(done); }};  // the waiting box must never stay open
        std::string error;
        const std::optional<__TabData> record = m_registry.Find(tabKey);
        if (record && IsLongDocument(*record))
            FillTabPNGRanges(m_registry, m_retrieval, tabKey, error);
        else
            FillTabPNG(m_registry, m_retrieval, tabKey, error);
    });
}

void Loaders::FillInvoiceThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabInvoiceThread", [this, tabKey, done = std::move(done)] {
        Finally report{[&] { m_main.Send(done); }};
        FillTabInvoice(m_registry, m_retrieval, tabKey);
    });
}

void Loaders::FetchOutlineThen(const std::string& tabKey, std::function<void(std::string)> done) {
    std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record) return;
    m_workers.Start("FillOutlineThread",
                    [this, document = record->ofdBase64, done = std::move(done)] {
                        BrThirdInvoice request(m_retrieval.Env());
                        std::string xml;
                        // An older service knows no outline: the panel simply has none.
                        if (request.ParseOFDOutline(*document, xml) != 0 && !request.UnknownAction)
                            WriteLog("目录读取失败：" + request.ErrorMessage);
                        m_main.Send([&] { done(xml); });
                    });
}

bool Loaders::ExportPdfThen(const std::string& tabKey, const std::string& path,
                            std::function<void(const DocumentPdf&)> done) {
    std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record) return false;
    m_workers.Start(
        "ExportPdfThread", [this, document = record->ofdBase64, path, done = std::move(done)] {
            const DocumentPdf result = WriteDocumentPdf(m_retrieval.Env(), *document, path);
            m_main.Send([&] { done(result); });
        });
    return true;
}
