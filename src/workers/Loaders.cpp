#include "workers/Loaders.h"

#include "tabs/History.h"
#include "tabs/PageImages.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"
#include "view/PageCommands.h"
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

void Loaders::BrowserCreated(const __TabData& last, int zoomIndex,
                             std::function<void(const std::string&)> sealFilled) {
    m_workers.Start("LoadTabSvgThread", [this, zoomIndex] {
        m_main.Send([this, zoomIndex] { m_view.SetTabZoom(zoomIndex); });
    });
    m_workers.Start("FillTabPNGThread", [this, key = last.tabKey] {
        std::string error;
        FillTabPNG(m_registry, m_source, key, error);
    });
    m_workers.Start("FillTabYZThread", [this, key = last.tabKey, md5 = last.ofdMd5,
                                        path = last.fileFullName, filled = std::move(sealFilled)] {
        // The history records the opening whatever the seal refresh did.
        Finally record{[&] { m_history.AddRecentFile(path); }};
        Finally report{[&] {
            if (filled) m_main.Send([&] { filled(key); });
        }};
        std::string error;
        FillTabYZ(m_registry, m_source, key, md5, error);
    });
}

void Loaders::FillSealThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabYZThread", [this, tabKey, done = std::move(done)] {
        Finally report{[&] { m_main.Send(done); }};
        std::optional<__TabData> record = m_registry.Find(tabKey);
        if (!record) return;
        std::string error;
        FillTabYZ(m_registry, m_source, tabKey, record->ofdMd5, error);
    });
}

void Loaders::FillPageImagesThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabPNG2Thread", [this, tabKey, done = std::move(done)] {
        Finally report{[&] { m_main.Send(done); }};  // the waiting box must never stay open
        std::string error;
        FillTabPNG(m_registry, m_source, tabKey, error);
    });
}

void Loaders::FillInvoiceThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabInvoiceThread", [this, tabKey, done = std::move(done)] {
        Finally report{[&] { m_main.Send(done); }};
        FillTabInvoice(m_registry, m_source, tabKey);
    });
}
