#include "workers/Loaders.h"

#include "tabs/History.h"
#include "tabs/PageImages.h"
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

void Loaders::BrowserCreated(const __TabData& last, int zoomIndex) {
    m_workers.Start("LoadTabSvgThread", [this, zoomIndex] {
        m_main.Send([this, zoomIndex] { m_view.SetTabZoom(zoomIndex); });
    });
    m_workers.Start("FillTabPNGThread", [this, key = last.tabKey] {
        std::string error;
        FillTabPNG(m_registry, m_source, key, error);
    });
    m_workers.Start("FillTabYZThread",
                    [this, key = last.tabKey, md5 = last.ofdMd5, path = last.fileFullName] {
                        // The history records the opening whatever the seal refresh did.
                        Finally record{[&] { m_history.AddRecentFile(path); }};
                        std::string error;
                        FillTabYZ(m_registry, m_source, key, md5, error);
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
